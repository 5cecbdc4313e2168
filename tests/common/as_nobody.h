#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include "common/program_copy.h"

// Root may read and write any file, so a check that depends on permissions runs as the
// unprivileged user nobody. Run as root, this runs the current test again as nobody (a copy
// of this test program with the build's libraries it loads, in a folder anyone may enter, so
// that a build in a folder only root may enter works too), checks that it passed there, and
// returns true: the test then ends. Run as any other user it returns false, and the test goes
// on itself.
//
//     if (ranAsNobody())
//         return;
inline bool ranAsNobody() {
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()),
                                                     QLatin1String(test->name()));
    QTemporaryDir copy;
    EXPECT_TRUE(copy.isValid());
    const RunAsNobody run = runTestAsNobody(name, copy.path());
    EXPECT_TRUE(run.finished) << name.toStdString() << " did not end as nobody\n"
                              << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << run.output.toStdString();
    return true;
}
