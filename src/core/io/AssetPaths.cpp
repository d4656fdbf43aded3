/*
 * Makes file names for new attachments and turns stored relative paths into absolute ones inside
 * the attachment folder. Naming replaces control characters first, then rejects unusable names,
 * then cuts, so the limits are measured on the final text. Resolving checks the pieces as text
 * before it touches the disk, then resolves the links of both the attachment folder and the
 * candidate and compares the two real paths. Nothing is created or cached, so a result describes
 * the disk at the time of the call.
 */
#include "AssetPaths.h"

#include "util/Errors.h"
#include "util/Text.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace ondrel {

QString AssetPaths::cleanExtension(const QString &extension)
{
    QString kept;
    kept.reserve(extension.size());
    for (qsizetype i = 0; i < extension.size(); ++i) {
        // Characters above U+FFFF take two UTF-16 units and must be classified as one code point;
        // tested singly, each half would count as a surrogate and be dropped. For such a pair
        // width is 2, and the loop skips the second half.
        const char32_t c = extension.at(i).isHighSurrogate() && i + 1 < extension.size()
                               ? QChar::surrogateToUcs4(extension.at(i), extension.at(i + 1))
                               : extension.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(c))
            kept += extension.mid(i, width);
        i += width - 1;
    }
    return text::leftGraphemes(kept, kMaxExtensionCharacters);
}

namespace {

QString replaceControls(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control)
            c = u'_';
    }
    return out;
}

// Cuts s to at most `characters` user-perceived characters and `bytes` UTF-8 bytes, at a
// character boundary.
QString cutTo(const QString &s, qsizetype characters, qsizetype bytes)
{
    if (characters <= 0 || bytes <= 0)
        return QString();
    QString cut = text::leftGraphemes(s, characters);
    if (text::utf8Length(cut) <= bytes)
        return cut;
    // The finder works on its own copy of the text, so its positions stay valid while cut shrinks
    // from the end. Each step removes one whole grapheme; when even the first does not fit, the
    // result is empty.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cut);
    finder.toEnd();
    while (text::utf8Length(cut) > bytes) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous <= 0)
            return QString();
        cut.truncate(previous);
    }
    return cut;
}

} // namespace

QString AssetPaths::fileName(const QString &extension, const std::optional<QString> &name)
{
    QString file;
    if (name) {
        // A name ending in "/" leaves an empty file name, which is rejected below.
        const qsizetype slash = name->lastIndexOf(u'/');
        file = slash < 0 ? *name : name->mid(slash + 1);
    } else {
        file = QStringLiteral("Clip.") + cleanExtension(extension);
    }
    file = replaceControls(file);
    if (file.isEmpty() || file == u"." || file == u"..")
        throw FileError(FileError::Code::fileWriteInvalidFileName);
    if (!text::longerThan(file, kMaxNameCharacters) && text::utf8Length(file) <= kMaxNameBytes)
        return file;

    // Keep a short extension (after the last dot, which is not the first character) and cut the
    // part before it.
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot > 0) {
        const QString suffix = file.mid(dot);
        const qsizetype suffixCharacters = text::graphemeCount(suffix);
        // The extra 1 is for the dot. A 200-letter name plus ".png" has a suffix of 4, so the stem
        // is cut to 176 characters and 251 bytes. A longer suffix counts as ordinary text, and the
        // whole name is cut.
        if (suffixCharacters <= kMaxExtensionCharacters + 1) {
            const QString stem = cutTo(file.left(dot), kMaxNameCharacters - suffixCharacters,
                                       kMaxNameBytes - text::utf8Length(suffix));
            if (!stem.isEmpty())
                return stem + suffix;
        }
    }
    return cutTo(file, kMaxNameCharacters, kMaxNameBytes);
}

std::optional<QString> AssetPaths::resolveLinks(const QString &absolutePath)
{
    const QString clean = QDir::cleanPath(absolutePath);
    QStringList rest;
    QString existing = clean;
    // Peels pieces off the end until realpath succeeds, collecting them in order. If only "/a"
    // exists, "/a/b/c" leaves b and c in rest, and they are appended to whatever "/a" resolves to.
    for (;;) {
        char buffer[PATH_MAX];
        if (::realpath(QFile::encodeName(existing).constData(), buffer)) {
            QString resolved = QFile::decodeName(buffer);
            for (const QString &piece : std::as_const(rest)) {
                // realpath failed on this piece, so anything still found here is a dangling link.
                const QString next = (resolved == u"/" ? QString() : resolved) + u'/' + piece;
                struct stat st;
                if (::lstat(QFile::encodeName(next).constData(), &st) == 0)
                    return std::nullopt;
                resolved = next;
            }
            return resolved;
        }
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash < 0 || existing == u"/")
            return std::nullopt;
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

std::optional<QString> AssetPaths::resolve(const QString &libraryFolder, const QString &relativePath)
{
    // Empty parts are kept so that "Assets//x" is seen as having an empty piece and refused.
    const QStringList pieces = relativePath.split(u'/', Qt::KeepEmptyParts);
    if (pieces.size() < 3 || pieces.first() != kFolderName)
        return std::nullopt;
    for (const QString &p : pieces) {
        if (p.isEmpty() || p == u"." || p == u"..")
            return std::nullopt;
        if (p.contains(QChar(0)))
            return std::nullopt;
    }
    const QString base = QDir(libraryFolder).absolutePath();
    // Both sides are resolved, so a library folder that is itself reached through a link still
    // matches.
    const auto root = resolveLinks(base + u'/' + kFolderName);
    const auto candidate = resolveLinks(base + u'/' + relativePath);
    if (!root || !candidate)
        return std::nullopt;
    // The added slash keeps a sibling such as "/lib/Assets2/x" from passing as inside
    // "/lib/Assets", and also refuses the attachment folder itself.
    if (!candidate->startsWith(*root + u'/'))
        return std::nullopt;
    return candidate;
}

QString AssetPaths::folderKey(const QString &relativePath)
{
    // Does no validation, unlike resolve: "/Assets//ab/x" gives "Assets/ab", and a single piece
    // comes back alone.
    const QStringList pieces = relativePath.split(u'/', Qt::SkipEmptyParts);
    return pieces.mid(0, 2).join(u'/');
}

} // namespace ondrel
