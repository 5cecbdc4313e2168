#pragma once

#include "common/wait.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

// "AA F0 03" -> the bytes; spaces are ignored.
inline QByteArray hexBytes(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}
inline std::string hexText(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper().toStdString();
}

// The client end of the simulated meter's device, opened the plain POSIX way a serial
// program does: read-write, no controlling terminal, non-blocking, raw.
class PtyClient {
public:
    PtyClient() = default;
    explicit PtyClient(const QString& path) { open(path); }
    ~PtyClient() { close(); }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    // Opens the device afresh; what the last connection received is forgotten.
    bool open(const QString& path) {
        close();
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        openErrno_ = fd_ < 0 ? errno : 0;
        if (fd_ >= 0) {
            termios settings{};
            ::tcgetattr(fd_, &settings);
            ::cfmakeraw(&settings);
            ::tcsetattr(fd_, TCSANOW, &settings);
        }
        hungUp_ = false;
        received_.clear();
        return fd_ >= 0;
    }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int openErrno() const { return openErrno_; }

    bool write(const QByteArray& bytes) {
        return fd_ >= 0 && ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads everything waiting into received(). Returns the number of bytes read; notes a
    // hang-up (end of file, or an error other than "nothing yet").
    qsizetype poll() {
        qsizetype total = 0;
        char buffer[4096];
        while (fd_ >= 0) {
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count > 0) {
                received_.append(buffer, count);
                total += count;
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            hungUp_ = true;
            readErrno_ = count < 0 ? errno : 0;
            break;
        }
        return total;
    }
    // Waits until at least `bytes` bytes have been received in all.
    bool waitForBytes(qsizetype bytes, int timeoutMs = 5000) {
        return waitUntil(
            [&] {
                poll();
                return received_.size() >= bytes;
            },
            timeoutMs);
    }

    QByteArray received() const { return received_; }
    void clearReceived() { received_.clear(); }
    bool hungUp() const { return hungUp_; }
    int readErrno() const { return readErrno_; } // 0 for end of file

private:
    int fd_ = -1;
    int openErrno_ = 0;
    int readErrno_ = 0;
    bool hungUp_ = false;
    QByteArray received_;
};
