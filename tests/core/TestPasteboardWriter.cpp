/*
 * Tests how clips become clipboard and export data: attachment paths are checked, sizes are
 * weighed against limits, and the result is offered as text, RTF, a file list or images. Most
 * tests build a Library, a temporary folder with good and bad attachments, and pass its context to
 * the writer. outcome turns a call that may throw into one number, so a table row can name success
 * and failure alike. The tests go from path checks through budgets to finished offers and the rich
 * document, and one swaps a checked folder for a link before reading.
 */
#include "ImageFixtures.h"
#include "TestRegistry.h"
#include "TempLibrary.h"

#include "io/ArchiveFiles.h"
#include "pasteboard/PasteboardWriter.h"
#include "util/Errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

#include <cerrno>

using namespace ondrel;
using namespace ondrel::PasteboardWriter;

namespace {

using Code = FileError::Code;
// outcome also returns FileError codes cast to int, so this value and the next must stay different
// from all of those codes.
constexpr int ok = -1;
constexpr int posix = -2;

// Sets just the fields that the writer tests need and bypasses Clip::create, so no title is
// derived from the text. Each call gives a new id, but a list filled with one clip repeats its id.
Clip clip(ClipKind kind, const QString &text, const QStringList &assets = {},
          std::optional<QList<CombinedPart>> parts = std::nullopt)
{
    Clip c;
    c.id = QUuid::createUuid();
    c.kind = kind;
    c.text = text;
    c.assetPaths = assets;
    c.parts = std::move(parts);
    return c;
}

QImage sample()
{
    // The sides differ, so a size check on the result also notices swapped width and height.
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// The outcome of a call as a code: ok, posix, or the FileError code.
template<typename F>
int outcome(F &&f)
{
    // Only these two exception types become a code. Another type leaves the function and cannot
    // pass for an expected outcome.
    try {
        f();
        return ok;
    } catch (const FileError &e) {
        return int(e.code());
    } catch (const PosixError &) {
        return posix;
    }
}

// A library folder with attachments of every shape the checks tell apart.
struct Library {
    test::TempLibrary dir;
    // A second folder beside the library. The links below point into it, to show that attachments
    // are not read from there.
    test::TempLibrary outside;
    ExportContext context;

    Library()
    {
        QDir(dir.path()).mkpath(QStringLiteral("Assets/F1/dir"));
        QDir(dir.path()).mkpath(QStringLiteral("Assets/F1/sub"));
        QDir(dir.path()).mkpath(QStringLiteral("Assets/F3"));
        QDir(dir.path()).mkpath(QStringLiteral("Assets/IMG"));
        QDir(outside.path()).mkpath(QStringLiteral("F2"));
        dir.write(QStringLiteral("Assets/F1/ok.txt"), "hello");
        dir.write(QStringLiteral("Assets/F1/sub/deep.txt"), "deep");
        dir.write(QStringLiteral("library.json"), "{}");
        outside.write(QStringLiteral("secret.txt"), "secret");
        outside.write(QStringLiteral("F2/x.txt"), "outside");
        // Three links for three cases: a file outside, a whole folder outside, and, the one that
        // is accepted, a file in the same attachment folder.
        QFile::link(outside.file(QStringLiteral("secret.txt")), dir.file(QStringLiteral("Assets/F1/link")));
        QFile::link(outside.file(QStringLiteral("F2")), dir.file(QStringLiteral("Assets/F2")));
        QFile::link(dir.file(QStringLiteral("Assets/F1/ok.txt")), dir.file(QStringLiteral("Assets/F1/inner-link")));
        // One byte above the limit for a single attachment, so a comparison that is off by one
        // would let it through.
        sparse(QStringLiteral("Assets/F3/big.bin"), maxAttachmentBytes + 1);
        dir.write(QStringLiteral("Assets/IMG/a.png"), test::encoded(sample(), "png"));
        dir.write(QStringLiteral("Assets/IMG/a.tiff"), test::encoded(sample(), "tiff"));
        dir.write(QStringLiteral("Assets/IMG/a.jpeg"), test::encoded(sample(), "jpeg"));
        // Starts like a PNG but holds no image, so the failure shows only when it is loaded.
        dir.write(QStringLiteral("Assets/IMG/broken.png"), "\x89PNG not really");
        context = ExportContext::forLibrary(dir.path());
    }

    // A file of the given size that takes no disk space.
    void sparse(const QString &relative, qint64 size) const
    {
        QFile f(dir.file(relative));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Growing an empty file with resize sets its length without writing content, which is
        // enough for checks that look at the size.
        QVERIFY(f.resize(size));
    }

    // The writer returns paths with links resolved. The temporary folder may itself be reached
    // through a link, so the expected path has to be resolved the same way.
    QString real(const QString &relative) const { return archivefiles::canonicalPath(dir.file(relative)); }
};

} // namespace

class TestPasteboardWriter : public QObject {
    Q_OBJECT
private slots:
    // A path needs at least three pieces, the first being "Assets" in this spelling, and no piece
    // may be empty, "." or "..". After links are resolved, the target must be a regular file
    // inside the attachments and within the size limit.
    void validatedURLs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("target");
        const int invalid = int(Code::fileReadInvalidFileName);
        QTest::newRow("file") << "Assets/F1/ok.txt" << ok << "Assets/F1/ok.txt";
        QTest::newRow("four pieces") << "Assets/F1/sub/deep.txt" << ok << "Assets/F1/sub/deep.txt";
        // The result is the file that the link leads to, not the link's own path.
        QTest::newRow("link inside the folder") << "Assets/F1/inner-link" << ok << "Assets/F1/ok.txt";
        QTest::newRow("two pieces") << "Assets/F1" << invalid << "";
        QTest::newRow("empty piece") << "Assets//ok.txt" << invalid << "";
        // The slash at the end makes a third piece, but an empty one, so the count of pieces alone
        // would not refuse it.
        QTest::newRow("trailing slash") << "Assets/F1/" << invalid << "";
        QTest::newRow("leading slash") << "/Assets/F1/ok.txt" << invalid << "";
        // Leads back to library.json, which lies in the library but outside the attachments. It is
        // refused for its pieces, before any resolving.
        QTest::newRow("dot dot") << "Assets/F1/../../library.json" << invalid << "";
        QTest::newRow("dot") << "Assets/./F1/ok.txt" << invalid << "";
        // A file system that ignores case would find this file, so the spelling itself has to be
        // compared.
        QTest::newRow("wrong case") << "assets/F1/ok.txt" << invalid << "";
        QTest::newRow("link to a file outside") << "Assets/F1/link" << invalid << "";
        // The last piece is an ordinary file; it is the folder above it that is a link. A look at
        // the final piece alone would miss this.
        QTest::newRow("folder link outside") << "Assets/F2/x.txt" << invalid << "";
        // The path is well formed and inside the library, so the code differs from that of a bad
        // path: a folder is not readable as a file.
        QTest::newRow("folder") << "Assets/F1/dir" << int(Code::fileReadCorruptFile) << "";
        // A missing file shows up as the system's error and not as a FileError.
        QTest::newRow("missing") << "Assets/F1/none.txt" << posix << "";
        QTest::newRow("over 100,000,000 bytes") << "Assets/F3/big.bin" << int(Code::fileReadTooLarge) << "";
    }

    void validatedURLs()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        QFETCH(QString, target);
        // Built again for each row, so no row depends on files touched by another.
        Library lib;
        QStringList urls;
        QCOMPARE(outcome([&] { urls = PasteboardWriter::validatedURLs({path}, lib.context); }), expected);
        if (expected == ok)
            QCOMPARE(urls, QStringList{lib.real(target)});
    }

    void validatedURLsTotals()
    {
        Library lib;
        // Three files of 70,000,000 bytes: 210,000,000 in all.
        for (const char *name : {"Assets/F3/a", "Assets/F3/b", "Assets/F3/c"})
            lib.sparse(QString::fromLatin1(name), 70'000'000);
        const QStringList two{QStringLiteral("Assets/F3/a"), QStringLiteral("Assets/F3/b")};
        // Two files make 140,000,000 bytes and pass. Each of the three is below the limit for one
        // file, so the refusal below comes from the total.
        QCOMPARE(PasteboardWriter::validatedURLs(two, lib.context).size(), 2);
        QCOMPARE(outcome([&] { PasteboardWriter::validatedURLs(two + QStringList{QStringLiteral("Assets/F3/c")}, lib.context); }),
                 int(Code::fileReadTooLarge));
        // The same path 2001 times: repeats count as references of their own, although the file
        // has only five bytes.
        QStringList many;
        for (int i = 0; i < 2001; ++i)
            many.append(QStringLiteral("Assets/F1/ok.txt"));
        QCOMPARE(outcome([&] { PasteboardWriter::validatedURLs(many, lib.context); }), int(Code::fileReadTooLarge));
        // Dropping one entry leaves exactly 2000, which is allowed. The result keeps the repeats,
        // unlike the list of files in a PayloadPlan.
        QCOMPARE(PasteboardWriter::validatedURLs(many.mid(1), lib.context).size(), 2000);
    }

    void prepareLimits_data()
    {
        QTest::addColumn<QList<Clip>>("clips");
        QTest::addColumn<int>("expected");
        QTest::addColumn<qint64>("remaining");
        const int tooLarge = int(Code::fileReadTooLarge);
        const int missing = int(Code::validationMissingMandatoryProperty);
        const Clip small = clip(ClipKind::text, QStringLiteral("abc"));
        QTest::newRow("no clips") << QList<Clip>{} << missing << qint64(0);
        // "abc" has three bytes and is counted twice, so each clip takes 6 from the budget and
        // 2000 clips take 12,000.
        QTest::newRow("2000 clips") << QList<Clip>(2000, small) << ok << qint64(maxTotalBytes - 2000 * 6);
        // Too many clips gives the same code as no clips at all, not the code for excess size.
        QTest::newRow("2001 clips") << QList<Clip>(2001, small) << missing << qint64(0);
        QTest::newRow("text counted twice: 10,000,000 bytes")
            << QList<Clip>{clip(ClipKind::text, QString(10'000'000, u'x'))} << ok << qint64(maxTotalBytes - 20'000'000);
        // One byte more adds two to the count: 20,000,002 instead of the 20,000,000 that still
        // passes.
        QTest::newRow("text counted twice: 10,000,001 bytes")
            << QList<Clip>{clip(ClipKind::text, QString(10'000'001, u'x'))} << tooLarge << qint64(0);
        // This character takes two bytes in UTF-8, so 5,000,001 of them, counted twice, come to
        // 20,000,004. Counting characters would give half of that and let the text pass.
        QTest::newRow("text counted in UTF-8")
            << QList<Clip>{clip(ClipKind::text, QString(5'000'001, QChar(0xE9)))} << tooLarge << qint64(0);

        // The plain text is empty, so the stored RTF is the only thing weighed. It counts once,
        // not twice like text.
        Clip rich = clip(ClipKind::text, QString());
        rich.richText = QByteArray(5'000'000, 'r');
        Clip richer = rich;
        richer.richText = QByteArray(5'000'001, 'r');
        QTest::newRow("rich text 5,000,000") << QList<Clip>{rich} << ok << qint64(maxTotalBytes - 5'000'000);
        QTest::newRow("rich text 5,000,001") << QList<Clip>{richer} << tooLarge << qint64(0);
        // Four clips of 5,000,000 reach the joint limit for rich text exactly. A fifth makes
        // 25,000,000, although each clip alone is allowed.
        QTest::newRow("rich text 20,000,000 in all") << QList<Clip>(4, rich) << ok << qint64(maxTotalBytes - 20'000'000);
        QTest::newRow("rich text over 20,000,000 in all") << QList<Clip>(5, rich) << tooLarge << qint64(0);

        // References are counted before any file is looked at.
        QStringList thousand;
        for (int i = 0; i < 1001; ++i)
            thousand.append(QStringLiteral("Assets/N%1/missing").arg(i));
        // Each list has 1001 paths, so the two clips exceed 2000 only together. None of the files
        // exist, so looking at one first would give the posix outcome instead.
        QTest::newRow("2002 references")
            << QList<Clip>{clip(ClipKind::file, QString(), thousand), clip(ClipKind::file, QString(), thousand)}
            << tooLarge << qint64(0);
        // Paths in the parts of a combined clip pass through the same checks as the clip's own
        // attachments.
        QTest::newRow("bad path in a stored part")
            << QList<Clip>{clip(ClipKind::combined, QString(), {}, QList<CombinedPart>{{QString(), {QStringLiteral("Assets/../x/y")}}})}
            << int(Code::fileReadInvalidFileName) << qint64(0);
    }

    void prepareLimits()
    {
        QFETCH(QList<Clip>, clips);
        QFETCH(int, expected);
        QFETCH(qint64, remaining);
        Library lib;
        PayloadPlan plan;
        QCOMPARE(outcome([&] { plan = prepare(clips, lib.context); }), expected);
        if (expected == ok)
            QCOMPARE(plan.remaining, remaining);
    }

    // Each reference of a file counts its size again: the rich document embeds it every time.
    void prepareWeightsRepeatedFiles()
    {
        Library lib;
        lib.sparse(QStringLiteral("Assets/F3/big"), 66'000'000);
        const Clip file = clip(ClipKind::file, QString(), {QStringLiteral("Assets/F3/big")});
        const PayloadPlan three = prepare({file, file, file}, lib.context);
        // The file is listed once although three clips refer to it, and urlByPath leads from the
        // stored path to the resolved one.
        QCOMPARE(three.urls, QStringList{lib.real(QStringLiteral("Assets/F3/big"))});
        QCOMPARE(three.urlByPath.value(QStringLiteral("Assets/F3/big")), three.urls.first());
        // remaining is lowered by text, not by files, so it is still the full budget here although
        // 198,000,000 bytes of files were weighed.
        QCOMPARE(three.remaining, maxTotalBytes);
        // A fourth reference brings the weight to 264,000,000 bytes, although the disk holds the
        // file just once.
        QCOMPARE(outcome([&] { prepare({file, file, file, file}, lib.context); }), int(Code::fileReadTooLarge));
        // Text shares the budget: 198,000,000 bytes of files and the text counted twice.
        Clip texty = file;
        texty.text = QString(1'000'000, u'x');
        const PayloadPlan full = prepare({texty, file, file}, lib.context);
        // 198,000,000 bytes of files and twice 1,000,000 of text make 200,000,000, which still
        // fits. The one character added next makes 200,000,002 and is refused.
        QCOMPARE(full.remaining, maxTotalBytes - 2'000'000);
        texty.text += u'x';
        QCOMPARE(outcome([&] { prepare({texty, file, file}, lib.context); }), int(Code::fileReadTooLarge));
    }

    // The types are listed in the order in which the offer must name them, and the text column is
    // read only in rows that offer plain text.
    void contents_data()
    {
        QTest::addColumn<Clip>("input");
        QTest::addColumn<QString>("transform");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("text");
        const QString utf8 = QStringLiteral("text/plain;charset=utf-8");
        const QString plain = QStringLiteral("text/plain");
        const QString rtf = QStringLiteral("text/rtf");
        const QString appRtf = QStringLiteral("application/rtf");
        const QString uris = QStringLiteral("text/uri-list");
        const QString png = QStringLiteral("image/png");
        const QString tiff = QStringLiteral("image/tiff");
        const QString original = QStringLiteral("Original");

        Clip rich = clip(ClipKind::text, QStringLiteral("Hello"));
        // The stored RTF holds bold text, so it cannot be mistaken for a document built from the
        // plain "Hello".
        rich.richText = QByteArray("{\\rtf1\\ansi {\\b Hello}}");
        const QList<CombinedPart> textParts{{QStringLiteral("a"), {}}, {QStringLiteral("b"), {}}};

        QTest::newRow("text") << clip(ClipKind::text, QStringLiteral("Hello")) << original << ok
                              << QStringList{utf8, plain} << "Hello";
        QTest::newRow("text with stored RTF") << rich << original << ok << QStringList{utf8, plain, rtf, appRtf}
                                              << "Hello";
        // The stored RTF still spells "Hello" and would contradict the changed text, so it is left
        // out.
        QTest::newRow("uppercase drops RTF") << rich << QStringLiteral("Uppercase") << ok << QStringList{utf8, plain}
                                             << "HELLO";
        // An unknown name leaves the text as it is but still drops the RTF. Only "Original" passes
        // the stored RTF on.
        QTest::newRow("unknown transform keeps text") << rich << QStringLiteral("Shout") << ok
                                                      << QStringList{utf8, plain} << "Hello";
        // A link clip is offered as text. The URI list is for attachments.
        QTest::newRow("link is plain text") << clip(ClipKind::link, QStringLiteral("https://example.org/"))
                                            << original << ok << QStringList{utf8, plain} << "https://example.org/";
        QTest::newRow("combined text parts")
            << clip(ClipKind::combined, QString(), {}, textParts) << original << ok << QStringList{utf8, plain}
            << "a\n\nb";
        // A transform works on text, and this clip has none, so there is nothing to offer and the
        // call fails instead of giving an empty offer.
        QTest::newRow("lowercase without text")
            << clip(ClipKind::image, QString(), {QStringLiteral("Assets/IMG/a.png")}) << QStringLiteral("Lowercase")
            << int(Code::validationMissingMandatoryProperty) << QStringList{} << "";
        QTest::newRow("PNG image") << clip(ClipKind::image, QString(), {QStringLiteral("Assets/IMG/a.png")})
                                   << original << ok << QStringList{png} << "";
        // The image is converted to PNG, and the original TIFF bytes are offered after it.
        QTest::newRow("TIFF image") << clip(ClipKind::image, QString(), {QStringLiteral("Assets/IMG/a.tiff")})
                                    << original << ok << QStringList{png, tiff} << "";
        // Unlike a TIFF, a JPEG is offered in converted form alone.
        QTest::newRow("JPEG image") << clip(ClipKind::image, QString(), {QStringLiteral("Assets/IMG/a.jpeg")})
                                    << original << ok << QStringList{png} << "";
        // An image that cannot be decoded is not an error: the clip is offered as a file instead.
        QTest::newRow("image that does not load")
            << clip(ClipKind::image, QString(), {QStringLiteral("Assets/IMG/broken.png")}) << original << ok
            << QStringList{uris} << "";
        // A file clip does not offer its text "notes", so pasting it gives the file and not the
        // words.
        QTest::newRow("file") << clip(ClipKind::file, QStringLiteral("notes"), {QStringLiteral("Assets/F1/ok.txt")})
                              << original << ok << QStringList{uris} << "";
        // A combined clip differs from a file clip in offering both the text of its parts and the
        // file list.
        QTest::newRow("combined with a file")
            << clip(ClipKind::combined, QString(), {},
                    QList<CombinedPart>{{QStringLiteral("a"), {QStringLiteral("Assets/F1/ok.txt")}}})
            << original << ok << QStringList{utf8, plain, uris} << "a";
        QTest::newRow("missing attachment")
            << clip(ClipKind::file, QString(), {QStringLiteral("Assets/F1/none")}) << original << posix
            << QStringList{} << "";
        // Uppercase would use only the text, yet the attachment link that leads outside is still
        // refused.
        QTest::newRow("checks run whatever the transform")
            << clip(ClipKind::text, QStringLiteral("x"), {QStringLiteral("Assets/F1/link")}) << QStringLiteral("Uppercase")
            << int(Code::fileReadInvalidFileName) << QStringList{} << "";
    }

    void contents()
    {
        QFETCH(Clip, input);
        QFETCH(QString, transform);
        QFETCH(int, expected);
        QFETCH(QStringList, types);
        QFETCH(QString, text);
        Library lib;
        PasteboardOffer content;
        QCOMPARE(outcome([&] { content = PasteboardWriter::contents(input, lib.context, transform); }), expected);
        // Rows that expect an error have no offer to look at, and content is still empty.
        if (expected != ok)
            return;
        QCOMPARE(content.types(), types);
        if (types.contains(QStringLiteral("text/plain"))) {
            QCOMPARE(content.data(u"text/plain").value(), text.toUtf8());
            QCOMPARE(content.data(u"text/plain;charset=utf-8").value(), text.toUtf8());
        }
        if (types.contains(QStringLiteral("text/rtf"))) {
            // The stored RTF must come through byte for byte, under both of its names.
            QCOMPARE(content.data(u"text/rtf").value(), input.richText.value());
            QCOMPARE(content.data(u"application/rtf").value(), input.richText.value());
        }
        if (types.contains(QStringLiteral("text/uri-list"))) {
            // The list is built again from the checked export paths. Each entry ends in CR LF, the
            // last one too.
            QByteArray expectedList;
            for (const QString &path : PasteboardWriter::validatedExportURLs({input}, lib.context))
                expectedList += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
            QCOMPARE(content.data(u"text/uri-list").value(), expectedList);
            // Without this, an empty list on both sides would pass as equal.
            QVERIFY(expectedList.startsWith("file:///"));
        }
        if (types.contains(QStringLiteral("image/png"))) {
            QImage image;
            // Decoding the data proves that it really is a PNG, also where the attachment was a
            // TIFF or JPEG.
            QVERIFY(image.loadFromData(content.data(u"image/png").value(), "PNG"));
            QCOMPARE(image.size(), QSize(32, 16));
            // An attachment that is already a PNG is passed on unchanged; encoding it again could
            // alter its bytes.
            if (input.assetPaths.first().endsWith(u".png"))
                QCOMPARE(content.data(u"image/png").value(), lib.dir.read(input.assetPaths.first()));
        }
        if (types.contains(QStringLiteral("image/tiff")))
            QCOMPARE(content.data(u"image/tiff").value(), lib.dir.read(input.assetPaths.first()));
        const auto mime = content.mimeData();
        // The MIME object must carry exactly the offered types, with none added or lost on the
        // way.
        QCOMPARE(mime->formats().size(), types.size());
    }

    void batch()
    {
        Library lib;
        // Braces delimit groups in RTF, so this text shows whether they are escaped there and left
        // alone in the plain text.
        const Clip a = clip(ClipKind::text, QStringLiteral("a{b}"));
        const Clip empty = clip(ClipKind::text, QString());
        // Empty texts are left out of the plain text; the rich document keeps the separator.
        const PasteboardOffer twoTexts = batchContents({a, empty}, lib.context);
        QCOMPARE(twoTexts.types(), (QStringList{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                                QStringLiteral("text/rtf"), QStringLiteral("application/rtf")}));
        QCOMPARE(twoTexts.data(u"text/plain").value(), QByteArray("a{b}"));
        // The first paragraph mark ends the line of a, and the second is the separator before the
        // empty clip. The last brace closes the document.
        QVERIFY(twoTexts.data(u"text/rtf").value().endsWith("a\\{b\\}\\par\n\\par\n}"));

        // One file referenced by two clips: listed once, no RTF beside files.
        const Clip f1 = clip(ClipKind::file, QStringLiteral("one"), {QStringLiteral("Assets/F1/ok.txt")});
        const Clip f2 = clip(ClipKind::file, QStringLiteral("two"), {QStringLiteral("Assets/F1/ok.txt")});
        const PasteboardOffer files = batchContents({f1, f2}, lib.context);
        // Several file clips do offer their texts, joined by a blank line, while one file clip
        // alone does not.
        QCOMPARE(files.types(), (QStringList{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                             QStringLiteral("text/uri-list")}));
        QCOMPARE(files.data(u"text/plain").value(), QByteArray("one\n\ntwo"));
        QCOMPARE(files.data(u"text/uri-list").value(),
                 QUrl::fromLocalFile(lib.real(QStringLiteral("Assets/F1/ok.txt"))).toEncoded() + "\r\n");

        // A single clip is copied as "Original".
        QCOMPARE(batchContents({f1}, lib.context).types(), QStringList{QStringLiteral("text/uri-list")});
        // The limits on the number of clips hold here as in prepare: none and 2001 fail with the
        // same code.
        QCOMPARE(outcome([&] { batchContents({}, lib.context); }), int(Code::validationMissingMandatoryProperty));
        QCOMPARE(outcome([&] { batchContents(QList<Clip>(2001, a), lib.context); }),
                 int(Code::validationMissingMandatoryProperty));
    }

    void payloadRichDocument()
    {
        Library lib;
        Clip rich = clip(ClipKind::text, QStringLiteral("plain"));
        // The RTF says "styled" and the text says "plain", so the word found in the document tells
        // which of the two it was built from.
        rich.richText = QByteArray("{\\rtf1 styled}");
        ExportContext context = lib.context;

        // The library's context reads stored RTF with our reader.
        QVERIFY(payload({rich}, context).rtf.value().contains("styled}"));

        // Without a reader, or when it fails, the plain parts make the document.
        context.readRichText = {};
        // An empty reader, one that throws and one that returns an empty string are treated alike:
        // the clip's plain text is used and the call succeeds.
        QVERIFY(payload({rich}, context).rtf.value().contains("plain}"));
        context.readRichText = [](QByteArrayView) -> std::optional<QString> { throw DecodingError(QStringLiteral("bad")); };
        QVERIFY(payload({rich}, context).rtf.value().contains("plain}"));
        context.readRichText = [](QByteArrayView) -> std::optional<QString> { return QString(); };
        QVERIFY(payload({rich}, context).rtf.value().contains("plain}"));

        context.readRichText = [](QByteArrayView) -> std::optional<QString> { return QStringLiteral("styled"); };
        const ExportPayload parsed = payload({rich}, context);
        QVERIFY(parsed.rtf.value().contains("styled}"));
        // What the reader returns goes into the rich document only. The plain text stays that of
        // the clip.
        QCOMPARE(parsed.text, QStringLiteral("plain"));

        context.readRichText = [](QByteArrayView) -> std::optional<QString> { return QString(maxDocumentLength + 1, u'x'); };
        // A document one character too long is refused. It does not fall back to the plain text as
        // a failed reader does.
        QCOMPARE(outcome([&] { payload({rich}, context); }), int(Code::fileReadTooLarge));

        CancellationToken token;
        // Cancelled before the call, so payload has to look at the token itself and must not
        // return a finished result.
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, payload({rich}, lib.context, token));
    }

    // A folder of a checked attachment path swapped for a link afterwards: reads through the
    // checked path must not follow it out of the attachment folder.
    void attachmentSwappedForLinkAfterCheck()
    {
        Library lib;
        // Same folder and file name as the attachment but other content, so the bytes read show
        // which file was reached.
        lib.outside.write(QStringLiteral("F1/ok.txt"), "not the attachment");
        const QStringList urls = PasteboardWriter::validatedURLs({QStringLiteral("Assets/F1/ok.txt")}, lib.context);
        // Shows that the read works while the folder is real, so the later refusal is due to the
        // link.
        QCOMPARE(archivefiles::readBoundedNoLinks(urls.first(), 100, CancellationToken::none()), QByteArray("hello"));

        // The string in urls stays the same, but its folder now leads outside. A check made
        // earlier says nothing about the path any more, so the read has to refuse links by itself.
        QVERIFY(QDir().rename(lib.dir.file(QStringLiteral("Assets/F1")), lib.dir.file(QStringLiteral("Assets/F1-old"))));
        QVERIFY(QFile::link(lib.outside.file(QStringLiteral("F1")), lib.dir.file(QStringLiteral("Assets/F1"))));
        // A plain no-follow open of the last component would read the outside file.
        QCOMPARE(archivefiles::readBounded(urls.first(), 100, CancellationToken::none(), false),
                 QByteArray("not the attachment"));
        // Written out instead of using the macro, because the error number is checked as well.
        try {
            archivefiles::readBoundedNoLinks(urls.first(), 100, CancellationToken::none());
            QFAIL("read through a link");
        } catch (const PosixError &e) {
            // Which number comes back for a link in place of a folder depends on how the system
            // reports it, so both are accepted.
            QVERIFY(e.errnum() == ELOOP || e.errnum() == ENOTDIR);
        }
        // Asking for the size must refuse the link too, or the size would be that of the outside
        // file.
        QVERIFY_THROWS_EXCEPTION(PosixError, archivefiles::regularFileSizeNoLinks(urls.first()));
        // A file swapped for a link to itself is refused the same way.
        QVERIFY(QFile::remove(lib.dir.file(QStringLiteral("Assets/F1"))));
        // The link has to go before the real folder can take its name back. Removing a link leaves
        // its target alone.
        QVERIFY(QDir().rename(lib.dir.file(QStringLiteral("Assets/F1-old")), lib.dir.file(QStringLiteral("Assets/F1"))));
        QVERIFY(QFile::remove(urls.first()));
        // Now the folders are real and only the last piece is a link, the counterpart of the case
        // above.
        QVERIFY(QFile::link(lib.outside.file(QStringLiteral("secret.txt")), urls.first()));
        QVERIFY_THROWS_EXCEPTION(PosixError, archivefiles::readBoundedNoLinks(urls.first(), 100, CancellationToken::none()));
    }

    void ownDragTypes()
    {
        const QUuid a = QUuid::fromString(QStringLiteral("6f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
        const QUuid b = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000a"));
        // Ids are written in capitals and without braces, whereas QUuid::toString by default gives
        // small letters in braces.
        QCOMPARE(PasteboardTypes::clipIDData(a), QByteArray("6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"));
        // A JSON array that keeps the order and the repeated id. No ids give an empty array, not
        // empty data.
        QCOMPARE(PasteboardTypes::clipIDsData({a, b, a}),
                 QByteArray("[\"6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9\",\"00000000-0000-0000-0000-00000000000A\"]"));
        QCOMPARE(PasteboardTypes::clipIDsData({}), QByteArray("[]"));
        // The space and the "#" must be escaped: a bare "#" would start a fragment and cut the
        // file name short.
        QCOMPARE(PasteboardTypes::uriList({QStringLiteral("/tmp/a b#c.txt")}), QByteArray("file:///tmp/a%20b%23c.txt\r\n"));
    }
};

ONDREL_TEST(TestPasteboardWriter)
#include "TestPasteboardWriter.moc"
