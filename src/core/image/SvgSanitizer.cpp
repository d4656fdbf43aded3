#include "SvgSanitizer.h"

#include "ImageDecoding.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ondrel::SvgSanitizer {

namespace {

bool isEmbeddedPicture(QStringView reference)
{
    // The drawing engine decodes an embedded picture by its bytes, whatever its label says, and
    // a drawing inside would be drawn uncleaned: only base64 data whose bytes are a picture
    // format stays. Its data holds nothing but base64 text, so every reader of data: addresses
    // (by its first comma or by its last "base64,") decodes the same bytes. The engine knows
    // "data" and "base64," in lower case only: another spelling would be read as a file name.
    const QStringView r = reference;
    if (!r.startsWith(u"data:image/"))
        return false;
    const qsizetype comma = r.indexOf(u',');
    if (comma < 0 || !r.first(comma).endsWith(u";base64"))
        return false;
    const QStringView data = r.sliced(comma + 1);
    for (const QChar c : data) {
        const char16_t u = c.unicode();
        const bool base64 = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
                            || u == u'/' || u == u'=';
        if (!base64 && u != u' ' && u != u'\t' && u != u'\n' && u != u'\r')
            return false;
    }
    return !ImageDecoding::webFormat(QByteArray::fromBase64(data.toLatin1())).isEmpty();
}

bool isDropped(QStringView localName)
{
    return localName.compare(u"script", Qt::CaseInsensitive) == 0
           || localName.compare(u"foreignObject", Qt::CaseInsensitive) == 0
           || localName.compare(u"handler", Qt::CaseInsensitive) == 0
           || localName.compare(u"listener", Qt::CaseInsensitive) == 0;
}

bool isAnimation(QStringView localName)
{
    return localName == u"set" || localName == u"animate" || localName == u"animateColor"
           || localName == u"animateMotion" || localName == u"animateTransform";
}

// url( … ) with an optionally quoted target, across escapes the CSS reader would undo.
const QRegularExpression &urlPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(url\s*\(\s*(['"]?)(.*?)\1\s*\))"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

bool hasUnsafeUrl(QStringView value)
{
    // A backslash could spell "url" or a target in escapes: not allowed where url( may be.
    if (value.contains(u'\\'))
        return value.contains(u'(');
    const QString text = value.toString();
    auto it = urlPattern().globalMatch(text);
    while (it.hasNext())
        if (!isSafeReference(it.next().capturedView(2)))
            return true;
    // An unclosed url( that the pattern did not match.
    static const QRegularExpression open(QStringLiteral(R"(url\s*\()"), QRegularExpression::CaseInsensitiveOption);
    qsizetype opens = 0;
    auto all = open.globalMatch(text);
    while (all.hasNext()) {
        all.next();
        ++opens;
    }
    qsizetype closed = 0;
    auto matched = urlPattern().globalMatch(text);
    while (matched.hasNext()) {
        matched.next();
        ++closed;
    }
    return opens != closed;
}

QString cleanStyleSheet(const QString &css)
{
    QString out = css;
    out.replace(u'\\', u' ');
    static const QRegularExpression import(QStringLiteral(R"(@import[^;]*;?)"), QRegularExpression::CaseInsensitiveOption);
    // Each rule becomes a space, so that what stood around it cannot join into a new one.
    out.replace(import, QStringLiteral(" "));
    QString result;
    qsizetype last = 0;
    auto it = urlPattern().globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(out).mid(last, m.capturedStart() - last);
        result += isSafeReference(m.capturedView(2)) ? m.captured(0) : QStringLiteral("none");
        last = m.capturedEnd();
    }
    result += QStringView(out).mid(last);
    // Whatever url( is left has no closing bracket: cut it off.
    static const QRegularExpression open(QStringLiteral(R"(url\s*\()"), QRegularExpression::CaseInsensitiveOption);
    qsizetype searchFrom = 0;
    while (true) {
        const QRegularExpressionMatch m = open.match(result, searchFrom);
        if (!m.hasMatch())
            break;
        const qsizetype close = result.indexOf(u')', m.capturedEnd());
        if (close < 0) {
            result.truncate(m.capturedStart());
            break;
        }
        const QStringView target = QStringView(result).mid(m.capturedEnd(), close - m.capturedEnd()).trimmed();
        QStringView unquoted = target;
        if (unquoted.size() >= 2 && (unquoted.front() == u'"' || unquoted.front() == u'\''))
            unquoted = unquoted.mid(1, unquoted.size() - 2);
        if (isSafeReference(unquoted)) {
            searchFrom = close + 1;
        } else {
            result.replace(m.capturedStart(), close + 1 - m.capturedStart(), QStringLiteral("none"));
            searchFrom = m.capturedStart() + 4;
        }
    }
    return result;
}

bool isReference(const QXmlStreamAttribute &attribute)
{
    return attribute.name().compare(u"href", Qt::CaseInsensitive) == 0;
}

} // namespace

bool isSafeReference(QStringView reference)
{
    const QStringView r = reference.trimmed();
    if (r.startsWith(u'#'))
        return r.size() > 1 && !r.contains(u'(') && !r.contains(u'/');
    return isEmbeddedPicture(r);
}

QString sanitize(const QString &markup)
{
    QString out;
    out.reserve(markup.size());
    QXmlStreamReader reader(markup);
    QXmlStreamWriter writer(&out);
    int skipping = 0; // depth inside a dropped element
    int depth = 0;      // of the elements written
    int styleDepth = 0; // of the outermost style element around, 0 outside one
    // A style sheet's text is cleaned as the engine will read it: all of it between two element
    // tags in one piece, whatever comments, sections or dropped elements came between.
    QString styleText;
    const auto flushStyle = [&] {
        if (const QString clean = cleanStyleSheet(styleText); !clean.isEmpty())
            writer.writeCharacters(clean);
        styleText.clear();
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.hasError())
            break;
        if (skipping > 0) {
            if (token == QXmlStreamReader::StartElement)
                ++skipping;
            else if (token == QXmlStreamReader::EndElement)
                --skipping;
            continue;
        }
        switch (token) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.name();
            if (isDropped(name)) {
                skipping = 1;
                break;
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            if (isAnimation(name)) {
                const QStringView target = attributes.value(QStringLiteral("attributeName"));
                if (target.contains(u"href", Qt::CaseInsensitive) || target.startsWith(u"on", Qt::CaseInsensitive)
                    || target.compare(u"style", Qt::CaseInsensitive) == 0) {
                    skipping = 1;
                    break;
                }
            }
            flushStyle();
            ++depth;
            if (styleDepth == 0 && name == u"style")
                styleDepth = depth;
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration &ns : reader.namespaceDeclarations()) {
                if (ns.prefix().isEmpty())
                    writer.writeAttribute(QStringLiteral("xmlns"), ns.namespaceUri().toString());
                else
                    writer.writeAttribute(QStringLiteral("xmlns:") + ns.prefix().toString(), ns.namespaceUri().toString());
            }
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QStringView local = attribute.name();
                if (local.startsWith(u"on", Qt::CaseInsensitive))
                    continue;
                if (local == u"base" && attribute.prefix() == u"xml")
                    continue;
                // A picture element loads whatever its reference names as a file, "#id" too.
                if (isReference(attribute)
                    && (name == u"image" ? !isEmbeddedPicture(attribute.value()) : !isSafeReference(attribute.value())))
                    continue;
                QString value = attribute.value().toString();
                if (local.compare(u"style", Qt::CaseInsensitive) == 0) {
                    value = cleanStyleSheet(value);
                } else if (value.contains(u"url", Qt::CaseInsensitive) && hasUnsafeUrl(value)) {
                    continue;
                }
                writer.writeAttribute(attribute.qualifiedName().toString(), value);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            flushStyle();
            if (depth == styleDepth)
                styleDepth = 0;
            --depth;
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (styleDepth > 0)
                styleText += reader.text();
            else
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the reader could not expand (undeclared or external): nothing.
            break;
        default:
            // The declaration, DTD, comments and processing instructions are not carried over.
            break;
        }
    }
    flushStyle();
    writer.writeEndDocument();
    return out;
}

} // namespace ondrel::SvgSanitizer
