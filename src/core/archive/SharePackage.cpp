/*
 * Prepares one clip for sharing, either as a single plain file or as a ZIP with its texts,
 * attachments and a JSON manifest. make() first calls validate(), which refuses empty or oversized
 * clips without touching the disk, and then chooses the simplest form that fits. Attachments go
 * through asset(), which confines the path to the attachment folder, and read(), which keeps to
 * the remaining byte budget. prepare() runs make() in the background.
 */
#include "SharePackage.h"

#include "io/BackgroundFileIO.h"

#include "io/ArchiveFiles.h"
#include "StoredZIP.h"
#include "json/JsonWriter.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace ondrel {

QString SharePackageError::description() const
{
    switch (m_code) {
    case Code::empty:
        return QStringLiteral("This clip has nothing to share.");
    case Code::tooLarge:
        return QStringLiteral("This share exceeds the 150 MB limit, including its attachments.");
    case Code::missingAsset:
        return QStringLiteral("An attachment is missing or unsafe to read. Restore the original file before sharing.");
    case Code::invalidShape:
        return QStringLiteral("This clip has too many parts or attachments to share.");
    }
    // C++ allows an enum value outside the listed ones, so the function still needs a return after
    // the switch.
    return QStringLiteral("This clip has nothing to share.");
}

namespace {

using ErrorCode = SharePackageError::Code;

[[noreturn]] void fail(ErrorCode code) { throw SharePackageError(code); }

// A list of parts that is present but empty counts as having none.
bool hasParts(const Clip &clip) { return clip.parts && !clip.parts->isEmpty(); }

QString lastPiece(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The regular file an attachment path names inside the attachment folder.
QString asset(const QString &path, const QString &assetFolder)
{
    const auto pieces = QStringView(path).split(u'/');
    if (pieces.size() < 3 || pieces.first() != u"Assets" || path.contains(QChar(u'\0')))
        fail(ErrorCode::missingAsset);
    for (const QStringView piece : pieces)
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            fail(ErrorCode::missingAsset);
    const QString base = archivefiles::canonicalPath(assetFolder);
    QString candidate = base;
    // Starts at 1 because assetFolder already stands for the leading "Assets" piece.
    for (qsizetype i = 1; i < pieces.size(); ++i)
        candidate += u'/' + pieces.at(i).toString();
    const QString resolved = archivefiles::canonicalPath(candidate);
    // The prefix alone is not enough. With the base "/lib/Assets", "/lib/Assets2/x" also starts
    // with it, but has "2" instead of a slash at index 11. The size test comes first, so that at()
    // stays in range and the folder itself is refused.
    if (!(resolved.size() > base.size() + 1 && resolved.startsWith(base) && resolved.at(base.size()) == u'/'))
        fail(ErrorCode::missingAsset);
    if (!archivefiles::isRegularFileNoFollow(resolved))
        fail(ErrorCode::missingAsset);
    return resolved;
}

QByteArray read(const QString &file, qint64 budget, const CancellationToken &token)
{
    token.throwIfCancelled();
    const auto native = archivefiles::nativePath(file);
    struct stat st {};
    // errno means something only if lstat() ran; without a native path the error is EINVAL.
    if (!native || ::lstat(native->constData(), &st) != 0)
        throw PosixError(native ? errno : EINVAL);
    // Refuses an oversized file before any of it is loaded. The file may still grow after this, so
    // readBounded() gets the same budget.
    if (budget < 0 || st.st_size > budget)
        fail(ErrorCode::tooLarge);
    QByteArray bytes;
    try {
        bytes = archivefiles::readBounded(file, budget, token, false);
    } catch (const FileError &e) {
        if (e.code() == FileError::Code::fileReadTooLarge)
            fail(ErrorCode::tooLarge);
        // The file was replaced by something that is not a regular file.
        fail(ErrorCode::missingAsset);
    }
    token.throwIfCancelled();
    if (bytes.size() > budget)
        fail(ErrorCode::tooLarge);
    return bytes;
}

// The format must take exactly one int. "attachments/%04d-" with 1 gives "attachments/0001-"; the
// four digits are a minimum width, and the result has to fit in 31 characters.
QString numbered(const char *format, int n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, format, n);
    return QString::fromLatin1(buf);
}

// Re-indents compact JSON (two spaces per level); strings are copied untouched.
QByteArray prettyPrinted(const QByteArray &compact)
{
    // Expects valid JSON without white space between tokens. The input {"a":[1]} comes out on five
    // lines: the opening brace, "a" : [ indented by two, 1 indented by four, then the two closing
    // brackets.
    QByteArray out;
    out.reserve(compact.size() * 2);
    int depth = 0;
    bool inString = false;
    auto newline = [&](int level) {
        out.append('\n');
        out.append(QByteArray(level * 2, ' '));
    };
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const char c = compact.at(i);
        if (inString) {
            out.append(c);
            // Copies the backslash and the character after it as a pair, so an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < compact.size())
                out.append(compact.at(++i));
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            out.append(c);
            break;
        case '{':
        case '[': {
            const char close = c == '{' ? '}' : ']';
            // Empty objects and arrays stay on one line. The closing bracket is skipped here, so
            // depth must not change.
            if (i + 1 < compact.size() && compact.at(i + 1) == close) {
                out.append(c);
                out.append(close);
                ++i;
                break;
            }
            out.append(c);
            newline(++depth);
            break;
        }
        case '}':
        case ']':
            // The depth drops before the line break, which puts the closing bracket level with the
            // line that opened it.
            newline(--depth);
            out.append(c);
            break;
        case ',':
            out.append(c);
            newline(depth);
            break;
        case ':':
            out.append(" : ");
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

QByteArray buildZip(const Clip &clip, const QString &assetFolder, const CancellationToken &token)
{
    // The archive gets the size limit itself, so texts and the manifest count against it as well
    // as the attachments.
    StoredZIP zip(SharePackage::maxBytes);

    // Paths of the parts come before the clip's own, so the attachment numbers follow the order of
    // the parts. An attachment used several times is stored once.
    QStringList paths;
    {
        QSet<QString> seen;
        auto add = [&](const QStringList &list) {
            for (const QString &p : list)
                if (!seen.contains(p)) {
                    seen.insert(p);
                    paths.append(p);
                }
        };
        if (clip.parts)
            for (const CombinedPart &part : *clip.parts)
                add(part.assetPaths);
        add(clip.assetPaths);
    }

    QHash<QString, QString> entryOf;
    json::JsonValue::Array attachmentNames;
    int number = 0;
    for (const QString &path : std::as_const(paths)) {
        token.throwIfCancelled();
        ++number;
        const QString file = asset(path, assetFolder);
        // The running number keeps entry names distinct even when safeName() turns two different
        // names into the same text. The name comes from the resolved file, not from the stored
        // path.
        const QString name = numbered("attachments/%04d-", number) + SharePackage::safeName(lastPiece(file));
        // Each read gets what the entries so far have left over, so a file that cannot fit is
        // refused before it is loaded.
        const QByteArray bytes = read(file, SharePackage::maxBytes - zip.byteCount(), token);
        zip.add(name, bytes, token);
        entryOf.insert(path, name);
        attachmentNames.emplace_back(name);
    }

    // A clip without parts is described as one part with its own text and attachments, so a reader
    // of the manifest finds the same structure in both cases.
    QList<CombinedPart> manifestParts = hasParts(clip) ? *clip.parts : QList<CombinedPart>{CombinedPart(clip.text, clip.assetPaths)};

    if (!clip.text.isEmpty())
        zip.add(QStringLiteral("clip.txt"), clip.text.toUtf8(), token);
    const bool withRichText = clip.richText && !clip.richText->isEmpty();
    if (withRichText)
        zip.add(QStringLiteral("clip.rtf"), *clip.richText, token);

    json::JsonValue::Array parts;
    for (qsizetype i = 0; i < manifestParts.size(); ++i) {
        const CombinedPart &part = manifestParts.at(i);
        // A part without text gets no file, but its number is still used up. If the second of
        // three parts is empty, the files are parts/0001.txt and parts/0003.txt, matching the
        // positions in the manifest.
        if (!part.text.isEmpty())
            zip.add(numbered("parts/%04d.txt", int(i + 1)), part.text.toUtf8(), token);
        json::JsonValue::Array names;
        for (const QString &p : part.assetPaths) {
            // Finds the entry name for each path, as the parts were among the sources of the map
            // above.
            const auto it = entryOf.constFind(p);
            if (it != entryOf.cend())
                names.emplace_back(*it);
        }
        json::JsonValue entry = json::JsonValue::object();
        entry.set("text", part.text);
        entry.set("attachments", json::JsonValue(std::move(names)));
        parts.push_back(std::move(entry));
    }

    json::JsonValue manifest = json::JsonValue::object();
    manifest.set("version", 1);
    manifest.set("clipID", uuidText(clip.id));
    manifest.set("title", clip.title);
    manifest.set("text", clip.text);
    if (withRichText)
        manifest.set("richText", "clip.rtf");
    manifest.set("parts", json::JsonValue(std::move(parts)));
    // The full list in numbering order. It includes attachments that belong to the clip but to
    // none of its parts, which appear nowhere else in the manifest.
    manifest.set("attachments", json::JsonValue(std::move(attachmentNames)));
    // Written after the other entries because it names them. Sorted keys keep its layout the same
    // from run to run.
    zip.add(QStringLiteral("manifest.json"), prettyPrinted(manifest.encode(json::JsonValue::KeyOrder::Sorted)), token);

    return zip.finish(token);
}

} // namespace

void SharePackage::validate(const Clip &clip)
{
    // Counts references, so an attachment used by two parts counts twice here, although buildZip()
    // stores it once.
    qsizetype count = clip.assetPaths.size();
    if (count > maxAttachmentPaths)
        fail(ErrorCode::invalidShape);
    if (clip.parts && clip.parts->size() > maxParts)
        fail(ErrorCode::invalidShape);
    bool partText = false;
    qint64 textBytes = text::utf8Length(clip.text);
    if (clip.parts) {
        for (const CombinedPart &part : *clip.parts) {
            count += part.assetPaths.size();
            // Tested inside the loop to stop at the first part that goes over.
            if (count > maxAttachmentPaths)
                fail(ErrorCode::invalidShape);
            partText = partText || !part.text.isEmpty();
        }
    }
    const bool richEmpty = !clip.richText || clip.richText->isEmpty();
    // Must precede the size check so that a clip with nothing in it is reported as empty. A title
    // alone does not count as content.
    if (clip.text.isEmpty() && count == 0 && !partText && richEmpty)
        fail(ErrorCode::empty);
    if (clip.parts)
        for (const CombinedPart &part : *clip.parts)
            textBytes += text::utf8Length(part.text);
    if (clip.richText)
        textBytes += clip.richText->size();
    // Covers the texts, measured in UTF-8 as they will be written. Attachment sizes are unknown
    // until the files are read, so read() and the ZIP limit deal with those.
    if (textBytes > maxBytes)
        fail(ErrorCode::tooLarge);
}

SharePackage::Output SharePackage::make(const Clip &clip, const QString &assetFolder, const CancellationToken &token)
{
    token.throwIfCancelled();
    validate(clip);
    token.throwIfCancelled();

    const bool parts = hasParts(clip);
    const bool combined = clip.kind == ClipKind::combined;
    const QString zipName = QStringLiteral("clip-") + uuidText(clip.id) + QStringLiteral(".zip");

    // A lone attachment can go out as the file itself. An SVG clip may also carry text, which is
    // compared with the file below.
    if (!combined && !parts && clip.assetPaths.size() == 1 && (clip.text.isEmpty() || clip.kind == ClipKind::svg)) {
        const QString file = asset(clip.assetPaths.first(), assetFolder);
        QByteArray bytes = read(file, maxBytes, token);
        // When the text of an SVG clip equals the file, the file alone says it all. If they
        // differ, the ZIP carries both.
        if (clip.text.isEmpty() || bytes == clip.text.toUtf8())
            return Output{std::move(bytes), safeName(lastPiece(file))};
        return Output{buildZip(clip, assetFolder, token), zipName};
    }
    // With no attachments, parts or rich text, validate() has already made sure that the text is
    // not empty.
    if (!combined && !parts && clip.assetPaths.isEmpty() && !clip.richText) {
        const QString ext = clip.kind == ClipKind::svg ? QStringLiteral(".svg") : QStringLiteral(".txt");
        return Output{clip.text.toUtf8(), QStringLiteral("clip-") + uuidText(clip.id) + ext};
    }
    return Output{buildZip(clip, assetFolder, token), zipName};
}

QString SharePackage::safeName(QStringView name)
{
    QString out;
    // Works on whole code points, so an emoji made of two UTF-16 units becomes one underscore.
    // "Foto é.png" turns into "Foto__.png".
    const QList<uint> scalars = name.toUcs4();
    for (const uint c : scalars) {
        // Each code point adds exactly one character, so the size meets 120 exactly. A longer name
        // loses its end, including the extension.
        if (out.size() == 120)
            break;
        const bool keep = c < 128
                          && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                              || c == '_' || c == '-');
        out.append(keep ? QChar(char16_t(c)) : QChar(u'_'));
    }
    // "." and ".." consist of permitted characters but name folders, so they get the same
    // replacement as an empty name.
    if (out.isEmpty() || out == u"." || out == u"..")
        return QStringLiteral("attachment");
    return out;
}

QCoro::Task<SharePackage::Output> SharePackage::prepare(Clip clip, QString assetFolder, CancellationToken token)
{
    // The output lives in memory alone, so unlike an export there is no file to discard if the
    // caller is cancelled.
    QCoro::Task<Output> work = BackgroundFileIO::run(
        std::move(token), [clip = std::move(clip), assetFolder = std::move(assetFolder)](const CancellationToken &t) {
            return make(clip, assetFolder, t);
        });
    Output output = co_await work;
    co_return output;
}

} // namespace ondrel
