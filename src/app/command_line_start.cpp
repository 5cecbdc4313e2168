#include "app/command_line_start.h"

#include "app/console_text.h"

#include <QSysInfo>

#include <cstdio>

namespace {

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

std::optional<int> answerWithoutRunning(const CommandLine& line) {
    if (!line.error.isEmpty()) {
        printMessage(QStringLiteral("%1 (see galvora --help)").arg(line.error));
        return kExitUsage;
    }
    if (line.showHelp) {
        print(stdout, usageText());
        return kExitDone;
    }
    if (line.showVersion) {
        print(stdout, QStringLiteral("galvora %1\n").arg(QStringLiteral(GALVORA_VERSION)));
        return kExitDone;
    }
    return std::nullopt;
}

PublishingStart loadPublishing(const CommandLine& line) {
    if (!line.mqtt)
        return {};
    const Result<BrokerSettings> settings =
        loadBrokerSettings(*line.mqtt, QSysInfo::machineHostName(),
                           qEnvironmentVariable(kPasswordVariable.toLatin1()));
    if (!settings.ok()) {
        printMessage(QStringLiteral("%1 (see galvora --help)").arg(settings.error()));
        return {std::nullopt, kExitUsage};
    }
    return {*settings, std::nullopt};
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
