/*
 * Checks how SharePackage::make turns a clip into either one raw file or a ZIP, what it refuses,
 * and how StoredZIP counts its bytes. The tables give a shape word; the test builds a clip from it
 * over a fresh Attachments folder, calls make, and compares the name and contents or the failure.
 * ZIP results are written to disk and go through checkZip, so python3 and unzip must be on the
 * PATH. failureOf flattens exceptions to text so that a table row can hold the expected outcome.
 */
#include "ArchiveFixture.h"
#include "TestRegistry.h"

#include "io/ArchiveFiles.h"
#include "archive/SharePackage.h"
#include "archive/StoredZIP.h"
#include "json/JsonReader.h"
#include "util/Uuid.h"

#include <QProcess>
#include <QtTest>

#include <cerrno>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// An exitCode of -1 stands for a program that did not start, ran out of time or crashed, so a
// comparison with 0 fails in those cases too.
struct Tool {
    int exitCode = -1;
    QByteArray output;
};

Tool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    // Errors go into the same output as normal text, because checkZip prints that output when a
    // tool rejects the archive.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Tool t;
    if (!p.waitForStarted(10'000))
        return t;
    // A hung tool is killed and waited for, so that the QProcess is not destroyed while it still
    // runs. Its output is dropped and exitCode stays -1.
    if (!p.waitForFinished(60'000)) {
        p.kill();
        p.waitForFinished(5'000);
        return t;
    }
    t.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.output = p.readAll();
    return t;
}

// The SharePackageError code, "posix:<errno>", "none", or "other".
QString failureOf(const std::function<void()> &f)
{
    // PosixError keeps its errno in the text, which is how the missing-file row tells ENOENT from
    // a refusal by SharePackage. Cancellation has no handler of its own and comes out as "other".
    try {
        f();
    } catch (const SharePackageError &e) {
        switch (e.code()) {
        case SharePackageError::Code::empty:
            return QStringLiteral("empty");
        case SharePackageError::Code::tooLarge:
            return QStringLiteral("tooLarge");
        case SharePackageError::Code::missingAsset:
            return QStringLiteral("missingAsset");
        case SharePackageError::Code::invalidShape:
            return QStringLiteral("invalidShape");
        }
    } catch (const PosixError &e) {
        return QStringLiteral("posix:%1").arg(e.errnum());
    } catch (...) {
        return QStringLiteral("other");
    }
    return QStringLiteral("none");
}

// An attachment folder with a few files; paths are the stored "Assets/<UUID>/<name>" texts.
struct Attachments {
    // Two separate folders: the link rows in failures() point from the first into the second,
    // which must stay out of reach.
    TempLibrary lib;
    TempLibrary outside;
    QMap<QString, QString> path; // short name → stored path

    // The names are picked for safeName as much as for their content. The two accented letters
    // become underscores, 130 letters go past the cap of 120, and the odd name turns its newline,
    // tab and U+65E5 into one underscore each while the dots stay, which gives _..__.png.
    Attachments()
    {
        QDir().mkpath(lib.file(QStringLiteral("Assets")));
        add(QStringLiteral("x"), QStringLiteral("x.png"), ArchiveFixture::pngLike(3000, 3));
        add(QStringLiteral("y"), QStringLiteral("y.png"), ArchiveFixture::pngLike(1200, 5));
        add(QStringLiteral("resume"), QStringLiteral("r\u00e9sum\u00e9.pdf"), "%PDF-1.7 resume");
        add(QStringLiteral("long"), QString(130, u'L'), "long name");
        add(QStringLiteral("svg"), QStringLiteral("drawing.svg"), "<svg/>");
        add(QStringLiteral("odd"), QStringLiteral("\n..\t\u65e5.png"), "odd name");
        outside.write(QStringLiteral("secret.txt"), "outside the library");
    }

    QString folder() const { return lib.file(QStringLiteral("Assets")); }

    // A new UUID folder per call keeps equal file names apart. Tests reach the stored path by the
    // short key, since the UUID differs from run to run.
    void add(const QString &key, const QString &name, const QByteArray &bytes)
    {
        const QString p = QStringLiteral("Assets/") + uuidText(newUuid()) + u'/' + name;
        lib.write(p, bytes);
        path.insert(key, p);
    }
};

// The slash in the title is there for shapes(), which looks for it in escaped form in the
// manifest.
Clip clipOf(ClipKind kind, const QString &text)
{
    Clip c = Clip::create(kind, QStringLiteral("A title / with slash"), text, QStringLiteral("Editor"), QStringLiteral("editor"));
    return c;
}

// Top-level keys of the pretty-printed manifest, in written order.
QStringList topLevelKeys(const QByteArray &manifest)
{
    // Works on the text, since the written order of the keys is what is being checked. It relies
    // on an indent of two spaces per level, which puts the opening quote of a top-level key at
    // index 2. For the key "text" the name starts at index 3 and the next quote is at 7, so mid(3,
    // 4) cuts it out.
    QStringList keys;
    for (const QByteArray &line : manifest.split('\n')) {
        if (line.startsWith("  \"") && !line.startsWith("   ")) {
            const qsizetype end = line.indexOf('"', 3);
            keys.append(QString::fromUtf8(line.mid(3, end - 3)));
        }
    }
    return keys;
}

} // namespace

class TestSharePackage : public QObject {
    Q_OBJECT
private slots:
    // A clip that a single plain file can hold goes out raw, named after its attachment or its ID;
    // otherwise it is a ZIP, with attachments first and the manifest last.
    void shapes_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("filename"); // <ID> stands for the clip's UUID text
        QTest::addColumn<QStringList>("entries"); // empty: not a ZIP
        QTest::newRow("text") << "text" << "clip-<ID>.txt" << QStringList();
        QTest::newRow("svg text") << "svg text" << "clip-<ID>.svg" << QStringList();
        QTest::newRow("image") << "image" << "r_sum_.pdf" << QStringList();
        QTest::newRow("long file name") << "long" << QString(120, u'L') << QStringList();
        QTest::newRow("odd file name") << "odd" << "_..__.png" << QStringList();
        // Text and file hold the same bytes here, so sending the file alone loses nothing. The
        // next row's text has one more space, and both versions must be kept.
        QTest::newRow("svg whose file holds the text") << "svg same" << "drawing.svg" << QStringList();
        QTest::newRow("svg whose file differs")
            << "svg differs" << "clip-<ID>.zip"
            << QStringList{"attachments/0001-drawing.svg", "clip.txt", "parts/0001.txt", "manifest.json"};
        QTest::newRow("rich text") << "rich" << "clip-<ID>.zip"
                                   << QStringList{"clip.txt", "clip.rtf", "parts/0001.txt", "manifest.json"};
        // Rich text that is present but empty still leads to a ZIP, though it adds no clip.rtf and
        // no richText key.
        QTest::newRow("empty rich text") << "empty rich" << "clip-<ID>.zip"
                                         << QStringList{"clip.txt", "parts/0001.txt", "manifest.json"};
        QTest::newRow("rich text only") << "rich only" << "clip-<ID>.zip" << QStringList{"clip.rtf", "manifest.json"};
        QTest::newRow("image with a caption")
            << "image caption" << "clip-<ID>.zip"
            << QStringList{"attachments/0001-x.png", "clip.txt", "parts/0001.txt", "manifest.json"};
        // The second part has no text, so there is no parts/0002.txt, and x.png is used by both
        // parts yet packed once.
        QTest::newRow("combined")
            << "combined" << "clip-<ID>.zip"
            << QStringList{"attachments/0001-x.png", "attachments/0002-y.png", "clip.txt", "parts/0001.txt", "manifest.json"};
        QTest::newRow("odd name inside a ZIP")
            << "odd zip" << "clip-<ID>.zip"
            << QStringList{"attachments/0001-_..__.png", "attachments/0002-r_sum_.pdf", "clip.txt", "parts/0001.txt",
                           "manifest.json"};
    }

    void shapes()
    {
        QFETCH(QString, shape);
        QFETCH(QString, filename);
        QFETCH(QStringList, entries);
        Attachments a;
        Clip clip;
        QByteArray raw; // expected bytes of a file that is not a ZIP
        if (shape == u"text") {
            clip = clipOf(ClipKind::text, QStringLiteral("hello"));
            raw = "hello";
        } else if (shape == u"svg text") {
            clip = clipOf(ClipKind::svg, QStringLiteral("<svg>\u00e9</svg>"));
            raw = QStringLiteral("<svg>\u00e9</svg>").toUtf8();
        } else if (shape == u"image" || shape == u"long" || shape == u"odd") {
            clip = clipOf(ClipKind::image, QString());
            const QString key = shape == u"image" ? QStringLiteral("resume") : shape;
            clip.assetPaths = {a.path[key]};
            raw = a.lib.read(a.path[key]);
        } else if (shape == u"svg same") {
            clip = clipOf(ClipKind::svg, QStringLiteral("<svg/>"));
            clip.assetPaths = {a.path[QStringLiteral("svg")]};
            raw = "<svg/>";
        } else if (shape == u"svg differs") {
            clip = clipOf(ClipKind::svg, QStringLiteral("<svg />"));
            clip.assetPaths = {a.path[QStringLiteral("svg")]};
        } else if (shape == u"rich" || shape == u"empty rich") {
            clip = clipOf(ClipKind::text, QStringLiteral("Bold"));
            clip.richText = shape == u"rich" ? QByteArray("{\\rtf1 {\\b Bold}}") : QByteArray();
        } else if (shape == u"rich only") {
            clip = clipOf(ClipKind::text, QString());
            clip.richText = QByteArray("{\\rtf1 x}");
        } else if (shape == u"image caption") {
            clip = clipOf(ClipKind::image, QStringLiteral("caption"));
            clip.assetPaths = {a.path[QStringLiteral("x")]};
        } else if (shape == u"combined") {
            clip = clipOf(ClipKind::combined, QStringLiteral("a\n\nb"));
            const QString x = a.path[QStringLiteral("x")], y = a.path[QStringLiteral("y")];
            // x is entry 1 and y entry 2, after assetPaths. The second part asks for y before x,
            // so its list in the manifest has to run 2, 1.
            clip.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("a"), {x}), CombinedPart(QString(), {y, x})};
            clip.assetPaths = {x, y};
        } else if (shape == u"odd zip") {
            clip = clipOf(ClipKind::file, QStringLiteral("two files"));
            clip.assetPaths = {a.path[QStringLiteral("odd")], a.path[QStringLiteral("resume")]};
        }

        const SharePackage::Output out = SharePackage::make(clip, a.folder());
        QCOMPARE(out.filename, QString(filename).replace(QStringLiteral("<ID>"), uuidText(clip.id)));
        if (entries.isEmpty()) {
            QCOMPARE(out.data, raw);
            return;
        }

        TempLibrary work;
        const QString zip = work.file(out.filename);
        work.write(out.filename, out.data);
        // checkZip compares the order of the entries, which the sorted comparison below cannot
        // see. A check that fails in there returns from checkZip alone, and this function goes on.
        checkZip(zip, entries);

        // Extracted, every entry lands inside the target folder with its bytes.
        const QString into = work.file(QStringLiteral("extracted"));
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), into}).exitCode, 0);
        QStringList sortedEntries = entries;
        sortedEntries.sort();
        QCOMPARE(filesBelow(into), sortedEntries);
        if (!clip.text.isEmpty())
            QCOMPARE(work.read(QStringLiteral("extracted/clip.txt")), clip.text.toUtf8());

        const QByteArray manifest = work.read(QStringLiteral("extracted/manifest.json"));
        // Alphabetical, the order in which the manifest must be written. richText is left out, not
        // written as null, when there is none, which leaves six keys.
        QStringList keys{QStringLiteral("attachments"), QStringLiteral("clipID"), QStringLiteral("parts"),
                         QStringLiteral("richText"), QStringLiteral("text"), QStringLiteral("title"),
                         QStringLiteral("version")};
        const bool withRich = clip.richText && !clip.richText->isEmpty();
        if (!withRich)
            keys.removeOne(QStringLiteral("richText"));
        QCOMPARE(topLevelKeys(manifest), keys);
        // Looked for in the raw bytes, because parsing would turn the escaped slash back into a
        // plain one.
        QVERIFY(manifest.contains("A title \\/ with slash"));
        const auto doc = json::JsonDocument::parse(manifest);
        const json::ObjectReader m = doc->root().toObject();
        QCOMPARE(m.int64("version"), std::optional<qint64>(1));
        QCOMPARE(m.string("clipID"), std::optional<QString>(uuidText(clip.id)));
        QCOMPARE(m.string("text"), std::optional<QString>(clip.text));
        QCOMPARE(m.string("richText"), withRich ? std::optional<QString>(QStringLiteral("clip.rtf")) : std::nullopt);
        QStringList attachmentEntries = entries.filter(QStringLiteral("attachments/"));
        QStringList listed;
        m.array("attachments")->forEach([&](const json::ValueReader &v, qsizetype) { listed.append(v.toString()); });
        QCOMPARE(listed, attachmentEntries);
        if (shape == u"combined") {
            QStringList second;
            QCOMPARE(m.array("parts")->size(), 2);
            m.array("parts")->forEach([&](const json::ValueReader &v, qsizetype i) {
                if (i == 1)
                    v.toObject().array("attachments")->forEach(
                        [&](const json::ValueReader &n, qsizetype) { second.append(n.toString()); });
            });
            QCOMPARE(second, (QStringList{QStringLiteral("attachments/0002-y.png"), QStringLiteral("attachments/0001-x.png")}));
        }
    }

    // A shape that failures() does not know as a keyword is used as the stored path itself, as
    // with /etc/passwd.
    void failures_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("failure");
        QTest::newRow("nothing to share") << "empty" << "empty";
        QTest::newRow("only an empty part") << "empty part" << "empty";
        // The limit counts mentions and not distinct files: 2,000 copies of one path pass, one
        // more is refused.
        QTest::newRow("2,000 paths (duplicates)") << "2000" << "none";
        QTest::newRow("2,001 paths (duplicates)") << "2001" << "invalidShape";
        // 1,000 paths on the clip, 1,000 in the first part and 1 in the second: no single list is
        // over the limit, but the sum is 2,001.
        QTest::newRow("2,001 paths across parts") << "2001 parts" << "invalidShape";
        QTest::newRow("1,001 parts") << "1001 parts" << "invalidShape";
        QTest::newRow("parent piece") << "Assets/x/../y" << "missingAsset";
        QTest::newRow("doubled slash") << "Assets//y" << "missingAsset";
        QTest::newRow("two pieces") << "Assets/y" << "missingAsset";
        QTest::newRow("absolute path") << "/etc/passwd" << "missingAsset";
        QTest::newRow("NUL inside") << "nul" << "missingAsset";
        QTest::newRow("folder linked outside") << "folder link" << "missingAsset";
        QTest::newRow("file linked outside") << "file link" << "missingAsset";
        QTest::newRow("a folder, not a file") << "folder" << "missingAsset";
        // A well-formed path with nothing behind it reports the system's ENOENT, apart from
        // missingAsset, which stands for a path that is refused.
        QTest::newRow("missing file") << "missing" << QStringLiteral("posix:%1").arg(ENOENT);
        QTest::newRow("text over 150 MiB") << "huge text" << "tooLarge";
        QTest::newRow("cancelled") << "cancelled" << "other";
    }

    void failures()
    {
        QFETCH(QString, shape);
        QFETCH(QString, failure);
        Attachments a;
        Clip clip = clipOf(ClipKind::file, QString());
        CancellationToken token;
        const QString x = a.path[QStringLiteral("x")];
        const QString folder = QStringLiteral("Assets/") + uuidText(newUuid());
        QDir().mkpath(a.lib.file(folder));
        if (shape == u"empty") {
            clip.richText = QByteArray();
        } else if (shape == u"empty part") {
            clip.kind = ClipKind::combined;
            clip.parts = QList<CombinedPart>{CombinedPart()};
        } else if (shape == u"2000" || shape == u"2001") {
            clip.assetPaths = QStringList(shape == u"2000" ? 2000 : 2001, x);
        } else if (shape == u"2001 parts") {
            clip.assetPaths = QStringList(1000, x);
            clip.parts = QList<CombinedPart>{CombinedPart(QString(), QStringList(1000, x)), CombinedPart(QString(), {x})};
        } else if (shape == u"1001 parts") {
            clip.parts = QList<CombinedPart>(1001, CombinedPart(QStringLiteral("p"), {}));
        } else if (shape == u"nul") {
            // A C file call would stop at the NUL and open x.png, while the QString goes on
            // towards secret.txt. The row expects a refusal and not either reading.
            clip.assetPaths = {x + QChar(u'\0') + QStringLiteral("/../../secret.txt")};
        } else if (shape == u"folder link") {
            QVERIFY(QFile::link(a.outside.path(), a.lib.file(folder + QStringLiteral("/out"))));
            clip.assetPaths = {folder + QStringLiteral("/out/secret.txt")};
        } else if (shape == u"file link") {
            // This path has the usual three pieces, so its text gives no hint; the refusal has to
            // come from what lies on the disk.
            QVERIFY(QFile::link(a.outside.file(QStringLiteral("secret.txt")), a.lib.file(folder + QStringLiteral("/s.txt"))));
            clip.assetPaths = {folder + QStringLiteral("/s.txt")};
        } else if (shape == u"folder") {
            clip.assetPaths = {folder};
            clip.assetPaths.first().append(QStringLiteral("/"));
            QDir().mkpath(a.lib.file(folder + QStringLiteral("/inner")));
            clip.assetPaths = {folder + QStringLiteral("/inner")};
        } else if (shape == u"missing") {
            clip.assetPaths = {folder + QStringLiteral("/gone.png")};
        } else if (shape == u"huge text") {
            // Text, part and rich text add up to maxBytes - 2 + 2 + 1, one byte over, though each
            // of them alone would fit. The accented letter is a single character that takes two
            // bytes in UTF-8.
            clip.text = QString(SharePackage::maxBytes - 2, u'a');
            clip.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("\u00e9"), {})}; // 2 bytes
            clip.richText = QByteArray("!");
        } else if (shape == u"cancelled") {
            clip.text = QStringLiteral("text");
            token.cancel();
        } else {
            clip.assetPaths = {shape};
        }
        QCOMPARE(failureOf([&] { SharePackage::make(clip, a.folder(), token); }), failure);
    }

    // The whole budget fits a raw file; inside a ZIP the headers no longer fit.
    void sizeLimit()
    {
        Attachments a;
        const QString path = QStringLiteral("Assets/") + uuidText(newUuid()) + QStringLiteral("/big.bin");
        QDir().mkpath(QFileInfo(a.lib.file(path)).path());
        {
            // resize() makes the file long without writing data from here; the added bytes read as
            // zero. The inner block closes the file before make reads it.
            QFile f(a.lib.file(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(SharePackage::maxBytes));
        }
        Clip clip = clipOf(ClipKind::file, QString());
        clip.assetPaths = {path};
        const SharePackage::Output out = SharePackage::make(clip, a.folder());
        QCOMPARE(out.data.size(), SharePackage::maxBytes);
        QCOMPARE(out.filename, QStringLiteral("big.bin"));

        clip.text = QStringLiteral("caption");
        QCOMPARE(failureOf([&] { SharePackage::make(clip, a.folder()); }), QStringLiteral("tooLarge"));

        {
            QFile f(a.lib.file(path));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(SharePackage::maxBytes + 1));
        }
        // Clearing the text brings back the raw route, so this refusal is due to the one extra
        // byte and not to ZIP headers.
        clip.text.clear();
        QCOMPARE(failureOf([&] { SharePackage::make(clip, a.folder()); }), QStringLiteral("tooLarge"));
    }

    // ASCII letters, digits, dot, dash and underscore survive; what else the rows hold is replaced
    // by one underscore per Unicode scalar, and the result is cut at 120 characters.
    void safeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "photo-1_a.PNG" << "photo-1_a.PNG";
        QTest::newRow("precomposed accents") << "r\u00e9sum\u00e9.pdf" << "r_sum_.pdf";
        // The plain e stays and the combining mark alone turns into an underscore, so the name is
        // not composed first; the composed letter would give _.txt.
        QTest::newRow("decomposed accent: two scalars") << "e\u0301.txt" << "e_.txt";
        QTest::newRow("emoji: one scalar") << "\U0001F600.png" << "_.png";
        QTest::newRow("slashes and spaces") << "../a b/c" << ".._a_b_c";
        QTest::newRow("control characters") << "a\nb\x01\x7f" << "a_b__";
        // This name and the next are made of allowed characters but mean a folder to the file
        // system, so they get the fallback name, as an empty name does.
        QTest::newRow("dot") << "." << "attachment";
        QTest::newRow("dot dot") << ".." << "attachment";
        QTest::newRow("empty") << "" << "attachment";
        QTest::newRow("130 letters") << QString(130, u'a') << QString(120, u'a');
    }

    void safeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(SharePackage::safeName(name), safe);
    }

    void storedZipBasics()
    {
        // The standard check value of CRC-32: the digits 1 to 9 as ASCII text.
        QCOMPARE(StoredZIP::crc32("123456789", CancellationToken::none()), 0xCBF43926u);
        QCOMPARE(StoredZIP::crc32(QByteArray(), CancellationToken::none()), 0u);

        // Many entries, one empty, with offsets the tools must agree with.
        StoredZIP zip(SharePackage::maxBytes);
        QStringList names;
        for (int i = 0; i < 300; ++i) {
            const QString name = QStringLiteral("e/%1.bin").arg(i, 4, 10, QChar(u'0'));
            // Sizes grow in steps of 7, from the empty entry 0 to 2,093 bytes for entry 299, so a
            // wrong offset cannot hide behind entries of equal length.
            zip.add(name, QByteArray(i * 7, char(i)), CancellationToken::none());
            names.append(name);
        }
        QCOMPARE(zip.count(), 300);
        const QByteArray bytes = zip.finish(CancellationToken::none());
        // byteCount() includes the central directory and end record before finish() writes them,
        // so the two sizes must match.
        QCOMPARE(qint64(bytes.size()), zip.byteCount());
        TempLibrary work;
        work.write(QStringLiteral("many.zip"), bytes);
        checkZip(work.file(QStringLiteral("many.zip")), names);

        // An entry that does not fit leaves the writer as it was.
        StoredZIP small(300);
        small.add(QStringLiteral("a"), QByteArray(50, 'a'), CancellationToken::none());
        const qint64 before = small.byteCount();
        // This would take the total to 150 + 78 + 100 = 328, over the limit of 300.
        QCOMPARE(failureOf([&] { small.add(QStringLiteral("b"), QByteArray(100, 'b'), CancellationToken::none()); }),
                 QStringLiteral("tooLarge"));
        QCOMPARE(small.byteCount(), before);
        QCOMPARE(small.count(), 1);
        // 30 + 1 + 50 local, 46 + 1 central, 22 end: 150; another one-letter entry takes 78 bytes
        // of headers and name, so 72 bytes of data fill the limit exactly.
        QCOMPARE(small.byteCount(), 150);
        QCOMPARE(failureOf([&] { small.add(QStringLiteral("c"), QByteArray(73, 'c'), CancellationToken::none()); }),
                 QStringLiteral("tooLarge"));
        // It fits because the two refused entries took no space and left nothing behind.
        small.add(QStringLiteral("c"), QByteArray(72, 'c'), CancellationToken::none());
        QCOMPARE(small.byteCount(), 300);
    }

private:
    // Both standard tools accept the archive, and it lists exactly these entries in order.
    static void checkZip(const QString &zip, const QStringList &entries)
    {
        const Tool py = run(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-t"), zip});
        QVERIFY2(py.exitCode == 0, py.output.constData());
        const Tool test = run(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
        QVERIFY2(test.exitCode == 0, test.output.constData());
        QVERIFY2(test.output.contains("No errors detected"), test.output.constData());
        // -Z1 prints bare names, one per line, in the order of the central directory.
        const Tool list = run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
        QCOMPARE(list.exitCode, 0);
        QCOMPARE(QString::fromUtf8(list.output).split(u'\n', Qt::SkipEmptyParts), entries);
    }
};

ONDREL_TEST(TestSharePackage)
#include "TestSharePackage.moc"
