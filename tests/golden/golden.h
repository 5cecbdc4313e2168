#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

// Golden files: what a scripted session showed, wrote and sent, recorded once and kept in
// tests/golden/fixtures. A later run must reproduce them byte for byte (images pixel for
// pixel). With GALVORA_UPDATE_GOLDEN=1 in the environment the files are written afresh
// instead, for a change of behaviour that is meant.

inline QString goldenPath(const QString& name) {
    return QDir(QStringLiteral(GALVORA_GOLDEN_DIR)).filePath(name);
}

inline bool updatingGolden() { return qEnvironmentVariableIntValue("GALVORA_UPDATE_GOLDEN") == 1; }

// Compares the bytes with the golden file of that name; a difference names the first line
// that differs, and the bytes are left beside the build for a look.
inline void expectGolden(const QString& name, const QByteArray& actual) {
    const QString path = goldenPath(name);
    if (updatingGolden()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(actual);
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no golden file " << path.toStdString();
    const QByteArray expected = file.readAll();
    if (actual == expected)
        return;
    QFile left(QDir::current().filePath(QStringLiteral("actual-") + name));
    if (left.open(QIODevice::WriteOnly))
        left.write(actual);
    const QList<QByteArray> want = expected.split('\n');
    const QList<QByteArray> got = actual.split('\n');
    qsizetype line = 0;
    while (line < want.size() && line < got.size() && want[line] == got[line])
        ++line;
    ADD_FAILURE() << name.toStdString() << " differs from its golden file at line " << line + 1
                  << "\n  golden: " << want.value(line).toStdString()
                  << "\n  actual: " << got.value(line).toStdString()
                  << "\n  (the whole output is in " << left.fileName().toStdString() << ")";
}

inline void expectGoldenImage(const QString& name, const QImage& actual) {
    const QString path = goldenPath(name);
    const QImage image = actual.convertToFormat(QImage::Format_ARGB32);
    if (updatingGolden()) {
        ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return;
    }
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << "no golden image " << path.toStdString();
    if (expected == image)
        return;
    const QString left = QDir::current().filePath(QStringLiteral("actual-") + name);
    image.save(left, "PNG");
    int differing = 0;
    if (expected.size() == image.size()) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                differing += expected.pixel(x, y) != image.pixel(x, y) ? 1 : 0;
        }
    }
    ADD_FAILURE() << name.toStdString() << " differs from its golden image: " << image.width()
                  << "x" << image.height() << " against " << expected.width() << "x"
                  << expected.height() << ", " << differing << " pixels differ (see "
                  << left.toStdString() << ")";
}

// A log row's time and elapsed seconds, which the wall clock decides, masked.
inline QByteArray maskedLogTimes(const QByteArray& bytes) {
    static const QRegularExpression stamp(
        QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,\d+\.\d{3},)"));
    return QString::fromUtf8(bytes).replace(stamp, QStringLiteral("<time>,<elapsed>,")).toUtf8();
}
