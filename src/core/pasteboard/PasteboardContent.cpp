/*
 * Gathers the representations of one clipboard write or drag in a list and turns it into mime data
 * at the end. The add methods append in call order, so callers add the preferred type first. The
 * free functions encode file paths and identifiers into bytes that such a list can hold.
 */
#include "PasteboardContent.h"

#include "util/Uuid.h"

#include <QSet>
#include <QUrl>

namespace ondrel {

namespace PasteboardTypes {

QByteArray uriList(const QStringList &filePaths)
{
    QByteArray out;
    for (const QString &path : filePaths) {
        out += QUrl::fromLocalFile(path).toEncoded();
        out += "\r\n";
    }
    return out;
}

QByteArray clipIDData(const QUuid &id) { return uuidText(id).toUtf8(); }

QByteArray clipIDsData(const QList<QUuid> &ids)
{
    QByteArray out = "[";
    QSet<QUuid> seen;
    for (const QUuid &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        // A size above 1 means an identifier already follows the bracket; an empty list gives
        // "[]".
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += uuidText(id).toUtf8();
        out += '"';
    }
    out += ']';
    return out;
}

} // namespace PasteboardTypes

void PasteboardContent::add(QLatin1String mimeType, const QByteArray &data)
{
    representations.append(Representation{QString(mimeType), data});
}

void PasteboardContent::addText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    add(PasteboardTypes::plainTextUTF8, utf8);
    add(PasteboardTypes::plainText, utf8);
}

void PasteboardContent::addRTF(const QByteArray &rtf)
{
    add(PasteboardTypes::rtf, rtf);
    add(PasteboardTypes::applicationRTF, rtf);
}

void PasteboardContent::addFiles(const QStringList &filePaths)
{
    if (!filePaths.isEmpty())
        add(PasteboardTypes::fileURLs, PasteboardTypes::uriList(filePaths));
}

QStringList PasteboardContent::types() const
{
    QStringList out;
    for (const Representation &r : representations)
        out.append(r.mimeType);
    return out;
}

std::optional<QByteArray> PasteboardContent::data(QStringView mimeType) const
{
    // The first entry of a repeated type wins here, while in mimeData the last one replaces the
    // earlier ones.
    for (const Representation &r : representations)
        if (r.mimeType == mimeType)
            return r.data;
    return std::nullopt;
}

std::unique_ptr<QMimeData> PasteboardContent::mimeData() const
{
    auto out = std::make_unique<QMimeData>();
    for (const Representation &r : representations)
        out->setData(r.mimeType, r.data);
    return out;
}

} // namespace ondrel
