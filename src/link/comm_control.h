#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <optional>

class PortMap;

// Line settings as written in a settings text such as "19200,n,8,1":
// baud rate, parity (n, e, o, m or s), data bits (5..8), stop bits (1, 1.5 or 2).
struct LineSettings {
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};
std::optional<LineSettings> parseLineSettings(const QString& text);

// The serial-port control of the main window, on QSerialPort.
//
// The port is chosen by number (1..10) through a PortMap. Settings are stored and
// applied when the port opens. While open, the control raises onComm() on the
// user-interface thread whenever new bytes arrive and at least rThreshold() bytes then
// wait. A failed open throws ProgramError with the control's error number: 8005 when
// the port is held by another program, 70 when this user may not open it, another number
// for every other failure. A read
// error or hang-up (the device vanished) closes the port, so that the next request finds
// it closed.
class CommControl : public QObject {
    Q_OBJECT

public:
    static constexpr int kEventReceive = 2; // received data reached the threshold
    static constexpr int kInputModeText = 0;
    static constexpr int kInputModeBinary = 1;

    explicit CommControl(const PortMap* ports, QObject* parent = nullptr);
    ~CommControl() override;

    void setCommPort(int port);
    int commPort() const { return commPort_; }

    // Throws ProgramError (invalid property value) for a malformed text.
    void setSettings(const QString& text);
    QString settings() const { return settingsText_; }

    void setRThreshold(int bytes);
    int rThreshold() const { return rThreshold_; }

    // The most bytes one read of input() returns; 0 reads everything waiting.
    void setInputLen(int bytes);
    int inputLen() const { return inputLen_; }

    void setInputMode(int mode);
    int inputMode() const { return inputMode_; }

    bool portOpen() const;
    // true opens the port chosen by commPort() with the stored settings (throws
    // ProgramError on failure); false closes it, and always succeeds.
    void setPortOpen(bool open);

    // Queues the bytes for sending, in order. Throws when the port is not open.
    void setOutput(const QByteArray& bytes);

    // Returns and removes up to inputLen() waiting bytes, oldest first.
    QByteArray input();
    int inBufferCount() const;
    // Setting 0 discards every byte still waiting.
    void setInBufferCount(int count);

    int commEvent() const { return commEvent_; }

    // Bytes handed to the driver since the control was created.
    qint64 outputCount() const { return outputCount_; }

Q_SIGNALS:
    // The receive event; read commEvent() for its kind.
    void onComm();
    // The port was closed, by the program or because the device failed.
    void portClosed();

private:
    void handleReadyRead();
    void handleError(QSerialPort::SerialPortError error);
    void closePort();
    [[noreturn]] void throwOpenFailure(const QString& device);

    const PortMap* ports_;
    QSerialPort port_;
    int commPort_ = 1;
    QString settingsText_ = QStringLiteral("9600,n,8,1");
    LineSettings settings_;
    int rThreshold_ = 0;
    int inputLen_ = 0;
    int inputMode_ = kInputModeText;
    int commEvent_ = 0;
    qint64 outputCount_ = 0;
    bool faulted_ = false;
};
