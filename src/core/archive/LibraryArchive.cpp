/*
 * Converts a LibraryArchive to its JSON text and back. encode() appends the pieces to one buffer
 * by hand, with the Base64 of the attachments written directly into it, so large attachments need
 * no intermediate strings. decode() parses the text with simdjson, hands the library part to the
 * shared library reader and copies each attachment out. It checks form, not meaning: version,
 * limits and path rules are left to ArchivePreparation::validate().
 */
#include "LibraryArchive.h"

#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "model/LibraryCoding.h"
#include "util/Errors.h"

#include <openssl/evp.h>
#include <simdjson.h>

namespace ondrel {

namespace {

// Standard padded Base64 written straight into the output, in pieces that fit an int.
void appendBase64(QByteArray &out, const QByteArray &data)
{
    // The piece must be a multiple of 3, so that padding can appear at the very end alone. A full
    // piece of 3,145,728 bytes gives 4,194,304 characters.
    constexpr qsizetype piece = 3 * (1 << 20);
    for (qsizetype at = 0; at < data.size(); at += piece) {
        const qsizetype n = std::min(piece, data.size() - at);
        const qsizetype start = out.size();
        // Each started group of 3 bytes gives 4 characters: for 4 bytes, (4 + 2) / 3 is 2, so 8
        // characters.
        const qsizetype encoded = (n + 2) / 3 * 4;
        out.resize(start + encoded + 1); // the encoder adds a NUL
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data() + start),
                        reinterpret_cast<const unsigned char *>(data.constData() + at), int(n));
        // Cuts off the NUL, so the next piece or the closing quote follows directly.
        out.resize(start + encoded);
    }
}

} // namespace

QByteArray LibraryArchive::encode() const
{
    const QByteArray lib = coding::encodeLibrary(library);
    // Used for the reservation alone. A UTF-16 unit takes at most 3 bytes in UTF-8, and 8 covers
    // the quotes, colon and comma; if escapes make a key longer, the buffer simply grows.
    qsizetype estimate = lib.size() + 64;
    for (auto it = assets.cbegin(); it != assets.cend(); ++it)
        estimate += it.key().size() * 3 + 8 + (it.value().size() + 2) / 3 * 4;

    QByteArray out;
    out.reserve(estimate);
    out.append("{\"version\":");
    json::JsonWriter::appendInt(out, version);
    out.append(",\"library\":");
    out.append(lib);
    out.append(",\"assets\":{");
    bool first = true;
    for (auto it = assets.cbegin(); it != assets.cend(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        json::JsonWriter::appendString(out, QStringView(it.key()));
        out.append(":\"");
        appendBase64(out, it.value());
        out.append('"');
    }
    out.append("}}");
    return out;
}

LibraryArchive LibraryArchive::decode(const QByteArray &text)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // The last argument lets simdjson copy the text into a buffer with the padding it needs, which
    // a QByteArray does not promise. The elements point into the parser, so it must outlive all
    // reading below.
    const auto err = parser.parse(text.constData(), size_t(text.size()), true).get(root);
    if (err != simdjson::SUCCESS)
        throw DecodingError(QStringLiteral("The data isn’t valid JSON (%1).")
                                .arg(QString::fromUtf8(simdjson::error_message(err))));

    const json::ObjectReader top = json::ValueReader(root, QString()).toObject();
    LibraryArchive archive;
    archive.version = top.required("version").toInt64();
    const json::ValueReader libraryValue = top.required("library");
    const json::ValueReader assetsValue = top.required("assets");
    archive.library = coding::readLibrary(libraryValue.toObject());

    simdjson::dom::object assetsObject;
    simdjson::dom::element assetsElement;
    if (root["assets"].get(assetsElement) != simdjson::SUCCESS || assetsElement.get_object().get(assetsObject) != simdjson::SUCCESS)
        assetsValue.fail(QStringLiteral("expected an object"));
    for (const auto field : assetsObject) {
        const QString key = QString::fromUtf8(field.key.data(), qsizetype(field.key.size()));
        // If a path occurs twice, insert() replaces the value and the later one stays.
        archive.assets.insert(key, json::ValueReader(field.value, QStringLiteral("assets"), field.key).toBase64Bytes());
    }
    return archive;
}

} // namespace ondrel
