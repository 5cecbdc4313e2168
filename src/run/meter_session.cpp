/*
 * Builds the parts every meter run shares and wires them with Qt connections. The link feeds the
 * records, the reading log and the event watcher, and each ended event goes to the events file.
 * create adds the simulated meter for --demo and sets the limit, and startPublishing later
 * connects the same link and watcher signals to a publisher. The destructor tears the parts down
 * in a fixed order.
 */
#include "run/meter_session.h"

#include "demo_meter.h"
#include "io/csv.h"
#include "log/event_watcher.h"
#include "log/events_file.h"
#include "log/log_rows.h"
#include "log/reading_log.h"
#include "meter/meter_link.h"
#include "meter/port_map.h"
#include "meter/reading_text.h"
#include "meter/serial_line.h"
#include "meter_sim.h"
#include "parts/optional_parts.h"
#include "records/record_book.h"

#include <QDateTime>

namespace {

// A live reading as the broker is given it: the texts the log writes, and with a limit its
// verdict.
PublishedReading publishedReading(const Reading& live, const std::optional<ReadingLimit>& limit) {
    const ReadingTexts texts = live.texts();
    // The last two fields, the limit and the verdict, stay empty unless a limit is given.
    PublishedReading reading{isoTime(live.time().wall),
                             texts.reading,
                             texts.unit,
                             texts.mode,
                             texts.amperes,
                             statusText(texts.status),
                             {},
                             {}};
    if (limit) {
        reading.limitA = limitAmperesText(*limit);
        reading.verdict = verdictText(readingVerdict(live, *limit));
    }
    return reading;
}

} // namespace

Result<std::unique_ptr<MeterSession>> MeterSession::create(const CommandLine& line) {
    std::unique_ptr<MeterSim> demoMeter;
    // This is a copy of the named ports, so the demo device can be put first without changing the
    // command line.
    QStringList namedPorts = line.ports;
    if (line.demo) {
        demoMeter = std::make_unique<MeterSim>();
        // The demonstration runs for as long as the user likes: it keeps no history.
        demoMeter->setKeepHistory(false);
        configureDemoMeter(*demoMeter);
        // A demo meter that fails to start fails the whole session, before any port map is made.
        if (const Result<> started = demoMeter->start(); !started.ok())
            return Failure{started.error()};
        namedPorts.prepend(demoMeter->devicePath());
    }
    // Ports named on the command line replace the system's list; the simulated meter alone
    // goes in front of it.
    std::unique_ptr<MeterSession> session = withPorts(namedPorts, line.ports.isEmpty());
    session->demoMeter_ = std::move(demoMeter);
    // The limit is set after the wiring, so that the log, the events and the records each receive
    // it.
    session->setLimit(line.limit);
    return session;
}

void MeterSession::setLimit(std::optional<ReadingLimit> limit) {
    // The publishing connection reads limit_ at each reading, so a later setLimit also changes
    // what is published.
    limit_ = limit;
    log_->setLimit(limit);
    events_->setLimit(limit);
    records_->setLimit(limit);
}

ReadingPublisher& MeterSession::startPublishing(std::unique_ptr<ReadingPublisher> publisher_made) {
    publisher_ = std::move(publisher_made);
    // Each lambda captures the raw pointer, with the publisher as the connection's context object,
    // so Qt drops the connection when the publisher is destroyed.
    ReadingPublisher* publisher = publisher_.get();
    QObject::connect(link_.get(), &MeterLink::readingReceived, publisher,
                     [this, publisher](const Reading& reading) {
                         publisher->publishReading(publishedReading(reading, limit_));
                     });
    QObject::connect(link_.get(), &MeterLink::linkChanged, publisher,
                     [publisher](bool up) { publisher->publishLinkChange(up); });
    QObject::connect(events_.get(), &EventWatcher::eventStarted, publisher,
                     [publisher] { publisher->publishAlarm(true); });
    QObject::connect(events_.get(), &EventWatcher::eventEnded, publisher,
                     [publisher](const LeakageEvent& event) {
                         publisher->publishAlarm(false);
                         publisher->publishEvent(event);
                     });
    // The publisher is started only after all four connections are in place.
    publisher->start();
    return *publisher;
}

std::unique_ptr<MeterSession> MeterSession::withPorts(const QStringList& devices,
                                                      bool includeSystem,
                                                      std::unique_ptr<MeterTransport> transport,
                                                      std::unique_ptr<LinkClock> clock) {
    // A caller may hand in a transport or a clock; one left empty gets the serial line or the
    // system clock.
    if (!transport)
        transport = std::make_unique<SerialLine>();
    if (!clock)
        clock = std::make_unique<SystemClock>();
    std::unique_ptr<MeterSession> session(new MeterSession);
    // The port map is made before the link, which is given a raw pointer to it; the session owns
    // both.
    session->ports_ = std::make_unique<PortMap>(devices, includeSystem);
    session->link_ =
        std::make_unique<MeterLink>(session->ports_.get(), std::move(transport), std::move(clock));
    session->records_ = std::make_unique<RecordBook>();
    session->log_ = std::make_unique<ReadingLog>();
    session->events_ = std::make_unique<EventWatcher>();
    session->eventsFile_ = std::make_unique<EventsFile>();

    MeterLink* link = session->link_.get();
    RecordBook* records = session->records_.get();
    ReadingLog* log = session->log_.get();
    EventWatcher* events = session->events_.get();
    QObject::connect(link, &MeterLink::downloadStarted, records, &RecordBook::startDownload);
    QObject::connect(link, &MeterLink::recordReceived, records, &RecordBook::store);
    QObject::connect(link, &MeterLink::recordDropped, records, &RecordBook::countDropped);
    QObject::connect(link, &MeterLink::recordsDownloaded, records, &RecordBook::finishDownload);
    QObject::connect(link, &MeterLink::readingReceived, log, &ReadingLog::logReading);
    QObject::connect(link, &MeterLink::readingReceived, events, &EventWatcher::takeReading);
    // The connection's context is the log, so it goes with the log, which the destructor resets
    // before the link.
    QObject::connect(link, &MeterLink::linkChanged, log, [log, events](bool up) {
        const ReadingTime time = ReadingTime::now();
        log->logLinkChange(up, time);
        events->takeLinkChange(up, time);
    });
    QObject::connect(events, &EventWatcher::eventEnded, session->eventsFile_.get(),
                     &EventsFile::writeEvent);
    return session;
}

// The files close (and sync) before the link and the meter go.
MeterSession::~MeterSession() {
    // After these resets, the default destruction removes the event watcher, the records, the
    // ports and the demo meter, in that order.
    eventsFile_.reset();
    log_.reset();
    publisher_.reset();
    link_.reset();
}
