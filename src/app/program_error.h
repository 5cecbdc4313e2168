#pragma once

#include <QString>

#include <exception>
#include <string>

// The one exception type of the program. It carries the error number that the failing
// step would report (the serial-port control's 8005 for a port held by another program,
// for instance). Callers that trap failures catch it at the top of a tick, a serial event
// or a port scan and go on silently.
class ProgramError : public std::exception {
public:
    // Error numbers used across the program.
    static constexpr int kOverflow = 6;               // a value does not fit its 16-bit field
    static constexpr int kSubscriptOutOfRange = 9;    // an index outside an array's bounds
    static constexpr int kPermissionDenied = 70;      // this user may not open the port
    static constexpr int kInvalidPropertyValue = 380; // a malformed setting
    static constexpr int kInvalidPortNumber = 8002;   // no device behind this port number
    static constexpr int kPortAlreadyOpen = 8005;     // the port is held by another program
    static constexpr int kPortUnavailable = 8010;     // any other failure to open the port
    static constexpr int kPortNotOpen = 8012;         // an operation needs an open port
    static constexpr int kSetCommStateFailed = 8015;  // the line settings were refused

    ProgramError(int number, const QString& description)
        : number_(number), message_(description.toStdString()) {}

    int number() const noexcept { return number_; }
    QString description() const { return QString::fromStdString(message_); }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int number_;
    std::string message_;
};
