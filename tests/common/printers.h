/*
 * GoogleTest calls these overloads in place of its own printing of these Qt types, so a failed
 * comparison shows readable texts, bytes and lists.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable values in GoogleTest's failure messages.
// Texts show their line ends.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"'
         << QString(text)
                .replace(QLatin1String("\r"), QLatin1String("\\r"))
                .replace(QLatin1String("\n"), QLatin1String("\\n\n"))
                .toStdString()
         << '"';
}

// Bytes 0xAA 0x05 print as hex aa 05.
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << "hex " << bytes.toHex(' ').toStdString();
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    // Each item is quoted and separated by a comma.
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *out << '}';
}
