#pragma once

#include <QByteArrayView>
#include <QString>

namespace ondrel {

// Reads the plain text of an RTF document.
//
// Paragraph and line breaks become "\n", tabs "\t"; Unicode escapes (\uN with the \ucN
// fallback skip) and hexadecimal bytes (\'hh, decoded in the document's code page, Windows-1252
// unless \ansicpgN, \mac, \pc or \pca or the current font's \fcharset says otherwise) become
// their characters. Font, colour and style tables, document information, pictures, objects,
// field instructions and every {\*...} destination are skipped; a field contributes only the
// text of its result. Nothing is resolved or loaded: fields, objects, pictures and external
// references are never followed.
//
// The input size and the group nesting depth are bounded; a document past either bound, one
// that is not RTF, or one that ends early throws DecodingError with a sentence saying why.
class RtfReader {
public:
    struct Limits {
        qsizetype maxBytes = 5'000'000;
        int maxDepth = 128;
    };

    static QString plainText(QByteArrayView rtf);
    static QString plainText(QByteArrayView rtf, const Limits &limits);
};

} // namespace ondrel
