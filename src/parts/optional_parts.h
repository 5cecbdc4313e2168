#pragma once

// The parts of Galvora that a run loads only when it uses them, each a Qt plugin beside the
// programs: publishing to a broker, the log viewer, and the inspection register (its
// commands and runs, and its window). A program knows them only through these interfaces,
// and maps their libraries (libmosquitto and OpenSSL, QCustomPlot and Qt SVG, Qt SQL) only
// once it has loaded them. The plugins' entry classes (src/plugin/) implement them on the
// core libraries.

#include "cli/options.h"
#include "io/result.h"
#include "publish/publish_options.h"
#include "publish/published_reading.h"

#include <QObject>
#include <QString>
#include <QtPlugin>

#include <memory>

class Dialogs;
class MainWindow;
class QWidget;
class RecordBook;
struct BrokerSettings;
struct LeakageEvent;

// Publishes a run's readings, link changes and leakage events to a broker.
class ReadingPublisher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void publishReading(const PublishedReading& reading) = 0;
    virtual void publishLinkChange(bool up) = 0;
    virtual void publishAlarm(bool on) = 0;
    virtual void publishEvent(const LeakageEvent& event) = 0;
    // Sends what is still queued, for a short time at most, and ends the session; finished()
    // follows.
    virtual void finish() = 0;
    virtual qint64 readingsPublished() const = 0;
    virtual qint64 readingsQueued() const = 0;

Q_SIGNALS:
    // Something the user should know: the broker lost or back, messages dropped.
    void notice(const QString& message);
    void finished();
};

class PublisherPart {
public:
    virtual ~PublisherPart() = default;
    // The settings of publishing as the command line gives them, read and checked with the
    // environment (the password, the CA file, the host name for the meter's name). A setting
    // that cannot be used fails: it is a usage error.
    // The settings stay the plugin's own: the program only hands them back to it.
    virtual Result<std::shared_ptr<const BrokerSettings>>
    loadSettings(const PublishOptions& options, const QString& hostName,
                 const QString& password) = 0;
    virtual std::unique_ptr<ReadingPublisher> makePublisher(const BrokerSettings& settings,
                                                            const QString& version) = 0;
};

class ViewerPart {
public:
    virtual ~ViewerPart() = default;
    // --plot: writes the image and returns the exit code.
    virtual int runPlotCommand(const CommandLine& line) = 0;
    // Opens the viewer on a log, or on a log being written that it follows; false when the
    // log cannot be read (the dialogs have said why).
    virtual bool openLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) = 0;
    virtual bool followLogViewer(const QString& path, Dialogs& dialogs, QWidget* parent) = 0;
};

// The downloaded records of a headless run saved as an inspection (--inspect).
class RunInspection {
public:
    virtual ~RunInspection() = default;
    // Opens the register and checks that it can take the inspection.
    virtual Result<> checkRegister() = 0;
    // Saves the inspection of these records: the run's exit code (4 when a result failed).
    virtual Result<ExitCode> save(const RecordBook& records) = 0;
};

class RegisterPart {
public:
    virtual ~RegisterPart() = default;
    // --due, --history, --import-points, --export-points: runs the command, returns its exit
    // code.
    virtual ExitCode runCommand(int argc, char** argv, const CommandLine& line) = 0;
    // --inspect: the plan read. A plan that cannot be used fails: it is a usage error.
    virtual Result<std::unique_ptr<RunInspection>> planInspection(const CommandLine& line) = 0;
};

// Inspections in the window, on the register.
class InspectionsPart {
public:
    virtual ~InspectionsPart() = default;
    // --report: writes a saved inspection's PDF report or results CSV.
    virtual ExitCode runReportCommand(const CommandLine& line) = 0;
    // Shows the Inspection window of the main window, opening it on the register of the
    // command line when none is open.
    virtual void showInspections(MainWindow& window, RecordBook& records,
                                 const CommandLine& line) = 0;
};

// Publishing as a run is to do it: by the publisher's plugin, with these settings.
struct Publishing {
    PublisherPart* part;
    std::shared_ptr<const BrokerSettings> settings;
};

#define GALVORA_PUBLISHER_PART_IID "io.github.galvora.PublisherPart/2"
#define GALVORA_VIEWER_PART_IID "io.github.galvora.ViewerPart/2"
#define GALVORA_REGISTER_PART_IID "io.github.galvora.RegisterPart/2"
#define GALVORA_INSPECTIONS_PART_IID "io.github.galvora.InspectionsPart/2"
Q_DECLARE_INTERFACE(PublisherPart, GALVORA_PUBLISHER_PART_IID)
Q_DECLARE_INTERFACE(ViewerPart, GALVORA_VIEWER_PART_IID)
Q_DECLARE_INTERFACE(RegisterPart, GALVORA_REGISTER_PART_IID)
Q_DECLARE_INTERFACE(InspectionsPart, GALVORA_INSPECTIONS_PART_IID)
