/*
 * Checks how clipboard content becomes a clip, or no clip at all. A test fills a fake pasteboard
 * with typed data as if another application had copied it, wraps it with its offered types, and
 * waits for the reader's task to finish. The results cover the choice between types, the refusal
 * of protected or sensitive content, the size limits, and when RTF is kept beside the text. The
 * fake also records which types were asked for and how many bytes were handed out, which shows
 * what the reader left alone.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"

#include "clipboard/PlatformReadablePasteboard.h"
#include "fake/FakePasteboard.h"
#include "pasteboard/PasteboardReader.h"

#include <QtTest>

using namespace ondrel;
using platform::Representation;
using Content = QList<Representation>;

namespace {

// The wrapper is a local that stays alive until finish has returned the result, so the task can
// use it throughout.
std::optional<Clip> read(platform::FakePasteboard &board, bool guard = true)
{
    const PlatformReadablePasteboard content(board, board.offeredTypes());
    return test::finish(PasteboardReader::readText(content, QStringLiteral("Editor"),
                                                   QStringLiteral("org.example.Editor"), guard));
}

// For tests that need only the clip. A test that looks at the board's read counters afterwards has
// to own the board and use the other overload.
std::optional<Clip> read(const Content &content, bool guard = true)
{
    platform::FakePasteboard board;
    board.copyFromOtherApplication(content);
    return read(board, guard);
}

// Bytes in the machine's own order and without a byte order mark, two for each QChar. The array
// copies them, so the result does not depend on the string's lifetime.
QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

const QString plain = QStringLiteral("text/plain");
const QString uriList = QStringLiteral("text/uri-list");

} // namespace

class TestPasteboardReader : public QObject {
    Q_OBJECT
private slots:
    void text_data()
    {
        QTest::addColumn<Content>("content");
        // Null and empty differ here: the empty text row expects null, because it must give no
        // clip. In rows with a null text the kind is not compared and only fills the column.
        QTest::addColumn<QString>("text"); // null: no clip
        QTest::addColumn<ClipKind>("kind");

        QTest::newRow("plain text unchanged") << Content{{plain, "  two words \n"}} << "  two words \n" << ClipKind::text;
        // The UTF-8 type wins although the plain type is listed before it.
        QTest::newRow("UTF-8 type first")
            << Content{{plain, "latin"}, {QStringLiteral("text/plain;charset=utf-8"), "utf-8 ✓"}} << "utf-8 ✓"
            << ClipKind::text;
        QTest::newRow("code kind") << Content{{plain, "int main() { return 0; }\n"}} << "int main() { return 0; }\n"
                                   << ClipKind::code;
        QTest::newRow("empty text") << Content{{plain, ""}} << QString() << ClipKind::text;
        QTest::newRow("nothing") << Content{} << QString() << ClipKind::text;
        // The marker is a separate type beside the text, and its presence refuses the whole
        // clipboard.
        QTest::newRow("protected marker")
            << Content{{plain, "hunter2"}, {QStringLiteral("x-kde-passwordManagerHint"), "secret"}} << QString()
            << ClipKind::text;
        QTest::newRow("sensitive text") << Content{{plain, "password: hunter2"}} << QString() << ClipKind::text;

        // Links, when there is no plain text.
        QTest::newRow("link alone") << Content{{uriList, "https://example.com/a?b=1"}} << "https://example.com/a?b=1"
                                    << ClipKind::link;
        // Spaces and line ends around a link are removed, whereas plain text keeps its own, as in
        // the first row.
        QTest::newRow("link trimmed") << Content{{uriList, "  http://example.com/x \r\n"}} << "http://example.com/x"
                                      << ClipKind::link;
        // This type holds the address and the title on two lines in UTF-16; only the address
        // becomes the text.
        QTest::newRow("browser link with title")
            << Content{{QStringLiteral("text/x-moz-url"), utf16(QStringLiteral("https://example.org/p\nPage title"))}}
            << "https://example.org/p" << ClipKind::link;
        QTest::newRow("white space inside") << Content{{uriList, "https://example.com/a b"}} << QString() << ClipKind::link;
        QTest::newRow("control character") << Content{{uriList, "https://example.com/\x01"}} << QString() << ClipKind::link;
        QTest::newRow("other scheme") << Content{{uriList, "ftp://example.com/file"}} << QString() << ClipKind::link;
        QTest::newRow("no host") << Content{{uriList, "https:///path"}} << QString() << ClipKind::link;
        QTest::newRow("file URL") << Content{{uriList, "file:///tmp/a.txt"}} << QString() << ClipKind::link;
        // A list of two is refused as a whole; the first link is not taken in its place.
        QTest::newRow("two links") << Content{{uriList, "https://a.example/\r\nhttps://b.example/"}} << QString()
                                   << ClipKind::link;
        QByteArray longLink = "https://example.com/" + QByteArray(8192 - 20, 'a');
        QTest::newRow("link of 8192 bytes") << Content{{uriList, longLink}} << QString::fromUtf8(longLink) << ClipKind::link;
        QTest::newRow("link of 8193 bytes") << Content{{uriList, longLink + "a"}} << QString() << ClipKind::link;
    }

    void text()
    {
        QFETCH(Content, content);
        QFETCH(QString, text);
        QFETCH(ClipKind, kind);
        const auto clip = read(content);
        // Tests for null, not for empty, in keeping with the column's meaning.
        QCOMPARE(clip.has_value(), !text.isNull());
        if (!clip)
            return;
        QCOMPARE(clip->text, text);
        QCOMPARE(clip->kind, kind);
        QCOMPARE(clip->source, QStringLiteral("Editor"));
        QCOMPARE(clip->sourceBundleID, QStringLiteral("org.example.Editor"));
        QVERIFY(!clip->title.isEmpty());
        // No row offers RTF, so none may appear in the clip.
        QVERIFY(!clip->richText);
    }

    void sensitiveGuardOff()
    {
        // The same text is refused in the table above, where the guard is on.
        QCOMPARE(read({{plain, "password: hunter2"}}, false)->text, QStringLiteral("password: hunter2"));
    }

    void textLimit()
    {
        // The limit is inclusive: exactly this many bytes pass and one more is refused.
        const QByteArray exact(PasteboardReader::kMaxTextBytes, 'x');
        QCOMPARE(read({{plain, exact}})->text.size(), PasteboardReader::kMaxTextBytes);
        QVERIFY(!read({{plain, exact + 'x'}}));
        // Bytes that are not UTF-8 grow when they become replacement characters.
        QByteArray invalid = QByteArray(PasteboardReader::kMaxTextBytes - 2, 'x') + "\xff";
        // The data is one byte under the limit, but the bad byte becomes U+FFFD, which takes three
        // bytes in UTF-8: limit - 2 + 3 = limit + 1. The limit therefore has to hold for the
        // decoded text too.
        QVERIFY(!read({{plain, invalid}}));
    }

    void richText_data()
    {
        QTest::addColumn<QString>("plainText");
        QTest::addColumn<QByteArray>("rtf");
        // Dropping the RTF and refusing the clip are separate outcomes: with both columns false,
        // the plain text is still saved alone.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("refused");

        // \'e9 is é in the RTF's ANSI code page, so its text equals the plain text and the RTF is
        // kept.
        QTest::newRow("same text") << "caf\u00e9 bold" << QByteArray("{\\rtf1\\ansi caf\\'e9 {\\b bold}}") << true << false;
        // One extra space in the plain text is enough to drop the RTF.
        QTest::newRow("trailing white space differs")
            << "caf\u00e9 bold " << QByteArray("{\\rtf1\\ansi caf\\'e9 {\\b bold}}") << false << false;
        QTest::newRow("unreadable") << "text" << QByteArray("not rtf at all") << false << false;
        // The texts differ, which alone would only drop the RTF. The sensitive content must still
        // be noticed and refuse the whole clip.
        QTest::newRow("sensitive in the RTF only")
            << "harmless" << QByteArray("{\\rtf1\\ansi api_key=xyz}") << false << true;
        // The RTF's text equals the plain text, so only its size can rule it out: the markup puts
        // it 13 bytes over. The plain text must still be accepted, so the RTF limit may not exceed
        // the text limit.
        QByteArray huge = "{\\rtf1\\ansi " + QByteArray(PasteboardReader::kMaxRtfBytes, 'a') + "}";
        QTest::newRow("too large") << QString(PasteboardReader::kMaxRtfBytes, u'a') << huge << false << false;
    }

    void richText()
    {
        QFETCH(QString, plainText);
        QFETCH(QByteArray, rtf);
        QFETCH(bool, kept);
        QFETCH(bool, refused);
        const auto clip = read({{plain, plainText.toUtf8()}, {QStringLiteral("text/rtf"), rtf}});
        QCOMPARE(!clip, refused);
        if (!clip)
            return;
        QCOMPARE(clip->text, plainText);
        QCOMPARE(clip->richText.has_value(), kept);
        // The kept RTF is the original data byte for byte, not a rewritten form.
        if (kept)
            QCOMPARE(*clip->richText, rtf);
    }

    // The second RTF type name is accepted when text/rtf is not offered.
    void applicationRtfType()
    {
        const QByteArray rtf("{\\rtf1\\ansi same}");
        const auto clip = read({{plain, "same"}, {QStringLiteral("application/rtf"), rtf}});
        QCOMPARE(clip->richText, std::optional<QByteArray>(rtf));
    }

    void clipboardTextPrefersPlainText()
    {
        platform::FakePasteboard board;
        // The link is listed first, so the plain text wins by its type and not by its position.
        board.copyFromOtherApplication({{uriList, "https://example.com/"}, {plain, "label"}});
        const PlatformReadablePasteboard content(board, board.offeredTypes());
        QCOMPARE(test::finish(PasteboardReader::clipboardText(content)), std::optional<QString>(QStringLiteral("label")));
    }

    // Data above its limit is refused without being handed out, and no other type stands in
    // for it.
    void oversizedDataIsNotRead_data()
    {
        QTest::addColumn<Content>("content");
        QTest::addColumn<QString>("text"); // null: no clip
        // The types whose data is asked for, in order. A request refused for its size is listed
        // too.
        QTest::addColumn<QStringList>("reads");
        const QByteArray tooLong(PasteboardReader::kMaxTextBytes + 1, 'x');
        const QString utf8 = QStringLiteral("text/plain;charset=utf-8");
        // The shorter plain text and the link would both be usable, yet neither may be asked for
        // once the preferred type is too large.
        QTest::newRow("plain text")
            << Content{{utf8, tooLong}, {plain, "short"}, {uriList, "https://example.com/"}} << QString()
            << QStringList{utf8};
        QTest::newRow("link") << Content{{uriList, tooLong}} << QString() << QStringList{uriList};
        const QByteArray hugeRtf = "{\\rtf1 " + QByteArray(PasteboardReader::kMaxRtfBytes, 'a') + "}";
        // The second RTF is small and matches the text, so it would be kept if it were read.
        // Stopping after text/rtf is what leaves the clip without rich text.
        QTest::newRow("RTF beside the text")
            << Content{{plain, "short"}, {QStringLiteral("text/rtf"), hugeRtf},
                       {QStringLiteral("application/rtf"), "{\\rtf1 short}"}}
            << "short" << QStringList{plain, QStringLiteral("text/rtf")};
    }

    void oversizedDataIsNotRead()
    {
        QFETCH(Content, content);
        QFETCH(QString, text);
        QFETCH(QStringList, reads);
        platform::FakePasteboard board;
        board.copyFromOtherApplication(content);
        const auto clip = read(board);
        QCOMPARE(clip ? clip->text : QString(), text);
        if (clip)
            QVERIFY(!clip->richText);
        QCOMPARE(board.dataReads(), reads);
        // Refused data adds nothing to the count: 5 bytes for "short" in the RTF row, and 0 in the
        // two rows without a clip.
        QCOMPARE(board.bytesRead(), qint64(text.toUtf8().size()));
    }
};

ONDREL_TEST(TestPasteboardReader)
#include "TestPasteboardReader.moc"
