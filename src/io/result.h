#pragma once

#include <QString>

#include <optional>
#include <utility>

// How a step that can fail went: its value, or why there is none, in one or two sentences
// for the user. It is the one way the program's steps report a failure with a message:
//
//     Result<QByteArray> read(const QString& path);  // the bytes, or Failure{"why not"}
//     Result<> save(const QString& path);            // done, or Failure{"why not"}
//
//     if (const Result<> saved = save(path); !saved.ok())
//         messages.error(saved.error());
//
// A step returns its value, or `{}` for Result<>, when it succeeds, and Failure{message}
// when it does not.
struct Failure {
    QString error;
};

template <typename T = void> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : error_(std::move(failure.error)) {}

    bool ok() const { return value_.has_value(); }
    // Why the step failed; empty when it succeeded.
    const QString& error() const { return error_; }

    // The value; only when ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    // The value, or `fallback` when the step failed.
    T valueOr(T fallback) const& { return value_.value_or(std::move(fallback)); }

private:
    std::optional<T> value_;
    QString error_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : ok_(false), error_(std::move(failure.error)) {}

    bool ok() const { return ok_; }
    // Why the step failed; empty when it succeeded.
    const QString& error() const { return error_; }

private:
    bool ok_ = true;
    QString error_;
};
