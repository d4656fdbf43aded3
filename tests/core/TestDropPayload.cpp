/*
 * Checks how the MIME data of a drag becomes items: which formats are accepted and in what
 * preference, how a list of URLs is split, and which limits apply. The data first goes through
 * items(), which picks one format and hands over raw bytes with a kind; tooLarge(), fileUrl(),
 * text() and richText() then judge or decode those bytes. Refusal shows differently along the way:
 * as no items, as the tooMany flag, or as an empty optional from a decoder. Sizes are tested at a
 * limit and just beyond it.
 */
#include "TestRegistry.h"

#include "pasteboard/DropPayload.h"

#include <QMimeData>
#include <QtTest>

// Lets test columns and QFETCH carry these types. The macro has to stand outside any namespace, so
// the names are written in full ahead of the using directive.
Q_DECLARE_METATYPE(ondrel::DropPayload::Item::Kind)
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace ondrel;

namespace {

using Kind = DropPayload::Item::Kind;

// A file URL of exactly `size` bytes: "file:///" and a path padded with 'a'.
QByteArray fileUrlOfSize(qsizetype size)
{
    // The fixed start is 12 bytes long, so size must be at least 12. For 16,384 the padding is
    // 16,372 letters.
    QByteArray url("file:///tmp/");
    url.append(QByteArray(size - url.size(), 'a'));
    return url;
}

// The number keeps the URLs distinct: uriList(2) names f0 and f1, both ended by CR LF.
QByteArray uriList(int count)
{
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += "file:///tmp/f" + QByteArray::number(i) + "\r\n";
    return list;
}

} // namespace

class TestDropPayload : public QObject {
    Q_OBJECT
private slots:
    void acceptedTypes()
    {
        // The order counts in this comparison, because the list runs from the most to the least
        // preferred format, as the routing rows show.
        QCOMPARE(DropPayload::acceptedTypes(),
                 QStringList({"text/uri-list", "image/png", "image/tiff", "text/rtf", "application/rtf",
                              "text/plain;charset=utf-8", "text/plain"}));
        for (const QString &own : DropPayload::ownDragTypes())
            QVERIFY(!DropPayload::acceptedTypes().contains(own));
    }

    void routing_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QList<Kind>>("kinds");
        QTest::addColumn<QString>("taken"); // the format whose data a single item holds
        QTest::addColumn<bool>("accepted");
        // Several rows name the weaker format first, so the winner cannot come from the order in
        // which the source listed its formats.
        QTest::newRow("file and text: the file")
            << QStringList{"text/plain", "text/uri-list"} << QList<Kind>{Kind::file} << "text/uri-list" << true;
        QTest::newRow("png and tiff: png")
            << QStringList{"image/tiff", "image/png"} << QList<Kind>{Kind::png} << "image/png" << true;
        QTest::newRow("tiff") << QStringList{"image/tiff", "text/plain"} << QList<Kind>{Kind::tiff} << "image/tiff"
                              << true;
        QTest::newRow("image over rtf") << QStringList{"text/rtf", "image/png"} << QList<Kind>{Kind::png}
                                        << "image/png" << true;
        QTest::newRow("rtf over text") << QStringList{"text/plain", "text/rtf"} << QList<Kind>{Kind::rtf} << "text/rtf"
                                       << true;
        QTest::newRow("text/rtf over application/rtf") << QStringList{"application/rtf", "text/rtf"}
                                                       << QList<Kind>{Kind::rtf} << "text/rtf" << true;
        QTest::newRow("application/rtf") << QStringList{"application/rtf"} << QList<Kind>{Kind::rtf}
                                         << "application/rtf" << true;
        QTest::newRow("utf-8 text first") << QStringList{"text/plain", "text/plain;charset=utf-8"}
                                          << QList<Kind>{Kind::text} << "text/plain;charset=utf-8" << true;
        QTest::newRow("text") << QStringList{"text/plain"} << QList<Kind>{Kind::text} << "text/plain" << true;
        // One of the program's own types vetoes the whole drag, even beside three formats that
        // would be accepted without it.
        QTest::newRow("own clip drag over everything")
            << QStringList{"application/x-local.ondrel.clip-id", "text/uri-list", "image/png", "text/plain"}
            << QList<Kind>{} << QString() << false;
        QTest::newRow("own multi-clip drag") << QStringList{"text/plain", "application/x-local.ondrel.clip-ids"}
                                             << QList<Kind>{} << QString() << false;
        QTest::newRow("nothing accepted") << QStringList{"text/html", "image/jpeg"} << QList<Kind>{} << QString()
                                          << false;
    }

    void routing()
    {
        QFETCH(QStringList, formats);
        QFETCH(QList<Kind>, kinds);
        QFETCH(QString, taken);
        QFETCH(bool, accepted);
        QMimeData data;
        // A uri-list is parsed and so has to hold a real file URL. Other formats get bytes that
        // spell out their own name, which lets the last check tell whose data was taken.
        for (const QString &format : formats)
            data.setData(format, format == QLatin1String("text/uri-list") ? QByteArray("file:///tmp/a\r\n")
                                                                           : "data of " + format.toUtf8());
        QCOMPARE(DropPayload::accepts(data), accepted);
        const DropPayload::Items split = DropPayload::items(data);
        QVERIFY(!split.tooMany);
        QList<Kind> got;
        for (const DropPayload::Item &item : split.items)
            got.append(item.kind);
        QCOMPARE(got, kinds);
        // trimmed() takes off the CR LF that ends the uri-list, as the item holds the bare URL.
        // Refused rows leave taken empty, which also keeps first() from being called on an empty
        // list.
        if (!taken.isEmpty())
            QCOMPARE(split.items.first().data, data.data(taken).trimmed());
    }

    void uriLists()
    {
        QMimeData data;
        // The line starting with # and the blank line give no items. An item keeps its URL as
        // sent, with %20 in it; decoding waits until fileUrl().
        data.setData("text/uri-list", "# dragged from Files\r\nfile:///tmp/a%20b.txt\r\n\r\nfile://localhost/tmp/c\r\n");
        // Text that accompanies a file list adds no item of its own.
        data.setText("/tmp/a b.txt");
        const DropPayload::Items split = DropPayload::items(data);
        // The outer parentheses keep the commas of the braced list from being read as separators
        // between macro arguments.
        QCOMPARE(split.items, (QList<DropPayload::Item>{{Kind::file, "file:///tmp/a%20b.txt"},
                                                       {Kind::file, "file://localhost/tmp/c"}}));
        QCOMPARE(DropPayload::fileUrl(split.items[0].data)->toLocalFile(), QStringLiteral("/tmp/a b.txt"));
        QCOMPARE(DropPayload::fileUrl(split.items[1].data)->toLocalFile(), QStringLiteral("/tmp/c"));

        // A list of web links names no files: the text goes through instead.
        QMimeData link;
        link.setData("text/uri-list", "https://example.com/\r\n");
        link.setText("https://example.com/");
        QCOMPARE(DropPayload::items(link).items, (QList<DropPayload::Item>{{Kind::text, "https://example.com/"}}));

        // Once a list names a file, every entry is a file item; a web entry then decodes to nothing.
        QMimeData mixed;
        // A bare line feed separates entries as well as CR LF does.
        mixed.setData("text/uri-list", "file:///tmp/a\nhttps://example.com/\n");
        const DropPayload::Items both = DropPayload::items(mixed);
        QCOMPARE(both.items.size(), 2);
        QVERIFY(DropPayload::fileUrl(both.items[0].data));
        QVERIFY(!DropPayload::fileUrl(both.items[1].data));
    }

    void itemLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("200 items") << 200;
        QTest::newRow("201 items") << 201;
    }

    void itemLimit()
    {
        QFETCH(int, count);
        QMimeData data;
        data.setData("text/uri-list", uriList(count));
        const DropPayload::Items split = DropPayload::items(data);
        // Past the limit no item is handed over, rather than the first 200. The expectation
        // follows kMaxItems, so the two rows stand on either side of it only while it is 200.
        QCOMPARE(split.tooMany, count > DropPayload::kMaxItems);
        QCOMPARE(split.items.size(), count > DropPayload::kMaxItems ? 0 : count);
    }

    // Every payload is held to the limit the clipboard is read with; a uri-list over its bound
    // is too many items and is not split at all.
    void payloadLimits_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("tooLarge");
        const qsizetype text = DropPayload::kMaxTextBytes;
        QTest::newRow("text at the limit") << "text/plain" << text << false;
        QTest::newRow("text one byte over") << "text/plain" << text + 1 << true;
        QTest::newRow("RTF one byte over") << "text/rtf" << DropPayload::kMaxRtfBytes + 1 << true;
        QTest::newRow("file list at the limit") << "text/uri-list" << DropPayload::kMaxFileListBytes << false;
        QTest::newRow("file list one byte over") << "text/uri-list" << DropPayload::kMaxFileListBytes + 1 << true;
    }

    void payloadLimits()
    {
        QFETCH(QString, type);
        QFETCH(qsizetype, size);
        QFETCH(bool, tooLarge);
        QByteArray bytes;
        if (type == QLatin1String("text/uri-list")) {
            // One file URL, then one long relative URL. QMimeData keeps a uri-list as URLs and
            // gives it back with a CR LF after each, so the padding ends with one.
            bytes = "file:///tmp/a.txt\r\n";
            // The first URL with its CR LF takes 19 bytes and the closing CR LF two, so size − 21
            // letters bring the list to exactly size bytes.
            bytes += QByteArray(size - bytes.size() - 2, 'x') + "\r\n";
        } else {
            bytes = QByteArray(size, 'a');
        }
        QMimeData data;
        data.setData(type, bytes);
        const DropPayload::Items split = DropPayload::items(data);
        if (type == QLatin1String("text/uri-list")) {
            QCOMPARE(split.tooMany, tooLarge);
            // The relative URL counts as an item too, since the list also names a file.
            QCOMPARE(split.items.size(), tooLarge ? 0 : 2);
            return;
        }
        QCOMPARE(split.items.size(), 1);
        // Text or RTF over its limit still becomes an item; the refusal comes from tooLarge(). The
        // letters are not RTF, which does not matter here, as the size decides.
        QCOMPARE(DropPayload::tooLarge(split.items.first()), tooLarge);
        if (type == QLatin1String("text/plain"))
            QCOMPARE(DropPayload::text(bytes).has_value(), !tooLarge);
    }

    // Oversized text is refused by its size before anything is decoded: bytes that are not
    // UTF-8 at all give the same answer.
    void oversizedTextIsNotDecoded()
    {
        // The byte 0xFF occurs nowhere in UTF-8, so decoding would fail at the first byte.
        QByteArray bytes(DropPayload::kMaxTextBytes + 1, '\xff');
        QVERIFY(DropPayload::tooLarge({DropPayload::Item::Kind::text, bytes}));
        QVERIFY(!DropPayload::text(bytes));
        // The limit depends on the kind: as a PNG, the same number of bytes passes.
        QVERIFY(!DropPayload::tooLarge({DropPayload::Item::Kind::png, bytes}));
    }

    void fileUrls_data()
    {
        QTest::addColumn<QVariant>("item");
        QTest::addColumn<QString>("path"); // empty: no URL
        QTest::newRow("no item") << QVariant() << QString();
        QTest::newRow("URL") << QVariant(QUrl("file:///tmp/a.txt")) << "/tmp/a.txt";
        QTest::newRow("bytes") << QVariant(QByteArray("file:///tmp/a%20b.txt")) << "/tmp/a b.txt";
        // %C3%A9 stands for the two UTF-8 bytes of é. The expected path is the decoded one.
        QTest::newRow("string") << QVariant(QStringLiteral("file:///tmp/caf%C3%A9")) << QStringLiteral("/tmp/café");
        QTest::newRow("localhost string") << QVariant(QStringLiteral("file://localhost/tmp/a")) << "/tmp/a";
        QTest::newRow("localhost upper case") << QVariant(QStringLiteral("file://LOCALHOST/tmp/a")) << "/tmp/a";
        QTest::newRow("single slash") << QVariant(QStringLiteral("file:/tmp/a")) << "/tmp/a";
        // Localhost in either case means this machine and is accepted above. With another host the
        // path would belong to a different machine, so there is no URL.
        QTest::newRow("remote host") << QVariant(QStringLiteral("file://fileserver/tmp/a")) << QString();
        QTest::newRow("remote host URL") << QVariant(QUrl("file://10.0.0.1/etc/passwd")) << QString();
        QTest::newRow("web") << QVariant(QStringLiteral("https://example.com/a.png")) << QString();
        QTest::newRow("ftp") << QVariant(QByteArray("ftp://example.com/a")) << QString();
        QTest::newRow("javascript") << QVariant(QStringLiteral("javascript:alert(1)")) << QString();
        // Without a slash after the scheme the path is relative, and there is no folder to resolve
        // it against. The bare path two rows on fails for want of a scheme.
        QTest::newRow("relative file URL") << QVariant(QStringLiteral("file:tmp/a")) << QString();
        QTest::newRow("relative path") << QVariant(QStringLiteral("tmp/a")) << QString();
        QTest::newRow("bare absolute path") << QVariant(QStringLiteral("/tmp/a")) << QString();
        // %00 decodes to a NUL, where C file functions end a path: /tmp/a would be opened instead
        // of the name in the URL.
        QTest::newRow("NUL in the path") << QVariant(QByteArray("file:///tmp/a%00.png")) << QString();
        QTest::newRow("empty bytes") << QVariant(QByteArray()) << QString();
        QTest::newRow("empty string") << QVariant(QString()) << QString();
        // One item stands for one URL, so a line end inside it is refused rather than the first
        // line being used.
        QTest::newRow("line end in bytes") << QVariant(QByteArray("file:///tmp/a\r\nfile:///etc/passwd")) << QString();
        QTest::newRow("other type") << QVariant(42) << QString();
        QTest::newRow("bytes at the limit") << QVariant(fileUrlOfSize(16'384))
                                            << QString::fromLatin1(fileUrlOfSize(16'384).mid(7));
        QTest::newRow("bytes over the limit") << QVariant(fileUrlOfSize(16'385)) << QString();
        QTest::newRow("string at the limit") << QVariant(QString::fromLatin1(fileUrlOfSize(16'384)))
                                             << QString::fromLatin1(fileUrlOfSize(16'384).mid(7));
        QTest::newRow("string over the limit") << QVariant(QString::fromLatin1(fileUrlOfSize(16'385))) << QString();
        // 16,383 characters but 16,384 UTF-8 bytes, then one byte more.
        QTest::newRow("string, UTF-8 bytes at the limit")
            << QVariant(QStringLiteral("file:///tmp/é") + QString(16'384 - 14, u'a'))
            << QStringLiteral("/tmp/é") + QString(16'384 - 14, u'a');
        // Before the padding there are 13 characters but 14 bytes, as é takes two. This makes 13 +
        // 16,371 = 16,384 characters, which a count of characters would accept, but 16,385 bytes.
        QTest::newRow("string, UTF-8 bytes over the limit")
            << QVariant(QStringLiteral("file:///tmp/é") + QString(16'385 - 14, u'a')) << QString();
    }

    void fileUrls()
    {
        QFETCH(QVariant, item);
        QFETCH(QString, path);
        const std::optional<QUrl> url = DropPayload::fileUrl(item);
        // The path column doubles as a flag: empty means that no URL is expected.
        QCOMPARE(url.has_value(), !path.isEmpty());
        if (url) {
            // The localhost rows depend on this: the host name must be gone from the result, not
            // merely tolerated.
            QVERIFY(url->host().isEmpty());
            QCOMPARE(url->toLocalFile(), path);
        }
    }

    void richText_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("simple") << QByteArray("{\\rtf1\\ansi Hello\\par world}") << std::optional(QStringLiteral("Hello\nworld"));
        // RTF without text gives an empty text, while bytes that are not RTF, or that end before
        // the closing brace, give no value. The two results must stay distinct.
        QTest::newRow("no text") << QByteArray("{\\rtf1\\ansi}") << std::optional(QString());
        QTest::newRow("empty") << QByteArray() << std::optional<QString>();
        QTest::newRow("not rtf") << QByteArray("Hello") << std::optional<QString>();
        QTest::newRow("unfinished") << QByteArray("{\\rtf1\\ansi Hello") << std::optional<QString>();
        // These are 12 bytes. The blank at the end closes the control word and is not part of the
        // text.
        const QByteArray head("{\\rtf1\\ansi ");
        // 12 + 4,999,987 + 1 for the brace = 5,000,000 bytes. The row over the limit has one x
        // more.
        const QByteArray atLimit = head + QByteArray(5'000'000 - head.size() - 1, 'x') + '}';
        QTest::newRow("5,000,000 bytes") << atLimit << std::optional(QString(5'000'000 - head.size() - 1, u'x'));
        QByteArray overLimit = head + QByteArray(5'000'000 - head.size(), 'x') + '}';
        QTest::newRow("5,000,001 bytes") << overLimit << std::optional<QString>();
        // Each raw byte 0x80 is a euro sign: three UTF-8 bytes of text from one byte of RTF.
        QTest::newRow("text of 5,000,001 UTF-8 bytes")
            << head + QByteArray(1'666'667, '\x80') + '}' << std::optional<QString>();
        // 1,666,666 × 3 + 2 = 5,000,000 bytes of text pass, while 1,666,667 × 3 = 5,000,001 in the
        // row above do not. Both RTF inputs are below 1.7 million bytes, so the decoded text is
        // held to a limit of its own.
        QTest::newRow("text of 5,000,000 UTF-8 bytes")
            << head + QByteArray(1'666'666, '\x80') + "xx}" << std::optional(QString(1'666'666, QChar(0x20AC)) + "xx");
    }

    void richText()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(DropPayload::richText(rtf), text);
    }

    void plainText()
    {
        QCOMPARE(DropPayload::text("caf\xc3\xa9"), std::optional(QStringLiteral("café")));
        // No bytes make a valid empty text here, unlike in richText(), where empty input gives no
        // value.
        QCOMPARE(DropPayload::text(QByteArray()), std::optional(QString()));
        // 0xE9 is é in Latin-1 but an unfinished sequence in UTF-8. The whole text is refused; no
        // replacement character is put in.
        QCOMPARE(DropPayload::text("caf\xe9"), std::optional<QString>());
    }
};

ONDREL_TEST(TestDropPayload)
#include "TestDropPayload.moc"
