/*
 * Judges clip content by rules on strings alone: what kind a text is, whether it is a valid
 * trigger, whether an application identity can carry a reminder, and what upload path a file gets.
 * classify trims the text and asks a chain of small predicates, and the first one that accepts
 * decides the kind. The regular expressions are function-local statics, built on the first call
 * and reused afterwards. Case changes go through ICU, which works directly on the string's UTF-16
 * buffer.
 */
#include "ClipLogic.h"

#include "Patterns.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QUrl>

#include <unicode/ustring.h>

namespace ondrel::ClipLogic {

bool validTrigger(QStringView text)
{
    static const QRegularExpression re = patterns::prepared(text::wholeTextRegex(QStringLiteral("^;[A-Za-z0-9_]{1,48}$")));
    return text::matches(re, text);
}

namespace {

// Only 3, 6 or 8 hex digits count, so #fff and #11223344 pass while the four-digit #ffff does not.
bool isColorText(QStringView t)
{
    static const QRegularExpression re = patterns::prepared(text::wholeTextRegex(QStringLiteral("^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$")));
    return text::matches(re, t);
}

// An XML declaration alone is not enough, since <svg must also occur in the text. The prefix tests
// look at position 0 and respect case, so the caller has to trim first.
bool isSvgText(QStringView t)
{
    if (t.startsWith(u"<svg"))
        return true;
    return t.startsWith(u"<?xml") && t.contains(u"<svg");
}

bool isWebLink(QStringView t)
{
    if (t.contains(u'\n') || t.contains(u' '))
        return false;
    // StrictMode makes QUrl reject malformed input, which its default tolerant mode would try to
    // repair.
    const QUrl url(t.toString(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return !url.host().isEmpty();
}

bool looksLikeCode(QStringView t)
{
    // Lines end at LF, CR, CR LF, VT, FF, NEL, LS and PS, as in the multi-line mode of the
    // expression dialect these rules are written in.
    static const QRegularExpression re = patterns::prepared(text::unicodeRegex(
        QStringLiteral("(*ANY)(?m)(^(import |func |const |let |class |def |SELECT |#!)|[{}];?$|=>)")));
    // One hit anywhere is enough. The keywords include their trailing space, so a line starting
    // with "letter" does not count as "let ".
    return text::matches(re, t);
}

enum class CaseMapping { upper, lower, title };

QString mapCase(const QString &text, CaseMapping mapping)
{
    if (text.isEmpty())
        return text;
    const auto *src = reinterpret_cast<const UChar *>(text.utf16());
    const auto srcLength = int32_t(text.size());
    auto run = [&](UChar *dest, int32_t capacity, UErrorCode *status) -> int32_t {
        switch (mapping) {
        case CaseMapping::upper:
            return u_strToUpper(dest, capacity, src, srcLength, "", status);
        case CaseMapping::lower:
            return u_strToLower(dest, capacity, src, srcLength, "", status);
        case CaseMapping::title:
            return u_strToTitle(dest, capacity, src, srcLength, nullptr, "", status);
        }
        return 0;
    };
    // Full case mapping can make the text longer (ß becomes SS); a second pass gets the size.
    QString out(text.size() + 16, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = run(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &status);
    // On overflow ICU still returns the full length needed, so the retry has enough room: 20 ß
    // need 40 units but the first buffer holds 36. The status must be reset because ICU functions
    // do nothing when entered with a failure status.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = run(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &status);
    }
    // An exactly filled buffer only sets a "not terminated" warning, which U_FAILURE does not
    // count as an error.
    if (U_FAILURE(status))
        return text;
    out.truncate(length);
    return out;
}

} // namespace

// Order matters where tests overlap: an SVG with a style block whose lines end in braces would
// also pass as code. Blank text fails each test and ends as plain text.
ClipKind classify(QStringView text)
{
    const QStringView t = text.trimmed();
    if (isColorText(t))
        return ClipKind::color;
    if (isSvgText(t))
        return ClipKind::svg;
    if (isWebLink(t))
        return ClipKind::link;
    if (looksLikeCode(t))
        return ClipKind::code;
    return ClipKind::text;
}

QString transform(const QString &text, QStringView mode)
{
    if (mode == u"Uppercase")
        return mapCase(text, CaseMapping::upper);
    if (mode == u"Lowercase")
        return mapCase(text, CaseMapping::lower);
    if (mode == u"Title case")
        return mapCase(text, CaseMapping::title);
    return text;
}

bool supportsSourceReminder(QStringView bundleID, SourceIdentity identity)
{
    static const QStringView excluded[] = {
        u"local.ondrel.app",
        u"local.vantorel.app",
        u"local.ondrel.screenshot", // the screenshot overlay, standing in for the system tool
        u"com.apple.screencapture",
        u"unknown",
    };
    if (bundleID.isEmpty())
        return false;
    // These refusals come before the identity check, so being an installed desktop entry does not
    // override them.
    for (QStringView id : excluded) {
        if (bundleID == id)
            return false;
    }
    if (bundleID.startsWith(u"demo."))
        return false;
    return identity == SourceIdentity::desktopEntry || bundleID.contains(u'.');
}

QString sharingPath(const QUuid &clipID, QStringView fileName)
{
    // The last component of the name read as a path; trailing slashes do not count.
    QStringView name = fileName;
    // Stopping at one character leaves "/" for a name made of slashes only; it skips the split
    // below and becomes "_".
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    if (name.size() > 1) {
        const qsizetype slash = name.lastIndexOf(u'/');
        if (slash >= 0)
            name = name.mid(slash + 1);
    }

    // Counts characters of the cleaned name, which are all ASCII, so the limit holds in bytes too.
    constexpr qsizetype maxLength = 150;
    QString cleaned;
    cleaned.reserve(std::min(name.size(), maxLength));
    for (qsizetype i = 0; i < name.size() && cleaned.size() < maxLength; ++i) {
        const char16_t c = name[i].unicode();
        // A surrogate pair is one scalar above 127: it gives one "_" like any other.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode()))
            ++i;
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                          || c == u'.' || c == u'_' || c == u'-';
        cleaned += keep ? QChar(c) : QChar(u'_');
    }
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("Clip");
    return QStringLiteral("/Ondrel/") + uuidText(clipID) + u'-' + cleaned;
}

} // namespace ondrel::ClipLogic
