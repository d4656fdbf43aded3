#pragma once

#include "pasteboard/PasteboardTypes.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ondrel {

// One representation: a MIME type and its bytes.
struct Representation {
    QString mimeType;
    QByteArray data;

    friend bool operator==(const Representation &, const Representation &) = default;
};

// Everything one clipboard write or drag offers, in order of preference.
struct PasteboardOffer {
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
