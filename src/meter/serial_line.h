#pragma once

#include "meter/meter_transport.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>

// The meter's serial line on QSerialPort: opens a device with the meter's line settings
// (19200 baud, no parity, 8 data bits, 1 stop bit, no flow control), sends frames, hands
// over the bytes that arrive, closes.
//
// A read error or hang-up (the device vanished) stops the line at once and closes it on the
// next turn of the event loop, so that the next request finds it closed.
//
// A device held by another program, through its lock file or in exclusive mode, opens as
// Busy.
class SerialLine : public MeterTransport {
    Q_OBJECT

public:
    static constexpr qint32 kBaudRate = 19200;

    explicit SerialLine(QObject* parent = nullptr);
    ~SerialLine() override;

    OpenResult open(const QString& device) override;
    void close() override;
    bool isOpen() const override;

    // Hands the bytes to the driver at once; false when the line is not open or the write
    // fails.
    bool send(const QByteArray& bytes) override;
    // Bytes handed to the driver since the line was created.
    qint64 bytesSent() const { return bytesSent_; }

private:
    void readWaitingBytes();
    void handleError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    qint64 bytesSent_ = 0;
    bool faulted_ = false;
};
