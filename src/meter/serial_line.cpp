#include "meter/serial_line.h"

#include <QFileInfo>
#include <QMetaObject>

SerialLine::SerialLine(QObject* parent) : MeterTransport(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialLine::readWaitingBytes);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLine::handleError);
}

SerialLine::~SerialLine() {
    if (port_.isOpen())
        port_.close();
}

SerialLine::OpenResult SerialLine::open(const QString& device) {
    close();
    // QSerialPort applies its stored line settings when it opens.
    port_.setPortName(device);
    port_.setBaudRate(kBaudRate);
    port_.setParity(QSerialPort::NoParity);
    port_.setDataBits(QSerialPort::Data8);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.clearError();
    if (port_.open(QIODevice::ReadWrite)) {
        faulted_ = false;
        return OpenResult::Opened;
    }
    const QSerialPort::SerialPortError error = port_.error();
    port_.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenResult::NoDevice;
    case QSerialPort::PermissionError: {
        // A device we may read and write but cannot open is held by another program;
        // otherwise this user lacks the access rights.
        const QFileInfo info(device);
        return info.isReadable() && info.isWritable() ? OpenResult::Busy : OpenResult::NoPermission;
    }
    default:
        return OpenResult::Failed;
    }
}

void SerialLine::close() {
    const bool wasOpen = port_.isOpen();
    if (wasOpen)
        port_.close();
    port_.clearError();
    faulted_ = false;
    if (wasOpen)
        Q_EMIT closed();
}

bool SerialLine::isOpen() const { return port_.isOpen() && !faulted_; }

bool SerialLine::send(const QByteArray& bytes) {
    if (!isOpen() || port_.write(bytes) != bytes.size())
        return false;
    bytesSent_ += bytes.size();
    // Hand the bytes to the driver now rather than at the next turn of the event loop, so
    // that a close soon after cannot lose them.
    port_.flush();
    return true;
}

void SerialLine::readWaitingBytes() {
    if (!isOpen())
        return;
    // Every byte that waits, so that a frame's last bytes never sit waiting for unrelated
    // bytes to arrive.
    const QByteArray bytes = port_.readAll();
    if (!bytes.isEmpty())
        Q_EMIT bytesReceived(bytes);
}

void SerialLine::handleError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // The device is gone or no longer readable. Stop listening at once and close on the
    // next turn of the event loop, outside QSerialPort's own notification handler.
    if (faulted_)
        return;
    faulted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (faulted_)
                close();
        },
        Qt::QueuedConnection);
}
