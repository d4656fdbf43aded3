#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace ondrel::text {

// Lengths are user-perceived characters (extended grapheme clusters). A CR LF pair is one
// character, and that character is not a line feed.
qsizetype graphemeCount(QStringView s);
// The first n user-perceived characters of s (all of s when it is shorter).
QString leftGraphemes(QStringView s, qsizetype n);
// True when s has more than n user-perceived characters, without counting all of a long text.
bool longerThan(QStringView s, qsizetype n);

// Splits at line feeds that are not part of a CR LF pair.
QStringList splitLines(QStringView s, bool dropEmpty);

// Trims Unicode white space and line breaks at both ends.
QString trimmed(QStringView s);

// A pattern compiled with Unicode properties, so \b, \s, \d and \w follow Unicode.
QRegularExpression unicodeRegex(const QString &pattern,
                                QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption);
// A whole-text pattern ("^...$" in the rules) compiled as \A(?:...)\z, so a trailing line
// feed does not pass. Build it once (a static) and test with matches().
QRegularExpression wholeTextRegex(const QString &pattern,
                                  QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption);
// True when the expression matches in s (for a wholeTextRegex: when all of s matches).
bool matches(const QRegularExpression &re, QStringView s);

// Locale-aware, case-insensitive containment (the user's current locale).
bool containsCaseInsensitive(QStringView haystack, QStringView needle);

// Counting UTF-8 bytes without converting.
qsizetype utf8Length(QStringView s);

} // namespace ondrel::text
