#include "app/meter_session.h"

#include "demo_meter.h"
#include "log/reading_log.h"
#include "meter/meter_link.h"
#include "meter/port_map.h"
#include "meter_sim.h"
#include "records/record_book.h"

std::unique_ptr<MeterSession> MeterSession::create(const CommandLine& line, QString* error) {
    std::unique_ptr<MeterSim> demoMeter;
    QStringList namedPorts = line.ports;
    if (line.demo) {
        demoMeter = std::make_unique<MeterSim>();
        // The demonstration runs for as long as the user likes: it keeps no history.
        demoMeter->setKeepHistory(false);
        configureDemoMeter(*demoMeter);
        if (!demoMeter->start(error))
            return nullptr;
        namedPorts.prepend(demoMeter->devicePath());
    }
    // Ports named on the command line replace the system's list; the simulated meter alone
    // goes in front of it.
    std::unique_ptr<MeterSession> session = withPorts(namedPorts, line.ports.isEmpty());
    session->demoMeter_ = std::move(demoMeter);
    session->setLimit(line.limit);
    return session;
}

void MeterSession::setLimit(std::optional<ReadingLimit> limit) {
    log_->setLimit(limit);
    records_->setLimit(limit);
}

std::unique_ptr<MeterSession> MeterSession::withPorts(const QStringList& devices,
                                                      bool includeSystem) {
    std::unique_ptr<MeterSession> session(new MeterSession);
    session->ports_ = std::make_unique<PortMap>(devices, includeSystem);
    session->link_ = std::make_unique<MeterLink>(session->ports_.get());
    session->records_ = std::make_unique<RecordBook>();
    session->log_ = std::make_unique<ReadingLog>();

    MeterLink* link = session->link_.get();
    RecordBook* records = session->records_.get();
    ReadingLog* log = session->log_.get();
    QObject::connect(link, &MeterLink::downloadStarted, records, &RecordBook::startDownload);
    QObject::connect(link, &MeterLink::recordReceived, records, &RecordBook::store);
    QObject::connect(link, &MeterLink::recordsDownloaded, records, &RecordBook::finishDownload);
    QObject::connect(link, &MeterLink::readingReceived, log, &ReadingLog::logReading);
    QObject::connect(link, &MeterLink::linkChanged, log,
                     [log](bool up) { log->logLinkChange(up); });
    return session;
}

// The log closes (and syncs) before the link and the meter go.
MeterSession::~MeterSession() {
    log_.reset();
    link_.reset();
}
