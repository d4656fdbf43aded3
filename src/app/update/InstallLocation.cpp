/*
 * Works out from a program's path how it was installed, and reads the small JSON file that
 * describes a bundle. The path is tested for packaged installs first, then for a bundle folder two
 * levels above the program; what matches neither keeps the development default. A missing or
 * malformed description raises no error: the reader returns none and the location stays as it was.
 */
#include "InstallLocation.h"

#include "BuildInfo.h"
#include "io/FileSystem.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ondrel::update {

std::optional<BundleInfo> readBundleInfo(const QString &bundle)
{
    constexpr qint64 limit = 64 * 1024;
    QByteArray bytes;
    try {
        bytes = fs::readAll(bundle + QStringLiteral("/bundle.json"), limit);
    } catch (const Error &) {
        return std::nullopt;
    }
    // Text that does not parse as a JSON object becomes an empty object here, so both lookups give
    // undefined values and fail the string test below.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonValue identifier = object.value(QLatin1String("identifier"));
    const QJsonValue version = object.value(QLatin1String("shortVersion"));
    if (!identifier.isString() || !version.isString() || identifier.toString().isEmpty()
        || version.toString().isEmpty())
        return std::nullopt;
    return BundleInfo{identifier.toString(), version.toString()};
}

InstallLocation InstallLocation::forExecutable(const QString &executable)
{
    InstallLocation location;
    location.version = QString::fromUtf8(buildinfo::version);
    const QString clean = QDir::cleanPath(executable);
    // Only the presence of a variable counts, so one set to an empty text still means packaged.
    // This test comes before bundle.json is read, so a packaged copy reports the build's version.
    const bool packaged = clean.startsWith(QLatin1String("/usr/")) || std::getenv("APPIMAGE")
                          || std::getenv("FLATPAK_ID") || QFileInfo::exists(QStringLiteral("/.flatpak-info"))
                          || std::getenv("SNAP");
    if (packaged) {
        location.kind = Kind::packaged;
        return location;
    }
    const QFileInfo program(clean);
    const QFileInfo bin(program.path());
    if (program.fileName() == QLatin1String("ondrel") && bin.fileName() == QLatin1String("bin")) {
        // For /opt/Ondrel/bin/ondrel, `bin` is /opt/Ondrel/bin and its path gives the bundle
        // /opt/Ondrel.
        const QString bundle = bin.path();
        if (const std::optional<BundleInfo> info = readBundleInfo(bundle); info && info->identifier == QLatin1String(kBundleIdentifier)) {
            location.kind = Kind::directory;
            location.bundle = bundle;
            location.info = *info;
            location.version = info->shortVersion;
        }
    }
    return location;
}

InstallLocation InstallLocation::current()
{
    return forExecutable(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

QString packageManagerText()
{
    return QStringLiteral("Updates come from your package manager.");
}

} // namespace ondrel::update
