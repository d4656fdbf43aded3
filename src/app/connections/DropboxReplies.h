#pragma once

#include "json/JsonWriter.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <simdjson.h>

#include <memory>
#include <optional>

namespace ondrel {

// A reply body that parsed as one JSON object (strict: valid UTF-8, RFC 8259).
class JsonObjectReply {
public:
    // None when the bytes are not JSON or their top level is not an object.
    static std::optional<JsonObjectReply> parse(const QByteArray &bytes);

    simdjson::dom::object object() const { return m_object; }
    // The member, or none when absent (a null member is present).
    std::optional<simdjson::dom::element> member(std::string_view key) const;
    // The member when it is a string; none when absent or of another type.
    std::optional<QString> string(std::string_view key) const;

private:
    JsonObjectReply() = default;
    std::shared_ptr<simdjson::dom::parser> m_parser;
    simdjson::dom::object m_object;
};

// The pure rules for what Dropbox sends and is sent.
namespace dropboxreplies {

// The link of a link object when every rule passes: "url" a text of at most 4,096 UTF-8 bytes
// with no white space or line break, https, no user or password, no port but 443, a host on
// Dropbox's web domain; ".tag", when a text, "file"; "path_lower", when a text, the shared
// path in any case; "expires", when present, a future ISO 8601 date-time text. The URL is
// returned as Dropbox gave it.
std::optional<QUrl> linkURL(simdjson::dom::object link, QStringView sharedPath);

// The "path_lower" of an upload reply when it names the expected path (any case) and its
// "size" is a JSON number equal to the uploaded byte count.
std::optional<QString> uploadedPath(simdjson::dom::object reply, QStringView expectedPath, qint64 byteCount);

// Compact JSON of the object in pure 7-bit ASCII: every UTF-16 unit of 0x7F or above becomes
// \uXXXX (lowercase hex), each half of a surrogate pair on its own. Throws EncodingError when
// the object cannot be written.
QByteArray headerJSON(const json::JsonValue &object);

} // namespace dropboxreplies

} // namespace ondrel
