#include "run/part_loader.h"

#include "cli/command_line_start.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QSysInfo>

#include <array>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct PartPlugin {
    const char* name; // the file's base name
    const char* what; // what the part is, for the user
};

const PartPlugin& pluginOf(Part part) {
    static const std::array<PartPlugin, 4> plugins{{
        {"galvora-publish", "the MQTT publisher"},
        {"galvora-viewer", "the log viewer"},
        {"galvora-register", "the inspection register"},
        {"galvora-inspections", "the Inspection window"},
    }};
    return plugins[std::size_t(part)];
}

// The file of the library this code is in: the core library, or a program that links it
// statically.
QString ownFile() {
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ownFile), &module);
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    return QString::fromWCharArray(path, int(length));
#else
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownFile), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return QFile::decodeName(info.dli_fname);
#endif
}

// Qt's plugin loader warns on a category of its own about a file it cannot use (an empty
// one cannot even be mapped); the one line Galvora prints carries the reason already, so
// that category's warnings are off while a part loads.
QLoggingCategory::CategoryFilter qtCategoryFilter = nullptr;

void quietPluginLoader(QLoggingCategory* category) {
    if (qtCategoryFilter != nullptr)
        qtCategoryFilter(category);
    if (qstrcmp(category->categoryName(), "qt.core.plugin.loader") == 0)
        category->setEnabled(QtWarningMsg, false);
}

// The part's plugin object, with that category quiet while it loads.
QObject* quietlyLoaded(QPluginLoader& loader) {
    qtCategoryFilter = QLoggingCategory::installFilter(quietPluginLoader);
    QObject* instance = loader.instance();
    QLoggingCategory::installFilter(qtCategoryFilter);
    qtCategoryFilter = nullptr;
    return instance;
}

} // namespace

QString partFolder() {
    return QDir(QFileInfo(ownFile()).canonicalPath()).filePath(QStringLiteral("plugins"));
}

QString partFile(Part part) {
    const QString name = QString::fromLatin1(pluginOf(part).name);
#ifdef Q_OS_WIN
    const QString file = name + QStringLiteral(".dll");
#else
    const QString file = QStringLiteral("lib") + name + QStringLiteral(".so");
#endif
    return QDir(partFolder()).filePath(file);
}

Result<QObject*> loadPartObject(Part part, const char* interfaceId) {
    const QString path = partFile(part);
    const auto failure = [&](const QString& why) {
        return Failure{QStringLiteral("cannot load %1 (%2): %3")
                           .arg(QString::fromLatin1(pluginOf(part).what),
                                QDir::toNativeSeparators(path), why)};
    };
    const QFileInfo file(path);
    if (!file.exists())
        return failure(QStringLiteral("the file is missing"));
    if (file.isFile() && file.size() == 0)
        return failure(QStringLiteral("the file is empty"));
    // The loader unloads nothing when it goes: the part stays for the rest of the run.
    QPluginLoader loader(path);
    QObject* instance = quietlyLoaded(loader);
    if (instance == nullptr)
        return failure(loader.errorString());
    if (instance->qt_metacast(interfaceId) == nullptr)
        return failure(QStringLiteral("it is not that part of Galvora %1")
                           .arg(QStringLiteral(GALVORA_VERSION)));
    return instance;
}

std::optional<ExitCode> loadPublishing(const CommandLine& line,
                                       std::optional<Publishing>& publishing) {
    if (!line.mqtt)
        return {};
    PublisherPart* part = partForCommand<PublisherPart>(Part::Publisher);
    if (!part)
        return ExitCode::Failure;
    Result<std::shared_ptr<const BrokerSettings>> settings =
        part->loadSettings(*line.mqtt, QSysInfo::machineHostName(),
                           qEnvironmentVariable(kPasswordVariable.toLatin1()));
    if (!settings.ok())
        return usageError(settings.error());
    publishing = Publishing{part, std::move(settings).value()};
    return {};
}
