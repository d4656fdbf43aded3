/*
 * Checks how a clip is flattened into the rows of a combined preview, and which stored files such
 * a preview may show. Clips are built in memory and handed to the projection, which then gives its
 * rows and its distinct attachment paths; past a limit it throws FileError instead. An
 * attachment's kind is told from its path alone, whereas the check of the file itself runs on real
 * files, folders and links in a TempLibrary set up anew for each row.
 */
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "model/ClipKind.h"
#include "pasteboard/ClipExport.h"
#include "pasteboard/CombinedPreviewProjection.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// Lets a test column hold a ClipKind, as the table for kind() needs. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(ClipKind)

namespace {

// An empty list still sets parts, which is not the same as parts being unset; the case that needs
// it unset calls reset() afterwards. The paths in own go to the clip itself, apart from those
// named by its parts.
Clip combined(QList<CombinedPart> parts, QStringList own = {})
{
    Clip clip = Clip::create(ClipKind::combined, QStringLiteral("Combined"), QString(), QString(), QString());
    clip.parts = std::move(parts);
    clip.assetPaths = std::move(own);
    return clip;
}

const QString kA = QStringLiteral("Assets/A/a.png");
const QString kB = QStringLiteral("Assets/B/b.pdf");

} // namespace

class TestCombinedPreviewProjection : public QObject {
    Q_OBJECT

private slots:
    // Ids count every part, also one that gives no row; every attachment gets a row of its own,
    // and assetPaths holds each path once.
    void items_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("assetPaths");
        // The middle part is empty and gives no row, yet the third keeps index 2. Numbering rows
        // instead of parts would give 1:text.
        QTest::newRow("parts 0 and 2") << 0 << QStringList{"0:text", "2:text"} << QStringList{};
        QTest::newRow("blanks are a text") << 1 << QStringList{"0:text"} << QStringList{};
        // Part 0 has no text and so starts with its attachment; in part 1 the text comes first.
        // The clip's own list names the path as well, but since a part already has it, no further
        // row follows.
        QTest::newRow("one path in two parts") << 2 << QStringList{"0:asset:0", "1:text", "1:asset:0"} << QStringList{kA};
        // The last number counts attachments within the part, repeats included. The path list
        // keeps the order of first appearance, so A, B, A becomes A, B.
        QTest::newRow("same path twice in a part") << 3 << QStringList{"0:asset:0", "0:asset:1", "0:asset:2"}
                                                   << QStringList{kA, kB};
        // A path in the clip's own list that no part names still gets a row, under the index after
        // the last part: 2 when there are two parts.
        QTest::newRow("orphan after the last part") << 4 << QStringList{"0:text", "1:text", "2:asset:0"}
                                                    << QStringList{kB};
        // A clip of another kind is treated as a single part made of its text and its attachments.
        QTest::newRow("not combined: its own part 0") << 5 << QStringList{"0:text", "0:asset:0"} << QStringList{kA};
        // With parts unset, the clip's text takes their place. In the next row parts is set but
        // empty and there is no text either, so nothing is left to show.
        QTest::newRow("combined without parts, a text") << 6 << QStringList{"0:text"} << QStringList{};
        QTest::newRow("no content") << 7 << QStringList{} << QStringList{};
    }
    void items()
    {
        QFETCH(int, which);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, assetPaths);
        Clip clip;
        // The row carries a number and the switch builds the clip for it, so the labels must stay
        // in step with the first column of the table. Number 7 lands in default.
        switch (which) {
        case 0:
            clip = combined({{"first", {}}, {"", {}}, {"third", {}}});
            break;
        case 1:
            clip = combined({{"   ", {}}});
            break;
        case 2:
            clip = combined({{"", {kA}}, {"second", {kA}}}, {kA});
            break;
        case 3:
            clip = combined({{"", {kA, kB, kA}}});
            break;
        case 4:
            clip = combined({{"one", {}}, {"two", {}}}, {kB});
            break;
        case 5:
            clip = Clip::create(ClipKind::image, QStringLiteral("Picture"), QStringLiteral("caption"), QString(), QString());
            clip.assetPaths = {kA};
            break;
        case 6:
            clip = combined({});
            clip.parts.reset();
            clip.text = QStringLiteral("only text");
            break;
        default:
            clip = combined({});
            break;
        }
        const CombinedPreviewProjection projection(clip);
        QStringList got;
        for (const CombinedPreviewItem &item : projection.items())
            got << item.id;
        // String lists compare in order, so this pins the sequence of the rows as well as their
        // ids.
        QCOMPARE(got, ids);
        QCOMPARE(projection.assetPaths(), assetPaths);
    }

    // Texts keep their blanks and carry the kind their content gives; attachments name the
    // stored path.
    void itemContent()
    {
        const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>");
        const QString code = QStringLiteral("int main() {\n    return 0;\n}\n");
        // Three parts give four rows: text 0, text 1, the attachment of part 1, text 2. The
        // subscripts below count rows, not parts.
        const CombinedPreviewProjection projection(combined({{"  plain words ", {}}, {svg, {kA}}, {code, {}}}));
        const QList<CombinedPreviewItem> items = projection.items();
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0].value, QStringLiteral("  plain words "));
        QCOMPARE(items[0].kind, ClipKind::text);
        QCOMPARE(items[1].kind, ClipKind::svg);
        QCOMPARE(items[1].content, CombinedPreviewItem::Content::text);
        QCOMPARE(items[2].content, CombinedPreviewItem::Content::asset);
        QCOMPARE(items[2].value, kA);
        QCOMPARE(items[2].kind, ClipKind::image);
        QCOMPARE(items[3].kind, ClipKind::code);
    }

    // Past ClipExport's limits the projection fails as it does, and the files go uncounted.
    void tooLarge_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("pathsPerPart");
        QTest::addColumn<bool>("throws");
        // Both limits are 2000 and inclusive. Attachments are summed over the parts: 1000 × 2 =
        // 2000 passes and 667 × 3 = 2001 fails, although no part holds more than three.
        QTest::newRow("2000 parts") << 2000 << 0 << false;
        QTest::newRow("2001 parts") << 2001 << 0 << true;
        QTest::newRow("2000 attachments over the parts") << 1000 << 2 << false;
        QTest::newRow("2001 attachments over the parts") << 667 << 3 << true;
    }
    void tooLarge()
    {
        QFETCH(int, parts);
        QFETCH(int, pathsPerPart);
        QFETCH(bool, throws);
        QList<CombinedPart> list;
        // Part and position both go into the path, so no two paths are equal and dropping
        // duplicates cannot lower the count compared below.
        for (int p = 0; p < parts; ++p) {
            QStringList paths;
            for (int n = 0; n < pathsPerPart; ++n)
                paths << QStringLiteral("Assets/%1/%2.png").arg(p).arg(n);
            list.append(CombinedPart(QStringLiteral("part %1").arg(p), paths));
        }
        // Built ahead of the try block, so that a FileError caught there comes from the projection
        // and not from making the clip.
        const Clip clip = combined(list);
        bool thrown = false;
        try {
            const CombinedPreviewProjection projection(clip);
            QCOMPARE(projection.assetPaths().size(), qsizetype(parts) * pathsPerPart);
        } catch (const FileError &error) {
            thrown = true;
            QCOMPARE(error.code(), FileError::Code::fileReadTooLarge);
        }
        QCOMPARE(thrown, throws);
    }

    void kind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<ClipKind>("kind");
        // The ending is compared without regard to case. SVG has a kind of its own and is not
        // filed under images.
        QTest::newRow("png") << "Assets/X/a.png" << ClipKind::image;
        QTest::newRow("PNG in capitals") << "Assets/X/SHOT.PNG" << ClipKind::image;
        QTest::newRow("jpeg") << "Assets/X/photo.jpeg" << ClipKind::image;
        QTest::newRow("svg") << "Assets/X/logo.svg" << ClipKind::svg;
        QTest::newRow("SVG in capitals") << "Assets/X/LOGO.SVG" << ClipKind::svg;
        QTest::newRow("webm") << "Assets/X/clip.webm" << ClipKind::video;
        QTest::newRow("mp4") << "Assets/X/clip.MP4" << ClipKind::video;
        QTest::newRow("no extension") << "Assets/X/README" << ClipKind::file;
        QTest::newRow("pdf") << "Assets/X/paper.pdf" << ClipKind::file;
        QTest::newRow("unknown extension") << "Assets/X/data.zzqq" << ClipKind::file;
        // A dot at the start of the name does not begin an ending. The next row shows that a dot
        // in a folder name does not count either.
        QTest::newRow("hidden name") << "Assets/X/.png" << ClipKind::file;
        QTest::newRow("dot in the folder only") << "Assets/X.png/notes" << ClipKind::file;
    }
    void kind()
    {
        QFETCH(QString, path);
        QFETCH(ClipKind, kind);
        QCOMPARE(CombinedPreviewProjection::kind(path), kind);
    }

    // Only a regular file itself, inside the attachment folder, of at most 100 MiB is shown.
    void assetFile_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("shown");
        // 100 × 1024 × 1024 = 104,857,600, and the limit itself still passes.
        QTest::newRow("exactly 104,857,600 bytes") << "sparse:104857600" << true;
        QTest::newRow("one byte more") << "sparse:104857601" << false;
        QTest::newRow("empty file") << "sparse:0" << true;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a link to a file beside it: the file") << "link" << true;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("outside the attachment folder") << "outside" << false;
    }
    void assetFile()
    {
        QFETCH(QString, layout);
        QFETCH(bool, shown);
        TempLibrary library;
        const QString stored = QStringLiteral("Assets/F/file.bin");
        const QString path = library.file(stored);
        // Opening a file for writing does not create missing folders. For the row "missing" this
        // folder is all that gets made.
        QVERIFY(QDir().mkpath(library.file(QStringLiteral("Assets/F"))));
        // The size follows the seven characters of the prefix. The QFile closes at the end of the
        // block, before the file is examined.
        if (layout.startsWith(u"sparse:")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A hole, not written bytes: the size is what counts.
            QVERIFY(file.resize(layout.mid(7).toLongLong()));
        } else if (layout == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (layout == u"link") {
            library.write(QStringLiteral("Assets/F/real.bin"), "bytes");
            // The target comes first, then the name of the link. This link ends at a regular file
            // inside the attachment folder, unlike the one in the next branch.
            QVERIFY(QFile::link(library.file(QStringLiteral("Assets/F/real.bin")), path));
        } else if (layout == u"outside") {
            // A folder of the attachment folder that links out of it.
            library.write(QStringLiteral("secret.bin"), "bytes");
            // Assets/L leads to the library root, so Assets/L/secret.bin looks inside by its text
            // but ends outside. Two steps up from Assets/F reach the same file without a link.
            // Comparing path prefixes alone would let both through.
            QVERIFY(QFile::link(library.path(), library.file(QStringLiteral("Assets/L"))));
            QVERIFY(!CombinedPreviewProjection::assetFile(library.path(), QStringLiteral("Assets/L/secret.bin")));
            QVERIFY(!CombinedPreviewProjection::assetFile(library.path(), QStringLiteral("Assets/F/../../secret.bin")));
            // Nothing was created at the common path in this layout, so the check below would pass
            // without testing anything.
            return;
        }
        const std::optional<QString> file = CombinedPreviewProjection::assetFile(library.path(), stored);
        QCOMPARE(file.has_value(), shown);
        // Both sides are resolved, so this holds whether the result names the link or its target,
        // and also when the temporary folder is itself reached through a link.
        if (shown)
            QCOMPARE(QFileInfo(*file).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    }
};

ONDREL_TEST(TestCombinedPreviewProjection)
#include "TestCombinedPreviewProjection.moc"
