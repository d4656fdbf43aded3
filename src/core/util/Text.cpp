/*
 * Measures, cuts, splits and matches text, counting graphemes where length matters to a reader.
 * The grapheme functions first try isSimple(), which lets them work on code units directly, and
 * otherwise walk the boundaries with Qt's finder. The pattern helpers build regular expressions
 * with Unicode properties switched on.
 */
#include "Text.h"

#include <QTextBoundaryFinder>

namespace ondrel::text {

namespace {
// Fast path: plain ASCII without CR is one grapheme per code unit.
bool isSimple(QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // A carriage return is excluded because CR LF is a single grapheme of two code units.
        if (u >= 0x80 || u == u'\r')
            return false;
    }
    return true;
}
} // namespace

qsizetype graphemeCount(QStringView s)
{
    if (isSimple(s))
        return s.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.data(), s.size());
    qsizetype count = 0;
    finder.toStart();
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

namespace {
// Code-unit offset just past the n-th grapheme, or -1 when s has n or fewer graphemes.
qsizetype offsetAfter(QStringView s, qsizetype n)
{
    if (n <= 0)
        return s.isEmpty() ? -1 : 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.data(), s.size());
    finder.toStart();
    qsizetype count = 0;
    qsizetype pos = 0;
    while ((pos = finder.toNextBoundary()) != -1) {
        // A boundary at the very end means nothing follows the n-th grapheme, so "abc" gives 2 for
        // n = 2 but -1 for n = 3.
        if (++count == n)
            return pos < s.size() ? pos : -1;
    }
    return -1;
}
} // namespace

QString leftGraphemes(QStringView s, qsizetype n)
{
    if (n <= 0)
        return {};
    if (isSimple(s))
        return s.left(n).toString();
    const qsizetype end = offsetAfter(s, n);
    // A negative offset means the text has no more than n graphemes and is returned whole.
    return end < 0 ? s.toString() : s.left(end).toString();
}

bool longerThan(QStringView s, qsizetype n)
{
    if (s.size() <= n)
        return false; // never more graphemes than code units
    if (isSimple(s))
        return true;
    // Stops at the n-th grapheme instead of counting the whole text.
    return offsetAfter(s, n) >= 0;
}

QStringList splitLines(QStringView s, bool dropEmpty)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A line feed right after a carriage return does not split: "a\r\nb\nc" gives "a\r\nb" and
        // "c".
        if (s[i] == u'\n' && !(i > 0 && s[i - 1] == u'\r')) {
            const QStringView piece = s.mid(start, i - start);
            if (!(dropEmpty && piece.isEmpty()))
                out.append(piece.toString());
            start = i + 1;
        }
    }
    // The rest after the last break is a line too: "a\n" gives "a" and an empty line, and empty
    // input gives one empty line, unless dropEmpty is set.
    const QStringView last = s.mid(start);
    if (!(dropEmpty && last.isEmpty()))
        out.append(last.toString());
    return out;
}

QString trimmed(QStringView s)
{
    return s.trimmed().toString();
}

QRegularExpression unicodeRegex(const QString &pattern, QRegularExpression::PatternOptions extra)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
}

QRegularExpression wholeTextRegex(const QString &pattern, QRegularExpression::PatternOptions extra)
{
    // The outer anchors go first because anchoredPattern() wraps the body in a group with its own.
    // Thus "^a|b$" accepts exactly "a" or "b", not any text starting with a.
    QString body = pattern;
    if (body.startsWith(u'^'))
        body.remove(0, 1);
    // An escaped dollar sign is a literal character and must stay.
    if (body.endsWith(u'$') && !body.endsWith(QLatin1String("\\$")))
        body.chop(1);
    return unicodeRegex(QRegularExpression::anchoredPattern(body), extra);
}

bool matches(const QRegularExpression &re, QStringView s)
{
    // Finds a match anywhere in the text; for the whole text, pass an expression from
    // wholeTextRegex().
    return re.match(s).hasMatch();
}

bool containsCaseInsensitive(QStringView haystack, QStringView needle)
{
    if (needle.isEmpty())
        return true;
    // Case folding covers the locale-insensitive cases; full locale tailoring (Turkish dotless i)
    // is not worth a collator per comparison here.
    return haystack.contains(needle, Qt::CaseInsensitive);
}

qsizetype utf8Length(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80)
            n += 1;
        else if (u < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            // A surrogate pair is one character of 4 bytes, so its second half is skipped. An
            // unpaired surrogate falls through to 3.
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

} // namespace ondrel::text
