#pragma once

#include "cli/options.h"
#include "io/result.h"
#include "meter/reading_limit.h"

#include <QString>

#include <memory>

class EventWatcher;
class EventsFile;
class LinkClock;
class MeterLink;
class MeterSim;
class MeterTransport;
class ReadingPublisher;
struct BrokerSettings;
class PortMap;
class ReadingLog;
class RecordBook;

// What every run has, with or without a window: the numbered ports (the simulated meter in
// front of them with --demo), the link to the meter, the downloaded records, the reading log
// and the run's leakage events with their file, wired so that the records, the log and the
// events follow the link. A change of the link is stamped once, and the log and the events
// take the same time.
class MeterSession {
public:
    // Makes the session the command line asks for; fails when the simulated meter cannot be
    // started.
    static Result<std::unique_ptr<MeterSession>> create(const CommandLine& line);
    // A session on these devices as ports 1 and up, with the system's ports after them when
    // includeSystem is set. The link talks through a serial line on the system's clock unless
    // a transport or a clock is handed in.
    static std::unique_ptr<MeterSession> withPorts(const QStringList& devices, bool includeSystem,
                                                   std::unique_ptr<MeterTransport> transport = {},
                                                   std::unique_ptr<LinkClock> clock = {});
    ~MeterSession();

    MeterLink& link() { return *link_; }
    RecordBook& records() { return *records_; }
    ReadingLog& log() { return *log_; }
    EventWatcher& events() { return *events_; }
    EventsFile& eventsFile() { return *eventsFile_; }

    // The leakage limit the log, the records CSV, the events and the published readings judge
    // readings against, or none.
    void setLimit(std::optional<ReadingLimit> limit);

    // Publishes every reading and change of the link to the broker from now on; the
    // publisher's notices are for the user.
    ReadingPublisher& startPublishing(std::unique_ptr<ReadingPublisher> publisher);
    // The publisher, or null when the readings are not published.
    ReadingPublisher* publisher() { return publisher_.get(); }

private:
    MeterSession() = default;

    std::unique_ptr<MeterSim> demoMeter_;
    std::unique_ptr<PortMap> ports_;
    std::unique_ptr<MeterLink> link_;
    std::unique_ptr<RecordBook> records_;
    std::unique_ptr<ReadingLog> log_;
    std::unique_ptr<EventWatcher> events_;
    std::unique_ptr<EventsFile> eventsFile_;
    std::unique_ptr<ReadingPublisher> publisher_;
    std::optional<ReadingLimit> limit_;
};
