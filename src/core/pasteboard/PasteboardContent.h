#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace ondrel {

// The MIME types of the X11 clipboard and of drags that stand for the pasteboard types.
namespace PasteboardTypes {
inline constexpr QLatin1String fileURLs("text/uri-list");
inline constexpr QLatin1String mozURL("text/x-moz-url");
inline constexpr QLatin1String rtf("text/rtf");
inline constexpr QLatin1String applicationRTF("application/rtf");
inline constexpr QLatin1String png("image/png");
inline constexpr QLatin1String tiff("image/tiff");
inline constexpr QLatin1String plainTextUTF8("text/plain;charset=utf-8");
inline constexpr QLatin1String plainText("text/plain");
// The application's own drag types: one clip identifier, and a JSON array of identifiers.
inline constexpr QLatin1String clipID("application/x-local.ondrel.clip-id");
inline constexpr QLatin1String clipIDs("application/x-local.ondrel.clip-ids");

// "text/uri-list" content: one file URL per line, each line ended by CR LF.
QByteArray uriList(const QStringList &filePaths);
// The canonical upper-case identifier text, as UTF-8 without terminator.
QByteArray clipIDData(const QUuid &id);
// A JSON array of identifier texts without white space, repeats after the first dropped.
QByteArray clipIDsData(const QList<QUuid> &ids);
} // namespace PasteboardTypes

// One representation: a MIME type and its bytes.
struct Representation {
    QString mimeType;
    QByteArray data;

    friend bool operator==(const Representation &, const Representation &) = default;
};

// Everything one clipboard write or drag offers, in order of preference.
struct PasteboardContent {
    QList<Representation> representations;

    void add(QLatin1String mimeType, const QByteArray &data);
    // Plain text under both text types.
    void addText(const QString &text);
    // RTF under both RTF types.
    void addRTF(const QByteArray &rtf);
    // Files as a uri-list; nothing for an empty list.
    void addFiles(const QStringList &filePaths);

    QStringList types() const;
    std::optional<QByteArray> data(QStringView mimeType) const;
    bool isEmpty() const { return representations.isEmpty(); }

    // The content as mime data for the clipboard or a drag.
    std::unique_ptr<QMimeData> mimeData() const;
};

} // namespace ondrel
