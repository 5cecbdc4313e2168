#pragma once

#include "meter/link_clock.h"
#include "meter/meter_transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// A transport that the test scripts in place of the serial line: which devices open, what
// the link wrote and when, and bytes handed to the link as a port hands them over. Every
// device opens unless the test says otherwise; closing an open line tells the link, as the
// serial line does.
class ScriptedTransport : public MeterTransport {
public:
    explicit ScriptedTransport(const LinkClock& clock) : clock_(clock) {}

    struct Write {
        qint64 atNs = 0;
        QByteArray bytes;
    };

    OpenResult open(const QString& device) override {
        close();
        const OpenResult result = results_.value(device, OpenResult::Opened);
        if (result == OpenResult::Opened)
            device_ = device;
        return result;
    }
    void close() override {
        if (device_.isEmpty())
            return;
        device_.clear();
        Q_EMIT closed();
    }
    bool isOpen() const override { return !device_.isEmpty(); }
    bool send(const QByteArray& bytes) override {
        if (!isOpen())
            return false;
        writes_.append({clock_.nowNs(), bytes});
        return true;
    }

    // How the device opens from now on.
    void setOpenResult(const QString& device, OpenResult result) { results_[device] = result; }
    // The device went away: it no longer opens, and the line on it fails.
    void unplug(const QString& device) {
        setOpenResult(device, OpenResult::NoDevice);
        if (device_ == device)
            close();
    }

    // Bytes from the device, handed to the link as the port hands them over.
    void deliver(const QByteArray& bytes) { Q_EMIT bytesReceived(bytes); }

    // Everything written, in order.
    const QList<Write>& writes() const { return writes_; }
    // What was written since the last call.
    QList<Write> takeWrites() {
        const QList<Write> taken = writes_.mid(taken_);
        taken_ = writes_.size();
        return taken;
    }

private:
    const LinkClock& clock_;
    QHash<QString, OpenResult> results_;
    QString device_;
    QList<Write> writes_;
    qsizetype taken_ = 0;
};
