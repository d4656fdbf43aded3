/*
 * Turns RTF bytes into plain text in a single forward pass. Each call to plainText builds a
 * Parser, whose run checks size and signature before parse walks the bytes, pushing a GroupState
 * at an opening brace and popping it at the closing one. Control words and symbols go through
 * controlSymbolOrWord and ordinary characters through literal, and both append to one output
 * string. Bytes in a legacy code page wait in m_bytes until flushBytes decodes them, so emitText
 * flushes first to keep the text in order. Surrogates are checked last, on the joined text,
 * because a pair can span two escapes.
 */
#include "RtfReader.h"

#include "util/Errors.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ondrel {

namespace {

[[noreturn]] void fail(const char *sentence) { throw DecodingError(QString::fromUtf8(sentence)); }

// Destinations whose content is never part of the text.
bool isSkippedDestination(std::string_view word)
{
    // Names are matched exactly, including case. "fldrslt" is absent, which is how a field's
    // result text gets through while its "fldinst" is dropped. The content of an unlisted
    // destination without \* is kept as text.
    static constexpr std::string_view skipped[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "fldinst",
        "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator", "xmlnstbl",
        "themedata", "colorschememapping", "datastore", "latentstyles", "filetbl", "header",
        "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
        "annotation", "atnid", "atnauthor", "bkmkstart", "bkmkend", "pntext", "pntxta",
        "pntxtb", "listtext", "shppict", "nonshppict", "private", "userprops", "docvar",
        "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "xe", "tc", "txe", "rxe",
        "pgdsctbl", "protusertbl", "expandedcolortbl", "mmathPr", "template", "result",
    };
    for (auto s : skipped) {
        if (s == word)
            return true;
    }
    return false;
}

// Zero means that the charset names no page of its own; currentCodePage then uses the document's
// page. Example: 204 gives 1251, which decoderName turns into "windows-1251".
int codePageForCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0; // the document's code page
    }
}

// Never returns null: a page number outside the list, whatever the document claims, is read as
// windows-1252.
const char *decoderName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    case 65001: return "UTF-8";
    default: return "windows-1252";
    }
}

// Tells whether a byte opens a two-byte character, whose second byte may be plain ASCII. UTF-8
// needs no case here: its continuation bytes are all 0x80 or above and reach addByte anyway.
bool isLeadByte(int codePage, unsigned char b)
{
    switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

// The settings that end with their group. A nested group starts with a copy of its parent's, so
// skipping a destination also skips everything inside it. A font of -1 means the document's
// default font.
struct GroupState {
    bool skip = false;
    bool fontTable = false;
    int uc = 1;
    int font = -1;
};

// Good for one run only: position, stack and output are not reset. The input is a view, so the
// caller's bytes must outlive the parser.
class Parser {
public:
    Parser(QByteArrayView in, const RtfReader::Limits &limits) : m_in(in), m_limits(limits) {}

    QString run()
    {
        if (m_in.size() > m_limits.maxBytes)
            fail("The rich text is too large.");
        qsizetype start = 0;
        while (start < m_in.size() && isSpace(m_in[start]))
            ++start;
        // The signature also guarantees that the first byte parse sees is an opening brace, so a
        // group is open before any text or control word needs state().
        if (!m_in.sliced(start).startsWith("{\\rtf"))
            fail("The rich text is not an RTF document.");
        m_pos = start;
        parse();
        flushBytes();
        return sanitized();
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    GroupState &state() { return m_stack.back(); }

    void parse()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                // Checked before the push, so the stack never holds more than maxDepth groups;
                // with the default of 128, the 129th nested brace fails.
                if (int(m_stack.size()) >= m_limits.maxDepth)
                    fail("The rich text is nested too deeply.");
                // The conditional yields a copy of the parent's state, so the vector may
                // reallocate while growing without leaving a dangling reference.
                m_stack.push_back(m_stack.empty() ? GroupState{} : state());
                m_skipCount = 0;
                m_groupStart = true;
                continue;
            }
            if (c == '}') {
                ++m_pos;
                if (m_stack.empty())
                    fail("The rich text has an unmatched closing brace.");
                // Also drops the wait for a trail byte, so a lead byte at the end of a group
                // cannot pair with a character after the brace.
                flushBytes();
                m_stack.pop_back();
                m_skipCount = 0;
                m_groupStart = false;
                if (m_stack.empty())
                    return; // end of the document; anything after it is ignored
                continue;
            }
            if (m_stack.empty())
                fail("The rich text is not an RTF document.");
            if (c == '\\') {
                controlSymbolOrWord();
                // Cleared only after the call, because controlSymbol must still see whether \*
                // stands first in its group.
                m_groupStart = false;
                continue;
            }
            ++m_pos;
            // Raw line breaks only wrap the source. They do not count as fallback characters, and
            // \* is still recognised after one.
            if (c == '\r' || c == '\n')
                continue;
            m_groupStart = false;
            literal(static_cast<unsigned char>(c));
        }
        if (!m_stack.empty())
            fail("The rich text ends too early.");
    }

    // Counts one character against the \uN fallback; true when it must be dropped.
    bool consumeSkip()
    {
        if (m_skipCount > 0) {
            --m_skipCount;
            return true;
        }
        return false;
    }

    void literal(unsigned char c)
    {
        if (consumeSkip())
            return;
        if (state().skip)
            return;
        // After a lead byte even an ASCII character belongs to the pair. In Shift_JIS, \'83
        // followed by a literal A is the bytes 0x83 0x41, one katakana letter.
        if (c >= 0x80 || m_expectTrail) {
            addByte(c);
            return;
        }
        if (c == '\t') {
            emitText(u'\t');
            return;
        }
        if (c < 0x20)
            return;
        emitText(QChar(c));
    }

    void controlSymbolOrWord()
    {
        ++m_pos; // the backslash
        if (m_pos >= m_in.size())
            fail("The rich text ends too early.");
        const char c = m_in[m_pos];
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const qsizetype wordStart = m_pos;
        while (m_pos < m_in.size() && isLetter(m_in[m_pos]) && m_pos - wordStart < 32)
            ++m_pos;
        while (m_pos < m_in.size() && isLetter(m_in[m_pos]))
            ++m_pos; // overlong words are read whole and not recognised
        const std::string_view word(m_in.data() + wordStart, size_t(m_pos - wordStart));
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        // A hyphen is a sign only when a digit follows; otherwise it stays in the input as text
        // after the word.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
            hasParam = true;
            // Accumulation stops once the value reaches ten billion, so it stays below 10^11 and
            // cannot overflow, while the remaining digits are still consumed.
            if (param < 10'000'000'000LL)
                param = param * 10 + (m_in[m_pos] - '0');
            ++m_pos;
        }
        if (negative)
            param = -param;
        // One space is the delimiter of the control word and not text; a second space would be
        // kept.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        controlWord(word, hasParam, param);
    }

    void controlSymbol(char c)
    {
        // Returns before consumeSkip, so \* does not use up a fallback character.
        if (c == '*') {
            if (m_groupStart)
                state().skip = true;
            return;
        }
        if (c == '\'') {
            if (m_pos + 2 > m_in.size())
                fail("The rich text ends too early.");
            const int hi = isHex(m_in[m_pos]) ? hexValue(m_in[m_pos]) : -1;
            const int lo = isHex(m_in[m_pos + 1]) ? hexValue(m_in[m_pos + 1]) : -1;
            // Both digits are consumed even when they are not hexadecimal, and the whole escape
            // counts as one fallback character.
            m_pos += 2;
            if (consumeSkip())
                return;
            if (hi < 0 || lo < 0 || state().skip)
                return;
            addByte(static_cast<unsigned char>(hi * 16 + lo));
            return;
        }
        if (consumeSkip())
            return;
        if (state().skip)
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            emitText(QChar::fromLatin1(c));
            break;
        case '~':
            emitText(QChar(0x00A0));
            break;
        case '_':
            emitText(QChar(0x2011));
            break;
        // A backslash before a line break acts like \par. For CR LF only the CR is handled here;
        // parse ignores the LF, so one break results.
        case '\r':
        case '\n':
            emitText(u'\n');
            break;
        default: // \- optional hyphen, \: index entry, \| formula: no text
            break;
        }
    }

    static bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    static int hexValue(char c)
    {
        if (isDigit(c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return c - 'A' + 10;
    }

    void controlWord(std::string_view word, bool hasParam, qint64 param)
    {
        GroupState &st = state();
        // Must come before every skip check: binary data inside a skipped picture may contain
        // braces and backslashes that would otherwise be parsed as structure.
        if (word == "bin") {
            // Binary data: skipped byte for byte, never interpreted.
            if (param < 0)
                fail("The rich text has a negative binary length.");
            if (param > m_in.size() - m_pos)
                fail("The rich text ends too early.");
            m_pos += param;
            // The word and its data together count as one fallback character.
            consumeSkip();
            return;
        }
        // Handled ahead of isSkippedDestination, which lists the same word but would not set
        // fontTable, and the charsets would be lost.
        if (word == "fonttbl") {
            st.skip = true;
            st.fontTable = true;
            return;
        }
        // Words in the table only fill m_fontCodePages and never change the group's own font.
        // \f1\fcharset204 maps font 1 to page 1251, so a later \f1\'c0 yields U+0410. A \cpg after
        // \fcharset replaces its entry.
        if (st.fontTable) {
            if (word == "f" && hasParam)
                m_tableFont = int(param);
            else if (word == "fcharset" && hasParam && m_tableFont >= 0)
                m_fontCodePages.insert(m_tableFont, codePageForCharset(int(param)));
            else if (word == "cpg" && hasParam && m_tableFont >= 0)
                m_fontCodePages.insert(m_tableFont, int(param));
            return;
        }
        if (isSkippedDestination(word)) {
            st.skip = true;
            return;
        }
        if (word == "u" && hasParam) {
            // An escape that is itself part of a fallback is dropped whole and starts no fallback
            // of its own.
            if (consumeSkip())
                return;
            if (!st.skip) {
                // The number is a signed 16-bit value: -10179 becomes 55357, the high surrogate
                // 0xD83D. Anything still outside 0 to 0xFFFF becomes U+FFFD.
                qint64 v = param;
                if (v < 0 && v >= -32768)
                    v += 65536;
                emitText(v >= 0 && v <= 0xFFFF ? QChar(char16_t(v)) : QChar(QChar::ReplacementCharacter));
            }
            m_skipCount = st.uc;
            return;
        }
        if (word == "uc" && hasParam) {
            st.uc = int(std::clamp<qint64>(param, 0, 16));
            return;
        }
        // Code pages and fonts apply even where no text is emitted.
        if (word == "ansi") {
            m_codePage = 1252;
            return;
        }
        if (word == "mac") {
            m_codePage = 10000;
            return;
        }
        if (word == "pc") {
            m_codePage = 437;
            return;
        }
        if (word == "pca") {
            m_codePage = 850;
            return;
        }
        if (word == "ansicpg" && hasParam) {
            m_codePage = int(param);
            return;
        }
        if (word == "deff" && hasParam) {
            m_defaultFont = int(param);
            return;
        }
        if (word == "f" && hasParam) {
            // A two-byte character may not continue across a font change, so pending bytes are
            // decoded before the switch.
            flushBytes();
            st.font = int(param);
            return;
        }
        if (word == "plain") {
            flushBytes();
            st.font = -1;
            return;
        }
        // The words handled above return before this point and leave the fallback count alone; any
        // other word uses up one character of it.
        if (consumeSkip())
            return;
        if (st.skip)
            return;
        // Words missing here produce nothing. A table row with cells a and b comes out as a, tab,
        // b, tab, line feed.
        static const QHash<QByteArray, QString> texts = {
            {"par", QStringLiteral("\n")},       {"line", QStringLiteral("\n")},
            {"sect", QStringLiteral("\n")},      {"page", QStringLiteral("\n")},
            {"row", QStringLiteral("\n")},       {"tab", QStringLiteral("\t")},
            {"cell", QStringLiteral("\t")},      {"emdash", QString(QChar(0x2014))},
            {"endash", QString(QChar(0x2013))},  {"bullet", QString(QChar(0x2022))},
            {"lquote", QString(QChar(0x2018))},  {"rquote", QString(QChar(0x2019))},
            {"ldblquote", QString(QChar(0x201C))}, {"rdblquote", QString(QChar(0x201D))},
            {"enspace", QString(QChar(0x2002))}, {"emspace", QString(QChar(0x2003))},
            {"qmspace", QString(QChar(0x2005))}, {"zwj", QString(QChar(0x200D))},
            {"zwnj", QString(QChar(0x200C))},    {"zwbo", QString(QChar(0x200B))},
            {"ltrmark", QString(QChar(0x200E))}, {"rtlmark", QString(QChar(0x200F))},
        };
        // The key borrows the word's bytes from the input without copying, which is enough because
        // it lives only for this lookup.
        const auto it = texts.constFind(QByteArray::fromRawData(word.data(), qsizetype(word.size())));
        if (it != texts.constEnd())
            emitText(*it);
    }

    int currentCodePage() const
    {
        // The group's font wins over the default font. The default is looked up only when a byte
        // arrives, so \deff may precede the font table.
        const int font = m_stack.empty() || m_stack.back().font < 0 ? m_defaultFont : m_stack.back().font;
        const int fontPage = m_fontCodePages.value(font, 0);
        return fontPage != 0 ? fontPage : m_codePage;
    }

    void addByte(unsigned char b)
    {
        const int page = currentCodePage();
        // One run holds bytes of a single page; a change of page decodes the earlier run with the
        // page it was collected under.
        if (!m_bytes.isEmpty() && page != m_bytesPage)
            flushBytes();
        m_bytesPage = page;
        m_bytes.append(char(b));
        // A byte taken as a trail is not tested as a lead, even if its value is in the lead range.
        m_expectTrail = !m_expectTrail && isLeadByte(page, b);
    }

    void flushBytes()
    {
        m_expectTrail = false;
        if (m_bytes.isEmpty())
            return;
        auto it = m_decoders.find(m_bytesPage);
        if (it == m_decoders.end()) {
            // Stateless decoding treats each run as complete, so a truncated character cannot leak
            // into the next run through the cached decoder. A name QStringDecoder does not support
            // falls back to Latin-1.
            QStringDecoder decoder(decoderName(m_bytesPage), QStringConverter::Flag::Stateless);
            if (!decoder.isValid())
                decoder = QStringDecoder(QStringConverter::Latin1, QStringConverter::Flag::Stateless);
            it = m_decoders.emplace(m_bytesPage, std::move(decoder)).first;
        }
        m_out += it->second.decode(m_bytes);
        m_bytes.clear();
    }

    void emitText(const QString &s)
    {
        flushBytes();
        m_out += s;
    }
    void emitText(QChar c)
    {
        flushBytes();
        m_out += c;
    }

    // Unpaired surrogates from \uN escapes become U+FFFD.
    QString sanitized()
    {
        for (qsizetype i = 0; i < m_out.size(); ++i) {
            const QChar c = m_out[i];
            if (c.isHighSurrogate() && i + 1 < m_out.size() && m_out[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            if (c.isSurrogate())
                m_out[i] = QChar(QChar::ReplacementCharacter);
        }
        return m_out;
    }

    QByteArrayView m_in;
    RtfReader::Limits m_limits;
    qsizetype m_pos = 0;
    std::vector<GroupState> m_stack;
    bool m_groupStart = false;
    int m_skipCount = 0;
    int m_codePage = 1252;
    int m_defaultFont = -1;
    // The font entry being read in the font table; -1 until the first \f there, and charsets seen
    // before it are ignored.
    int m_tableFont = -1;
    QHash<int, int> m_fontCodePages;
    std::unordered_map<int, QStringDecoder> m_decoders;
    QByteArray m_bytes;
    int m_bytesPage = 1252;
    // True while the last byte in m_bytes is a lead byte waiting for its second half.
    bool m_expectTrail = false;
    QString m_out;
};

} // namespace

QString RtfReader::plainText(QByteArrayView rtf) { return plainText(rtf, Limits{}); }

QString RtfReader::plainText(QByteArrayView rtf, const Limits &limits)
{
    Parser parser(rtf, limits);
    return parser.run();
}

} // namespace ondrel
