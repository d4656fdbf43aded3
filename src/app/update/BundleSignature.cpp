/*
 * Checks a bundle folder against the signed list in its signature.json, and produces the content
 * of such a list. walk() turns the tree into a map from relative path to JSON entry, which
 * describe() serialises and verify() compares with the signed one. verify() checks the signature
 * over the raw list bytes before parsing them, then requires the same paths with the same data on
 * both sides and links that stay inside the bundle. A mismatch ends in refuse() with one common
 * text, while cancellation leaves as Cancelled.
 */
#include "BundleSignature.h"

#include "UpdateFeed.h"
#include "net/IntegrationError.h"
#include "util/PosixError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <dirent.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace ondrel::update::BundleSignature {

namespace {

constexpr qint64 kMaxSignatureBytes = qint64(16) * 1024 * 1024;
const QString kSignatureFile = QStringLiteral("signature.json");

// Being noreturn, it ends each check: code after a refuse() can rely on the condition tested
// before it.
[[noreturn]] void refuse()
{
    throw IntegrationError::setup(failedText());
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString fileDigest(const QString &path, const CancellationToken &token)
{
    // O_NOFOLLOW makes the open fail if the entry has become a link since walk() ran lstat on it.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw PosixError(errno, path);
    // OpenSSL's SHA-256 uses the processor's SHA instructions where there are some.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr);
    // Files are read in pieces of 1 MiB, which bounds the memory for any file size and sets how
    // often cancellation is noticed.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (token.isCancelled()) {
            ::close(fd);
            throw Cancelled();
        }
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            // A signal interrupted the read before any data arrived; it is simply repeated.
            if (errno == EINTR)
                continue;
            // Saved first, since close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw PosixError(error, path);
        }
        if (got == 0)
            break;
        EVP_DigestUpdate(hash.get(), buffer.constData(), size_t(got));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString linkTarget(const QString &path)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(encoded(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0)
        throw PosixError(errno, path);
    // readlink() writes no terminating zero; the returned length marks the end of the target.
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

// Every entry under `root` by its relative path, read under lstat.
void walk(const QString &root, const QString &relative, QMap<QString, QJsonObject> &entries, const CancellationToken &token)
{
    const QString folder = relative.isEmpty() ? root : root + u'/' + relative;
    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        throw PosixError(errno, folder);
    // The names are gathered and the folder closed before descending, so the recursion holds one
    // directory handle at a time, however deep the tree.
    QStringList names;
    while (dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(dir);
    for (const QString &name : names) {
        token.throwIfCancelled();
        const QString path = relative.isEmpty() ? name : relative + u'/' + name;
        // The list cannot describe the file that carries it. Only the one at the top is skipped:
        // "sub/signature.json" is an entry like any other.
        if (path == kSignatureFile)
            continue;
        const QString full = root + u'/' + path;
        struct stat info {};
        if (::lstat(encoded(full).constData(), &info) != 0)
            throw PosixError(errno, full);
        QJsonObject entry{{QStringLiteral("path"), path}};
        if (S_ISDIR(info.st_mode)) {
            entry.insert(QStringLiteral("type"), QStringLiteral("directory"));
            // Folders get entries of their own, so an added or missing empty folder is noticed
            // too.
            entries.insert(path, entry);
            walk(root, path, entries, token);
        } else if (S_ISLNK(info.st_mode)) {
            entry.insert(QStringLiteral("type"), QStringLiteral("link"));
            entry.insert(QStringLiteral("target"), linkTarget(full));
            entries.insert(path, entry);
        } else if (S_ISREG(info.st_mode)) {
            entry.insert(QStringLiteral("type"), QStringLiteral("file"));
            // Permission bits plus setuid, setgid and sticky, stored as a decimal number: 0755
            // becomes 493.
            entry.insert(QStringLiteral("mode"), int(info.st_mode & 07777));
            entry.insert(QStringLiteral("size"), double(info.st_size));
            entry.insert(QStringLiteral("sha256"), fileDigest(full, token));
            entries.insert(path, entry);
        } else {
            // Devices, sockets and pipes have no place in a bundle.
            entry.insert(QStringLiteral("type"), QStringLiteral("other"));
            // Recorded instead of skipped, so that verify() meets it and refuses the bundle.
            entries.insert(path, entry);
        }
    }
}

// A link is kept only when it resolves inside the bundle: followed from its folder as the
// system follows it, through every link of the bundle it passes (a link to a folder moves what
// ".." climbs out of), no target is absolute and nothing climbs above the bundle's top. Read
// from the entries, never from the disk; a chain longer than the system follows is refused.
bool linkStaysInside(const QString &path, const QMap<QString, QJsonObject> &entries)
{
    constexpr int kMaximumLinks = 40;
    // For "lib/cur" with target "../v1/x", the folder starts as [lib]; ".." empties it, then v1
    // and x are added and the link is accepted. With "../../x" the second ".." finds it empty and
    // the link is refused.
    QStringList folder = path.split(u'/');
    folder.removeLast();
    // The components still to walk, in order.
    QStringList rest;
    int links = 0;
    // The link's target takes its place, read from the link's folder (the current one).
    auto follow = [&](const QString &link) {
        const QString target = entries.value(link).value(QLatin1String("target")).toString();
        if (++links > kMaximumLinks || target.isEmpty() || target.startsWith(u'/'))
            return false;
        // The target goes ahead of what is left: with [x] remaining, a link to "p/q" leaves [p, q,
        // x].
        rest = target.split(u'/') + rest;
        return true;
    };
    if (!follow(path))
        return false;
    while (!rest.isEmpty()) {
        const QString component = rest.takeFirst();
        if (component.isEmpty() || component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (folder.isEmpty())
                return false;
            folder.removeLast();
            continue;
        }
        const QString next = folder.isEmpty() ? component : folder.join(u'/') + u'/' + component;
        // A name without an entry counts as a plain component, so a link to something absent
        // inside the bundle passes.
        if (entries.value(next).value(QLatin1String("type")).toString() == QLatin1String("link")) {
            if (!follow(next))
                return false;
            continue;
        }
        folder.append(component);
    }
    return true;
}

} // namespace

QString failedText()
{
    return QStringLiteral("Update verification failed. Your installed app is unchanged.");
}

QByteArray describe(const QString &root, const QString &team, const CancellationToken &token)
{
    QMap<QString, QJsonObject> entries;
    walk(root, {}, entries, token);
    QJsonArray list;
    // QMap iterates in key order, so the list is sorted by path whatever order readdir() delivers.
    for (const QJsonObject &entry : std::as_const(entries))
        list.append(entry);
    return QJsonDocument(QJsonObject{{QStringLiteral("team"), team}, {QStringLiteral("entries"), list}})
        .toJson(QJsonDocument::Compact);
}

void verify(const QString &root, const QByteArray &publicKey, const QString &team, const CancellationToken &token)
{
    if (team.isEmpty() || team == QLatin1String("not set"))
        refuse();
    const QString signaturePath = root + u'/' + kSignatureFile;
    struct stat info {};
    // lstat() does not follow a link, so the signature must itself be a regular file, and its size
    // is checked before anything is read.
    if (::lstat(encoded(signaturePath).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size > kMaxSignatureBytes)
        refuse();
    QFile file(signaturePath);
    if (!file.open(QIODevice::ReadOnly))
        refuse();
    // The read has its own limit, in case the file has grown since the size check.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxSignatureBytes + 1));
    const QJsonObject signature = document.object();
    const std::optional<QByteArray> list = strictBase64(signature.value(QLatin1String("list")).toString().toUtf8());
    const std::optional<QByteArray> signed_ = strictBase64(signature.value(QLatin1String("signature")).toString().toUtf8());
    // The order matters: the two optionals are dereferenced only after both are known to hold a
    // value.
    if (!document.isObject() || !list || !signed_ || !verifyEd25519(publicKey, *list, *signed_))
        refuse();

    const QJsonObject listed = QJsonDocument::fromJson(*list).object();
    // The team is read from the signed bytes, so a validly signed list for another team is
    // refused.
    if (listed.value(QLatin1String("team")).toString() != team || !listed.value(QLatin1String("entries")).isArray())
        refuse();
    QMap<QString, QJsonObject> expected;
    for (const QJsonValue &value : listed.value(QLatin1String("entries")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QLatin1String("path")).toString();
        // A repeated path would silently replace the earlier entry in the map. A value that is not
        // an object has an empty path and is refused here as well.
        if (path.isEmpty() || expected.contains(path))
            refuse();
        expected.insert(path, entry);
    }

    QMap<QString, QJsonObject> found;
    try {
        walk(root, {}, found, token);
    } catch (const Cancelled &) {
        // Passed on unchanged, so that stopping is not reported as a failed verification.
        throw;
    } catch (const Error &) {
        refuse();
    }
    // Both key lists are sorted, so this one comparison catches extra and missing entries alike,
    // and the lookups below always find their path.
    if (found.keys() != expected.keys())
        refuse();
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QJsonObject &want = expected.value(it.key());
        const QString type = it->value(QLatin1String("type")).toString();
        if (type != want.value(QLatin1String("type")).toString())
            refuse();
        if (type == QLatin1String("file")) {
            // QJsonValue compares type and value: a mode listed as the string "493" does not match
            // the number 493.
            for (const char *key : {"mode", "size", "sha256"})
                if (it->value(QLatin1String(key)) != want.value(QLatin1String(key)))
                    refuse();
        } else if (type == QLatin1String("link")) {
            const QString target = it->value(QLatin1String("target")).toString();
            // A matching target is not enough: even a link in the signed list must resolve inside
            // the bundle.
            if (target != want.value(QLatin1String("target")).toString() || !linkStaysInside(it.key(), found))
                refuse();
        } else if (type != QLatin1String("directory")) {
            // Refuses the type "other" even when the signed list names it too.
            refuse();
        }
    }
}

} // namespace ondrel::update::BundleSignature
