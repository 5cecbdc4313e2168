/*
 * Tests parseCommandLine for the window program, which reports a refusal as a non-empty error
 * string on the CommandLine itself. It also covers the limit of ten ports and checks that the
 * usage text names each option.
 */
#include "app/options.h"

#include "common/printers.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, Options) {
    struct Case {
        const char* name;
        QStringList arguments;
        bool help;
        bool version;
        bool demo;
        QStringList ports;
        bool error;
    };
    const Case cases[] = {
        {"nothing", {}, false, false, false, {}, false},
        {"help", {"--help"}, true, false, false, {}, false},
        {"short help", {"-h"}, true, false, false, {}, false},
        {"version", {"--version"}, false, true, false, {}, false},
        {"demo", {"--demo"}, false, false, true, {}, false},
        {"ports in order",
         {"--port", "/dev/pts/3", "--port=/dev/ttyS1"},
         false,
         false,
         false,
         {"/dev/pts/3", "/dev/ttyS1"},
         false},
        {"demo and a port", {"--demo", "--port", "COM4"}, false, false, true, {"COM4"}, false},
        {"port without a device", {"--port"}, false, false, false, {}, true},
        {"port with an empty device", {"--port="}, false, false, false, {}, true},
        {"unknown option", {"--baud", "9600"}, false, false, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = parseCommandLine(c.arguments);
        // The error text is streamed into the failure message, so an unexpected refusal shows its
        // reason.
        EXPECT_EQ(!line.error.isEmpty(), c.error) << line.error.toStdString();
        // For a refused line the other fields are left unchecked.
        if (c.error)
            continue;
        EXPECT_EQ(line.showHelp, c.help);
        EXPECT_EQ(line.showVersion, c.version);
        EXPECT_EQ(line.demo, c.demo);
        EXPECT_EQ(line.ports, c.ports);
    }
}

TEST(CommandLine, AtMostTenPorts) {
    QStringList arguments;
    for (int i = 1; i <= 10; ++i)
        arguments << "--port" << QStringLiteral("/dev/pts/%1").arg(i);
    // Ten --port options are taken; an eleventh is refused.
    EXPECT_TRUE(parseCommandLine(arguments).error.isEmpty());
    EXPECT_FALSE(
        parseCommandLine(arguments + QStringList{"--port", "/dev/pts/11"}).error.isEmpty());
    // The simulated meter takes port 1.
    EXPECT_FALSE(parseCommandLine(arguments + QStringList{"--demo"}).error.isEmpty());
}

TEST(CommandLine, UsageNamesEveryOption) {
    // Each option must appear somewhere in usageText.
    for (const char* option : {"--port", "--demo", "--help", "--version"})
        EXPECT_TRUE(usageText().contains(QLatin1String(option))) << option;
}

} // namespace
