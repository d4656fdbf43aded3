// The sensitive-text guard: text that looks like a secret is never saved while the guard is on.

#include "ClipLogic.h"

#include "Patterns.h"
#include "util/Text.h"

namespace ondrel::ClipLogic {

namespace {

// White space as the rules' expression dialect defines \s: tab, line feed, form feed, carriage
// return and the Unicode separators.
#define ONDREL_SPACE "[\\t\\n\\f\\r\\p{Z}]"
#define ONDREL_NON_SPACE "[^\\t\\n\\f\\r\\p{Z}]"

// The begin line of a PEM block whose label ends in PRIVATE KEY: plain, RSA, EC, DSA,
// OpenSSH and encrypted keys. Label words are printable ASCII other than hyphen, joined by
// single spaces or hyphens.
const QRegularExpression &privateKeyHeader()
{
    static const QRegularExpression re = patterns::prepared(text::unicodeRegex(
        QStringLiteral("-----BEGIN (?:[!-,.-~]+(?:[- ][!-,.-~]+)* )?PRIVATE KEY-----")));
    return re;
}

// A password, secret, API key or access token assigned a value, in any letter case.
const QRegularExpression &secretAssignment()
{
    static const QRegularExpression re = patterns::prepared(text::unicodeRegex(
        QStringLiteral("(?:password|passwd|api[_-]?key|secret|access[_-]?token)" ONDREL_SPACE "*[:=]" ONDREL_SPACE
                       "*" ONDREL_NON_SPACE),
        QRegularExpression::CaseInsensitiveOption));
    return re;
}

// Vendor API tokens: AI service secret keys (sk-), code-hosting personal access and OAuth
// tokens (ghp_, gho_), team-chat bot and user tokens (xoxb-, xoxp-).
const QRegularExpression &serviceToken()
{
    static const QRegularExpression re = patterns::prepared(text::unicodeRegex(QStringLiteral("\\b(?:sk|ghp|gho|xoxb|xoxp)[_-][A-Za-z0-9_-]{16,}\\b")));
    return re;
}

const QRegularExpression &oneTimeCode()
{
    static const QRegularExpression re = patterns::prepared(text::wholeTextRegex(QStringLiteral("^\\d{6}$")));
    return re;
}

const QRegularExpression &cardNumberCandidate()
{
    static const QRegularExpression re = patterns::prepared(text::unicodeRegex(QStringLiteral("\\b(?:[0-9][ -]?){12,18}[0-9]\\b")));
    return re;
}

#undef ONDREL_SPACE
#undef ONDREL_NON_SPACE

// Whether the digits (13 to 19 of them, not all the same) pass the Luhn check.
bool plausibleCardNumber(QStringView candidate)
{
    int digits[32];
    int count = 0;
    for (QChar c : candidate) {
        if (c >= u'0' && c <= u'9') {
            if (count == 32)
                return false;
            digits[count++] = c.unicode() - u'0';
        }
    }
    if (count < 13 || count > 19)
        return false;
    bool varied = false;
    for (int i = 1; i < count && !varied; ++i)
        varied = digits[i] != digits[0];
    if (!varied)
        return false;
    int sum = 0;
    for (int i = count - 1, position = 0; i >= 0; --i, ++position) {
        int d = digits[i];
        if (position % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return sum % 10 == 0;
}

} // namespace

bool sensitive(QStringView text)
{
    if (text::matches(privateKeyHeader(), text) || text::matches(secretAssignment(), text)
        || text::matches(serviceToken(), text) || text::matches(oneTimeCode(), text))
        return true;
    QRegularExpressionMatchIterator it = cardNumberCandidate().globalMatch(text);
    while (it.hasNext()) {
        if (plausibleCardNumber(it.next().capturedView()))
            return true;
    }
    return false;
}

} // namespace ondrel::ClipLogic
