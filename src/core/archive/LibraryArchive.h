#pragma once

#include "model/Models.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace ondrel {

// The content of a backup file: the library and the bytes of every attachment it refers to,
// keyed by the stored attachment path ("Assets/<folder>/<name>").
//
// JSON form: {"version":1,"library":{...the library file's form...},"assets":{"<path>":"<Base64>",...}}
// All three keys are required on reading; other keys are ignored.
struct LibraryArchive {
    qint64 version = 1;
    LibrarySnapshot library;
    QMap<QString, QByteArray> assets;

    LibraryArchive() = default;
    LibraryArchive(LibrarySnapshot library_, QMap<QString, QByteArray> assets_)
        : library(std::move(library_)), assets(std::move(assets_))
    {
    }

    // Throws EncodingError when the library holds a non-finite number.
    QByteArray encode() const;
    // Throws DecodingError when the text is not a valid archive (a missing key, a value of the
    // wrong type, invalid Base64, a library the library reader rejects).
    static LibraryArchive decode(const QByteArray &json);
};

} // namespace ondrel
