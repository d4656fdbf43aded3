/*
 * Derives the hidden paths of an update from its receipt, converts receipts to and from JSON, and
 * lets a newly started bundle confirm that it works. acknowledge reads the receipt, tests it with
 * matches, inspects the backup at its derived path and then puts the health file in place by a
 * rename. The path methods insert the nonce as it stands, so matches has to pass before those
 * paths are used on disk.
 */
#include "UpdateReceipt.h"

#include "InstallLocation.h"
#include "io/FileSystem.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

namespace ondrel::update {

QString UpdateReceipt::baseFolder() const
{
    // Cleaning comes first because of a trailing slash: "/opt/Ondrel/" becomes "/opt/Ondrel" and
    // gives "/opt". Uncleaned, it would give the bundle's own folder.
    return QFileInfo(QDir::cleanPath(currentPath)).path();
}

QString UpdateReceipt::staged() const
{
    return baseFolder() + QStringLiteral("/.Ondrel-update-") + nonce;
}

QString UpdateReceipt::backup() const
{
    return baseFolder() + QStringLiteral("/.Ondrel-previous-") + nonce;
}

QString UpdateReceipt::health() const
{
    return baseFolder() + QStringLiteral("/.Ondrel-health-") + nonce + QStringLiteral(".json");
}

bool UpdateReceipt::matches(const QString &current, const QString &runningVersion) const
{
    // Parsing and printing back must reproduce the nonce exactly. This refuses other spellings of
    // the same UUID and keeps slashes and ".." out of the paths built from it.
    const std::optional<QUuid> id = parseUuid(QStringView(nonce));
    if (!id || uuidText(*id) != nonce)
        return false;
    if (runningVersion != version)
        return false;
    // The receipt's own path is compared as written, so a receipt holding "/opt/Ondrel/" does not
    // match even when the bundle runs from there.
    if (QDir::cleanPath(current) != currentPath)
        return false;
    return currentPath.startsWith(u'/');
}

QByteArray UpdateReceipt::toJson() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("nonce"), nonce},
                                     {QStringLiteral("currentPath"), currentPath},
                                     {QStringLiteral("version"), version}})
        .toJson(QJsonDocument::Compact);
}

std::optional<UpdateReceipt> UpdateReceipt::fromJson(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing member yields an undefined value, which is not a string, so absence and a wrong
    // type are refused alike. Further members are ignored.
    for (const char *key : {"nonce", "currentPath", "version"})
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    return UpdateReceipt{object.value(QLatin1String("nonce")).toString(),
                         object.value(QLatin1String("currentPath")).toString(),
                         object.value(QLatin1String("version")).toString()};
}

QByteArray UpdateHealthAcknowledgement::toJson() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("nonce"), nonce},
                                     {QStringLiteral("currentPath"), currentPath},
                                     {QStringLiteral("version"), version},
                                     {QStringLiteral("processID"), processID}})
        .toJson(QJsonDocument::Compact);
}

// The name carries no nonce, so all updates of bundles in one folder meet at the same lock:
// "/opt/Ondrel" gives "/opt/.Ondrel-update.lock".
QString lockPath(const QString &bundle)
{
    return QFileInfo(QDir::cleanPath(bundle)).path() + u'/' + QLatin1String(kLockName);
}

namespace UpdateHealthWriter {

namespace {

// lstat looks at the link itself, even a dangling one. A path that does not exist gives false, so
// a health file not yet written passes.
bool isLink(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

bool acknowledge(bool libraryHealthy, const QString &receiptPath, const QString &current, const QString &version,
                 const QString &bundleID, qint64 processID)
{
    // The upper bound keeps the later narrowing to qint32 from changing the process ID.
    if (processID <= 0 || processID > std::numeric_limits<qint32>::max() || !libraryHealthy || version.isEmpty()
        || bundleID.isEmpty())
        return false;
    QByteArray bytes;
    try {
        bytes = fs::readAll(receiptPath, kMaxReceiptBytes);
    } catch (const Error &) {
        return false;
    }

    const QString clean = QDir::cleanPath(current);
    const std::optional<UpdateReceipt> receipt = UpdateReceipt::fromJson(bytes);
    if (!receipt || !receipt->matches(clean, version))
        return false;
    // The previous bundle waits at the backup while the swap script verifies.
    struct stat backupInfo {};
    if (::lstat(QFile::encodeName(receipt->backup()).constData(), &backupInfo) != 0 || S_ISLNK(backupInfo.st_mode))
        return false;
    const std::optional<BundleInfo> backup = readBundleInfo(receipt->backup());
    if (!backup || backup->identifier != bundleID)
        return false;
    if (isLink(receipt->health()))
        return false;

    const UpdateHealthAcknowledgement acknowledgement{receipt->nonce, clean, version, qint32(processID)};
    const QByteArray json = acknowledgement.toJson();
    // The temporary file lies in the health file's own folder, so the rename replaces the name in
    // one step and a reader never finds half-written JSON.
    const QString temporary = receipt->baseFolder() + QStringLiteral("/.Ondrel-health-write-") + uuidText(newUuid());
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int out = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    qsizetype written = 0;
    bool ok = true;
    while (written < json.size()) {
        // A short write continues from where it stopped, and an interrupted one is repeated.
        const ssize_t put = ::write(out, json.constData() + written, size_t(json.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        written += put;
    }
    // close stands first in the expression so that it runs even after a failed write; with the
    // operands swapped, the descriptor would leak.
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temporaryName.constData(), QFile::encodeName(receipt->health()).constData()) == 0;
    if (!ok)
        ::unlink(temporaryName.constData());
    return ok;
}

} // namespace UpdateHealthWriter

} // namespace ondrel::update
