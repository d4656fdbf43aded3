#pragma once

#include "pasteboard/PasteboardReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

class QMimeData;

namespace ondrel {

// What the drop targets of the library window and the quick panel accept, and the decoding of
// the dropped file URLs and RTF. Pure functions; any thread.
namespace DropPayload {

// Most items one drop may hold.
inline constexpr qsizetype kMaxItems = 200;
// Longest dropped URL, as bytes or as UTF-8 text.
inline constexpr qsizetype kMaxUrlBytes = 16'384;
// Longest uri-list taken from a drop or read from the clipboard: kMaxItems URLs of the longest
// accepted length. A longer list counts as too many items and is not split.
inline constexpr qsizetype kMaxFileListBytes = kMaxItems * kMaxUrlBytes;
// Longest dropped plain text (UTF-8 bytes), RTF, and plain text read from the RTF: the limits
// the clipboard is read with.
inline constexpr qsizetype kMaxTextBytes = PasteboardReader::kMaxTextBytes;
inline constexpr qsizetype kMaxRtfBytes = PasteboardReader::kMaxRtfBytes;

// Source attribution of dropped items: files come from the file manager, everything else from
// "Drop".
inline constexpr QLatin1StringView kFileSource{"Files"};
inline constexpr QLatin1StringView kFileSourceBundleID{"org.freedesktop.FileManager1"};
inline constexpr QLatin1StringView kDropSource{"Drop"};
inline constexpr QLatin1StringView kDropSourceBundleID{"local.ondrel.app"};

// The accepted MIME types, in the order they are tried: file URLs, PNG, TIFF, RTF, plain text.
QStringList acceptedTypes();
// The private types our own clip drags carry; data carrying either is never imported.
QStringList ownDragTypes();

// Whether a drag may be dropped: it offers an accepted type and none of our own drag types.
bool accepts(const QMimeData &data);

// One item of a drop and the import it goes to.
struct Item {
    enum class Kind { file, png, tiff, rtf, text };
    Kind kind;
    // file: one line of the uri-list (decode with fileUrl); png, tiff, rtf: the data as
    // dropped; text: the plain text bytes (decode with text()).
    QByteArray data;

    friend bool operator==(const Item &, const Item &) = default;
};

struct Items {
    QList<Item> items;
    // More than kMaxItems items: nothing is imported.
    bool tooMany = false;
};

// Splits dropped data into items, first rule that matches: our own drag types give nothing; a
// uri-list naming at least one file URL gives one file item per entry (a list longer than
// kMaxFileListBytes is too many items, unsplit); else PNG, else TIFF, else RTF (text/rtf, then
// application/rtf), else plain text (UTF-8 first) gives one item.
Items items(const QMimeData &data);

// The most bytes an item of this kind may hold: the limits the clipboard is read with (a URL,
// image data, RTF, plain text).
qsizetype maxBytes(Item::Kind kind);
// Whether the item holds more than its kind's limit: such an item is refused unread.
bool tooLarge(const Item &item);

// A dropped item (a QUrl, URL bytes or a URL string) to a local file URL, with its host
// removed so that toLocalFile() gives the path. Bytes and strings longer than kMaxUrlBytes,
// other types, and anything that is not a file URL with an empty host or "localhost" and an
// absolute path give nothing.
std::optional<QUrl> fileUrl(const QVariant &item);

// The plain text of dropped RTF: nothing when the bytes are empty, longer than kMaxRtfBytes
// or not readable as RTF, or when the text has more than kMaxTextBytes UTF-8 bytes.
std::optional<QString> richText(const QByteArray &rtf);

// Dropped plain text bytes as text: nothing when they are more than kMaxTextBytes (measured
// before anything is decoded) or not valid UTF-8.
std::optional<QString> text(const QByteArray &utf8);

} // namespace DropPayload

} // namespace ondrel
