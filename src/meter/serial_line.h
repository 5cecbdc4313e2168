#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

// The meter's serial line on QSerialPort: opens a device with the meter's line settings
// (19200 baud, no parity, 8 data bits, 1 stop bit, no flow control), sends frames, hands
// over the bytes that arrive, closes.
//
// A read error or hang-up (the device vanished) stops the line at once and closes it on the
// next turn of the event loop, so that the next request finds it closed.
class SerialLine : public QObject {
    Q_OBJECT

public:
    static constexpr qint32 kBaudRate = 19200;

    // Why a device did not open.
    enum class OpenResult {
        Opened,
        NoDevice,     // nothing there (yet)
        Busy,         // held by another program: its lock file, or exclusive mode
        NoPermission, // this user may not open it
        Failed,       // any other reason
    };

    explicit SerialLine(QObject* parent = nullptr);
    ~SerialLine() override;

    // Opens the device, closing whatever was open before.
    OpenResult open(const QString& device);
    // Closes the line; nothing happens when it is not open.
    void close();
    bool isOpen() const;

    // Hands the bytes to the driver at once; false when the line is not open or the write
    // fails.
    bool send(const QByteArray& bytes);
    // Bytes handed to the driver since the line was created.
    qint64 bytesSent() const { return bytesSent_; }

Q_SIGNALS:
    // Bytes arrived, in the chunk the port delivered them.
    void bytesReceived(const QByteArray& bytes);
    // The line was closed, by the program or because the device failed.
    void closed();

private:
    void readWaitingBytes();
    void handleError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    qint64 bytesSent_ = 0;
    bool faulted_ = false;
};
