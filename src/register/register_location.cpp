#include "register/register_location.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace {

// Settings the URL itself gives, and secrets that are never written in one.
constexpr std::array<QLatin1StringView, 4> kGivenByTheUrl = {
    QLatin1StringView("host"), QLatin1StringView("port"), QLatin1StringView("user"),
    QLatin1StringView("dbname")};
constexpr std::array<QLatin1StringView, 2> kSecrets = {QLatin1StringView("password"),
                                                       QLatin1StringView("sslpassword")};

const QString kPasswordRefused =
    QStringLiteral("a register URL with a password in it is refused: the password comes from "
                   "PGPASSWORD or ~/.pgpass, never from the command line");

// A value as libpq's connection string reads it: in single quotes, with \ and ' escaped.
QString quoted(QString value) {
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslash just put before each quote. For it's the result is 'it\'s'.
    value.replace(u'\\', QLatin1String("\\\\"));
    value.replace(u'\'', QLatin1String("\\'"));
    return u'\'' + value + u'\'';
}

RegisterLocation refused(QString error) {
    RegisterLocation location;
    location.engine = RegisterLocation::Engine::Postgres;
    location.error = std::move(error);
    return location;
}

} // namespace

RegisterLocation parseRegisterLocation(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^postgres(ql)?://"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (!scheme.match(text).hasMatch()) {
        RegisterLocation location;
        location.file = text;
        location.display = QDir::toNativeSeparators(text);
        return location;
    }
    // Told before the URL is read any further, so that no message built from it holds the
    // password.
    const qsizetype authorityStart = text.indexOf(QLatin1String("://")) + 3;
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    const QString authority = text.mid(authorityStart).section(authorityEnd, 0, 0);
    // The authority runs up to the first /, ? or #, and a colon before its last @ means
    // user:password. For bob:x@db:5432 the part before @ is bob:x, which is refused. For db:5432,
    // which has no @, lastIndexOf gives -1, clamped to 0, so the part is empty and the port's
    // colon is not mistaken for one.
    if (authority.left(std::max<qsizetype>(authority.lastIndexOf(u'@'), 0)).contains(u':'))
        return refused(kPasswordRefused);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return refused(QStringLiteral("the register URL cannot be read; it is "
                                      "postgresql://USER@HOST[:PORT]/DATABASE"));
    if (!url.password().isEmpty())
        return refused(kPasswordRefused);

    RegisterLocation location;
    location.engine = RegisterLocation::Engine::Postgres;
    location.host = url.host();
    // port(-1) gives -1 when the URL names no port, which the location reads as the server's
    // default.
    location.port = url.port(-1);
    location.user = url.userName();
    // The path's leading / is dropped; a path with nothing after it, or with a further / (db/x),
    // is refused below.
    location.database = url.path().mid(1);
    if (location.host.isEmpty())
        return refused(QStringLiteral("the register URL names no server: it is "
                                      "postgresql://USER@HOST[:PORT]/DATABASE"));
    if (location.port == 0)
        return refused(QStringLiteral("the register URL names port 0: a server's port is from 1 "
                                      "to 65535"));
    if (location.database.isEmpty() || location.database.contains(u'/'))
        return refused(QStringLiteral("the register URL names no database: it is "
                                      "postgresql://USER@HOST[:PORT]/DATABASE"));

    static const QRegularExpression settingName(QStringLiteral("^[a-z_]+$"));
    QStringList settings;
    // Settings are checked in the query's order, and the first bad one refuses the whole URL.
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (std::find(kSecrets.begin(), kSecrets.end(), name) != kSecrets.end())
            return refused(kPasswordRefused);
        if (!settingName.match(name).hasMatch())
            return refused(QStringLiteral("the register URL's setting \"%1\" is not one of "
                                          "libpq's")
                               .arg(name));
        if (std::find(kGivenByTheUrl.begin(), kGivenByTheUrl.end(), name) != kGivenByTheUrl.end())
            return refused(QStringLiteral("the register URL gives %1 as a setting: give the "
                                          "server, port, user and database in the URL itself")
                               .arg(name));
        // Qt SQL turns every ";" of the settings into a space.
        if (value.contains(u';'))
            return refused(QStringLiteral("the register URL's setting %1 holds a \";\"").arg(name));
        // sslmode=verify-full becomes sslmode='verify-full', and the kept settings are joined by
        // ";" below.
        settings.append(name + u'=' + quoted(value));
    }
    location.settings = settings.join(u';');

    QUrl shown = url;
    // The query is cleared, so the display names the server, user and database but none of the
    // settings.
    shown.setQuery(QString());
    location.display = shown.toString(QUrl::RemoveQuery);
    return location;
}
