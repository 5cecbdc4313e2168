#pragma once

// What every fuzz target does when an invariant breaks: it prints what broke, and the
// details that show how, and aborts, so that libFuzzer keeps the input and the corpus
// replay test fails.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void broken(const char* what, const QByteArray& detail = {}) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.constData());
    std::abort();
}

[[noreturn]] inline void broken(const char* what, const QString& detail) {
    broken(what, detail.toUtf8());
}
