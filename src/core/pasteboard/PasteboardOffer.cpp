/*
 * Builds the list of representations for one clipboard write or drag, which lookups then scan and
 * mimeData copies out. Since add only appends, the order of the calls is the order of preference.
 */
#include "PasteboardOffer.h"

namespace ondrel {

void PasteboardOffer::add(QLatin1String mimeType, const QByteArray &data)
{
    representations.append(Representation{QString(mimeType), data});
}

void PasteboardOffer::addText(const QString &text)
{
    // Encoded once, so both types carry identical bytes.
    const QByteArray utf8 = text.toUtf8();
    add(PasteboardTypes::plainTextUTF8, utf8);
    add(PasteboardTypes::plainText, utf8);
}

void PasteboardOffer::addRTF(const QByteArray &rtf)
{
    add(PasteboardTypes::rtf, rtf);
    add(PasteboardTypes::applicationRTF, rtf);
}

void PasteboardOffer::addFiles(const QStringList &filePaths)
{
    if (!filePaths.isEmpty())
        add(PasteboardTypes::fileURLs, PasteboardTypes::uriList(filePaths));
}

QStringList PasteboardOffer::types() const
{
    QStringList out;
    for (const Representation &r : representations)
        out.append(r.mimeType);
    return out;
}

std::optional<QByteArray> PasteboardOffer::data(QStringView mimeType) const
{
    // A type added twice answers with its first bytes; mimeData ends up with the last, because
    // setData replaces.
    for (const Representation &r : representations)
        if (r.mimeType == mimeType)
            return r.data;
    return std::nullopt;
}

std::unique_ptr<QMimeData> PasteboardOffer::mimeData() const
{
    auto out = std::make_unique<QMimeData>();
    for (const Representation &r : representations)
        out->setData(r.mimeType, r.data);
    return out;
}

} // namespace ondrel
