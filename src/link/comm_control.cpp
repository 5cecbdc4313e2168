/*
 * Wraps a QSerialPort as a port control that is driven by properties. Each setter checks its value
 * and stores it, throwing ProgramError when the value is rejected. setPortOpen(true) looks up
 * commPort_ in the PortMap to get a device path and opens that device with the stored
 * LineSettings. readyRead becomes onComm() once rThreshold_ bytes are waiting. A resource or read
 * error sets faulted_, and a queued call then closes the port and emits portClosed(). While
 * faulted_ is set, portOpen() is false, so input(), setOutput() and inBufferCount() act as if the
 * port were closed even though QSerialPort still has it open.
 */
#include "link/comm_control.h"

#include "app/program_error.h"
#include "link/port_map.h"

#include <QFileInfo>
#include <QMetaObject>

// Expects exactly four comma-separated fields, each trimmed. For example, "19200, N ,8,1" gives
// 19200 baud, NoParity, Data8 and OneStop. "9600,n,8" has only three fields and gives nullopt.
std::optional<LineSettings> parseLineSettings(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;

    LineSettings settings;
    bool ok = false;
    settings.baudRate = parts[0].trimmed().toInt(&ok);
    // A baud rate that is zero, negative or not a number rejects the whole text.
    if (!ok || settings.baudRate <= 0)
        return std::nullopt;

    // Lowercased, so "E" and "e" both select even parity.
    const QString parity = parts[1].trimmed().toLower();
    if (parity == QLatin1String("n"))
        settings.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("e"))
        settings.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("o"))
        settings.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("m"))
        settings.parity = QSerialPort::MarkParity;
    else if (parity == QLatin1String("s"))
        settings.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;

    const int dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || dataBits < 5 || dataBits > 8)
        return std::nullopt;
    // The cast is valid because QSerialPort's Data5..Data8 enumerators have the values 5..8, the
    // range checked just above.
    settings.dataBits = static_cast<QSerialPort::DataBits>(dataBits);

    const QString stopBits = parts[3].trimmed();
    if (stopBits == QLatin1String("1"))
        settings.stopBits = QSerialPort::OneStop;
    else if (stopBits == QLatin1String("1.5"))
        settings.stopBits = QSerialPort::OneAndHalfStop;
    else if (stopBits == QLatin1String("2"))
        settings.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return settings;
}

CommControl::CommControl(const PortMap* ports, QObject* parent) : QObject(parent), ports_(ports) {
    connect(&port_, &QSerialPort::readyRead, this, &CommControl::handleReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &CommControl::handleError);
}

CommControl::~CommControl() {
    if (port_.isOpen())
        port_.close();
}

// Only the range is checked here. Whether the number maps to a device is found out at open, where
// an unmapped number throws.
void CommControl::setCommPort(int port) {
    if (port < 1 || port > 255)
        throw ProgramError(ProgramError::kInvalidPortNumber,
                           QStringLiteral("invalid port number %1").arg(port));
    commPort_ = port;
}

void CommControl::setSettings(const QString& text) {
    const auto parsed = parseLineSettings(text);
    if (!parsed)
        throw ProgramError(ProgramError::kInvalidPropertyValue,
                           QStringLiteral("invalid settings \"%1\"").arg(text));
    // The new text and settings are stored before they are applied. If applying fails, they stay
    // stored and are used at the next open.
    settingsText_ = text;
    settings_ = *parsed;
    if (port_.isOpen()) {
        // The && chain stops at the first setter that fails, so the later settings are not
        // attempted.
        const bool applied =
            port_.setBaudRate(settings_.baudRate) && port_.setParity(settings_.parity) &&
            port_.setDataBits(settings_.dataBits) && port_.setStopBits(settings_.stopBits);
        if (!applied)
            throw ProgramError(ProgramError::kSetCommStateFailed, port_.errorString());
    }
}

void CommControl::setRThreshold(int bytes) {
    if (bytes < 0)
        throw ProgramError(ProgramError::kInvalidPropertyValue, QStringLiteral("RThreshold"));
    rThreshold_ = bytes;
}

void CommControl::setInputLen(int bytes) {
    if (bytes < 0)
        throw ProgramError(ProgramError::kInvalidPropertyValue, QStringLiteral("InputLen"));
    inputLen_ = bytes;
}

void CommControl::setInputMode(int mode) {
    if (mode != kInputModeText && mode != kInputModeBinary)
        throw ProgramError(ProgramError::kInvalidPropertyValue, QStringLiteral("InputMode"));
    inputMode_ = mode;
}

bool CommControl::portOpen() const { return port_.isOpen() && !faulted_; }

void CommControl::setPortOpen(bool open) {
    if (!open) {
        closePort();
        return;
    }
    // Asking to open a healthy open port does nothing. A faulted port is closed first and then
    // opened again.
    if (port_.isOpen()) {
        if (!faulted_)
            return;
        closePort();
    }

    // A null PortMap, or a number past the end of its list, gives an empty device and takes the
    // same throw as an unknown port.
    const QString device = ports_ ? ports_->device(commPort_) : QString();
    if (device.isEmpty())
        throw ProgramError(ProgramError::kInvalidPortNumber,
                           QStringLiteral("no serial device for port %1").arg(commPort_));

    // QSerialPort applies its stored line settings when it opens.
    port_.setPortName(device);
    port_.setBaudRate(settings_.baudRate);
    port_.setParity(settings_.parity);
    port_.setDataBits(settings_.dataBits);
    port_.setStopBits(settings_.stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Clears any earlier error so that throwOpenFailure reads the error of this open alone.
    port_.clearError();
    if (!port_.open(QIODevice::ReadWrite))
        throwOpenFailure(device);
    // A fresh open drops a pending fault and resets the last event kind.
    faulted_ = false;
    commEvent_ = 0;
}

void CommControl::throwOpenFailure(const QString& device) {
    const QSerialPort::SerialPortError error = port_.error();
    const QString reason = QStringLiteral("%1: %2").arg(device, port_.errorString());
    // Cleared before throwing so the failure does not linger into the next open or error check.
    port_.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        throw ProgramError(ProgramError::kInvalidPortNumber, reason);
    // Every path ends in a throw, which is what [[noreturn]] relies on.
    case QSerialPort::PermissionError: {
        // A device we may read and write but cannot open is held by another program (its
        // lock file, or exclusive mode); otherwise this user lacks the access rights.
        const QFileInfo info(device);
        if (info.isReadable() && info.isWritable())
            throw ProgramError(ProgramError::kPortAlreadyOpen, reason);
        throw ProgramError(ProgramError::kPermissionDenied, reason);
    }
    case QSerialPort::UnsupportedOperationError:
        throw ProgramError(ProgramError::kSetCommStateFailed, reason);
    default:
        throw ProgramError(ProgramError::kPortUnavailable, reason);
    }
}

void CommControl::setOutput(const QByteArray& bytes) {
    if (!portOpen())
        throw ProgramError(ProgramError::kPortNotOpen, QStringLiteral("the port is not open"));
    // A short write throws, and outputCount_ grows only when every byte was accepted.
    if (port_.write(bytes) != bytes.size())
        throw ProgramError(ProgramError::kPortUnavailable, port_.errorString());
    outputCount_ += bytes.size();
    // Hand the bytes to the driver now rather than at the next turn of the event loop, so
    // that a close soon after cannot lose them.
    port_.flush();
}

QByteArray CommControl::input() {
    if (!portOpen())
        return {};
    // With inputLen_ at 10 and 25 bytes waiting, the call returns the oldest 10 and leaves 15.
    return inputLen_ > 0 ? port_.read(inputLen_) : port_.readAll();
}

// The count is narrowed from qint64 to int. A closed or faulted port reports 0.
int CommControl::inBufferCount() const { return portOpen() ? int(port_.bytesAvailable()) : 0; }

void CommControl::setInBufferCount(int count) {
    if (count != 0)
        throw ProgramError(ProgramError::kInvalidPropertyValue, QStringLiteral("InBufferCount"));
    // Tests isOpen() rather than portOpen(), so a faulted port is drained as well. clear()
    // discards the driver's input and readAll() empties QSerialPort's own buffer.
    if (port_.isOpen()) {
        port_.clear(QSerialPort::Input);
        port_.readAll();
    }
}

void CommControl::handleReadyRead() {
    // A threshold of 0 turns the receive event off. With 1, every arrival raises it.
    if (!portOpen() || rThreshold_ <= 0)
        return;
    if (port_.bytesAvailable() < rThreshold_)
        return;
    // Set before the emit so that a slot connected to onComm() reads the right kind.
    commEvent_ = kEventReceive;
    Q_EMIT onComm();
}

void CommControl::handleError(QSerialPort::SerialPortError error) {
    // Other errors, such as a timeout or a write error, leave the port as it is.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // The device is gone or no longer readable. Stop listening at once and close on the
    // next turn of the event loop, outside QSerialPort's own notification handler.
    if (faulted_)
        return;
    // Further errors while this flag is set are ignored, so only one close is queued.
    faulted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because closePort() or a reopen may have run before this queued call,
            // clearing faulted_. The queued call must not then close a port that has been
            // reopened.
            if (faulted_)
                closePort();
        },
        Qt::QueuedConnection);
}

void CommControl::closePort() {
    // portClosed() is emitted only when a port was actually open, so closing a closed port is
    // silent.
    const bool wasOpen = port_.isOpen();
    if (wasOpen)
        port_.close();
    port_.clearError();
    faulted_ = false;
    if (wasOpen)
        Q_EMIT portClosed();
}
