#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// What the link talks to the meter through: a line that opens a device, sends frames, hands
// over the bytes that arrive and closes. SerialLine is the one the program uses; a test hands
// the link its own.
class MeterTransport : public QObject {
    Q_OBJECT

public:
    // Why a device did not open.
    enum class OpenResult {
        Opened,
        NoDevice,     // nothing there (yet)
        Busy,         // held by another program
        NoPermission, // this user may not open it
        Failed,       // any other reason
    };

    using QObject::QObject;

    // Opens the device, closing whatever was open before.
    virtual OpenResult open(const QString& device) = 0;
    // Closes the line; nothing happens when it is not open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Hands the bytes over at once; false when the line is not open or the write fails.
    virtual bool send(const QByteArray& bytes) = 0;

Q_SIGNALS:
    // Bytes arrived, in the chunk the device delivered them.
    void bytesReceived(const QByteArray& bytes);
    // The line was closed, by the program or because the device failed.
    void closed();
};
