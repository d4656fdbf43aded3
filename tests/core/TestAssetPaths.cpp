/*
 * Checks how attachment paths stored in a library become file URLs and how attachment file names
 * are made. ClipStore::assetURL is tried first on the text of a path and then on real links on
 * disk, because a path that reads well can still lead out of the Assets folder.
 * AssetPaths::fileName is tested for cleaning, refusal and shortening, and AssetPaths::folderKey
 * for grouping paths by folder. The tests that touch the disk work in temporary libraries of their
 * own.
 */
#include "StoreTestHelpers.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "io/AssetPaths.h"
#include "store/ClipStore.h"
#include "util/Errors.h"
#include "util/Text.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {
// A folder name in UUID form, used by the tests that build real folders and links. The table rows
// use the short name F instead.
const QString kFolder = QStringLiteral("6F1C3E0A-1B2C-4D5E-8F90-0A1B2C3D4E5F");
}

class TestAssetPaths : public QObject {
    Q_OBJECT
private slots:
    // An accepted path starts with the exact piece "Assets", has at least three pieces, and has no
    // empty, "." or ".." piece. A leading or trailing slash counts as an empty piece, so
    // "Assets/F/" is refused although it splits into three.
    void assetURL_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("attachment") << QStringLiteral("Assets/F/photo.png") << true;
        QTest::newRow("four pieces") << QStringLiteral("Assets/F/G/photo.png") << true;
        QTest::newRow("empty piece") << QStringLiteral("Assets//photo.png") << false;
        QTest::newRow("leading slash") << QStringLiteral("/Assets/F/photo.png") << false;
        QTest::newRow("trailing slash") << QStringLiteral("Assets/F/") << false;
        QTest::newRow("wrong case") << QStringLiteral("assets/F/photo.png") << false;
        QTest::newRow("dot dot") << QStringLiteral("Assets/../library.json") << false;
        // Climbing twice from Assets/F lands in the library folder, beside Assets. The ".." pieces
        // are enough to refuse it.
        QTest::newRow("dot dot deeper") << QStringLiteral("Assets/F/../../library.json") << false;
        QTest::newRow("dot") << QStringLiteral("Assets/./F") << false;
        QTest::newRow("two pieces") << QStringLiteral("Assets/F") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        // C file functions stop at a NUL, so they would open "Assets/F/a" instead of the path that
        // was checked.
        QTest::newRow("NUL") << QStringLiteral("Assets/F/a") + QChar(0) + QStringLiteral("b") << false;
    }

    void assetURL()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        TempLibrary tmp;
        ClipStore store(tmp.path());
        const auto url = store.assetURL(path);
        QCOMPARE(url.has_value(), accepted);
        if (accepted) {
            QVERIFY(url->isLocalFile());
            // The temporary folder may itself be reached through a link, so the expected URL is
            // built on the canonical root. canonicalFilePath is empty for a missing folder, so
            // Assets has to exist by now.
            const QString root = QFileInfo(tmp.file(QStringLiteral("Assets"))).canonicalFilePath();
            // Dropping the 6 letters of "Assets" leaves "/F/photo.png", which is put after the
            // root. The test creates no such file: a path resolves before its file exists.
            QCOMPARE(url->toLocalFile(), root + path.mid(QStringLiteral("Assets").size()));
        }
    }

    // Resolution has to follow links in the last piece and in the folders above it. Links are made
    // with QFile::link, and the first group must give no URL.
    void linksLeavingTheFolderAreRefused()
    {
        TempLibrary tmp;
        TempLibrary outside;
        outside.write(QStringLiteral("secret.txt"), "secret");
        ClipStore store(tmp.path());
        QVERIFY(QDir().mkpath(tmp.file(QStringLiteral("Assets/") + kFolder)));
        // A link to a file outside, a link to a folder outside, a dangling link to a place
        // outside (writing through it would create a file there), and a link to the library file.
        QVERIFY(QFile::link(outside.file(QStringLiteral("secret.txt")),
                            tmp.file(QStringLiteral("Assets/") + kFolder + QStringLiteral("/file"))));
        QVERIFY(QFile::link(outside.path(), tmp.file(QStringLiteral("Assets/out"))));
        QVERIFY(QFile::link(outside.file(QStringLiteral("missing.txt")),
                            tmp.file(QStringLiteral("Assets/") + kFolder + QStringLiteral("/dangling"))));
        // The library file lies inside the library but outside Assets, so checking against the
        // library folder alone would let this link through.
        QVERIFY(QFile::link(tmp.file(QStringLiteral("library.json")),
                            tmp.file(QStringLiteral("Assets/") + kFolder + QStringLiteral("/lib"))));
        QVERIFY(!store.assetURL(QStringLiteral("Assets/") + kFolder + QStringLiteral("/file")));
        QVERIFY(!store.assetURL(QStringLiteral("Assets/out/secret.txt")));
        // new.txt does not exist, so there is nothing to resolve at the end of the path. The
        // refusal has to come from the linked folder above it.
        QVERIFY(!store.assetURL(QStringLiteral("Assets/out/new.txt")));
        QVERIFY(!store.assetURL(QStringLiteral("Assets/") + kFolder + QStringLiteral("/dangling")));
        QVERIFY(!store.assetURL(QStringLiteral("Assets/") + kFolder + QStringLiteral("/lib")));

        // A link that stays inside the attachment folder is fine.
        tmp.write(QStringLiteral("Assets/") + kFolder + QStringLiteral("/real.png"), "png");
        QVERIFY(QFile::link(tmp.file(QStringLiteral("Assets/") + kFolder), tmp.file(QStringLiteral("Assets/alias"))));
        const auto url = store.assetURL(QStringLiteral("Assets/alias/real.png"));
        QVERIFY(url);
        QCOMPARE(QFile(url->toLocalFile()).exists(), true);
    }

    // Here the link is the library folder itself. Both the root and the asset path have to be
    // resolved before they are compared, or each attachment would seem to lie outside.
    void linkedLibraryFolderStillResolves()
    {
        TempLibrary tmp;
        const QString real = tmp.file(QStringLiteral("real"));
        ClipStore(real).save();
        QVERIFY(QFile::link(real, tmp.file(QStringLiteral("alias"))));
        ClipStore store(tmp.file(QStringLiteral("alias")));
        QVERIFY(store.assetURL(QStringLiteral("Assets/") + kFolder + QStringLiteral("/a.png")));
    }

    // Without a name the result is "Clip." and the extension, reduced to letters and digits of any
    // script and cut to 12 characters. With a name the extension is ignored, the last path piece
    // is taken and control characters become underscores.
    void fileName_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("expected");
        const QVariant none;
        QTest::newRow("plain extension") << QStringLiteral("png") << none << QStringLiteral("Clip.png");
        QTest::newRow("dotted extension") << QStringLiteral("tar.gz") << none << QStringLiteral("Clip.targz");
        QTest::newRow("spaces and mark") << QStringLiteral("p n g!") << none << QStringLiteral("Clip.png");
        // The 17 letters a to q are cut after the twelfth, l.
        QTest::newRow("17 letters") << QStringLiteral("abcdefghijklmnopq") << none << QStringLiteral("Clip.abcdefghijkl");
        QTest::newRow("empty extension") << QString() << none << QStringLiteral("Clip.");
        QTest::newRow("non-Latin extension") << QStringLiteral("日本٣") << none << QStringLiteral("Clip.日本٣");
        QTest::newRow("name wins") << QStringLiteral("png") << QVariant(QStringLiteral("notes/today.txt"))
                                   << QStringLiteral("today.txt");
        // Only the last piece survives, so the climbing part has no effect on where the file goes.
        QTest::newRow("climbing name") << QString() << QVariant(QStringLiteral("../../notes.txt"))
                                       << QStringLiteral("notes.txt");
        QTest::newRow("control characters") << QString() << QVariant(QStringLiteral("a\nb\tc") + QChar(0) + u'd')
                                            << QStringLiteral("a_b_c_d");
        QTest::newRow("hidden name") << QString() << QVariant(QStringLiteral(".profile")) << QStringLiteral(".profile");
    }

    void fileName()
    {
        QFETCH(QString, extension);
        QFETCH(QVariant, name);
        QFETCH(QString, expected);
        const std::optional<QString> given = name.isValid() ? std::optional(name.toString()) : std::nullopt;
        QCOMPARE(AssetPaths::fileName(extension, given), expected);
    }

    // A given name with no usable last piece is an error. It does not fall back to "Clip.png",
    // which is what the same extension gives when no name is passed.
    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("ends in dot dot") << QStringLiteral("notes/..");
        QTest::newRow("ends in slash") << QStringLiteral("notes/");
    }

    void refusedNames()
    {
        QFETCH(QString, name);
        try {
            AssetPaths::fileName(QStringLiteral("png"), name);
            QFAIL("name accepted");
        } catch (const FileError &e) {
            QCOMPARE(e.code(), FileError::Code::fileWriteInvalidFileName);
        }
    }

    // Two limits apply, 180 characters and 255 bytes of UTF-8, and the rows break them separately.
    // 200 ASCII characters exceed only the first; 170 three-byte characters and ".png" are 174
    // characters but 514 bytes and exceed only the second.
    void longNamesKeepTheirExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("200 ASCII characters") << QString(196, u'a') + QStringLiteral(".txt") << QStringLiteral(".txt");
        QTest::newRow("170 three-byte characters") << QString(170, QChar(0x65E5)) + QStringLiteral(".png")
                                                   << QStringLiteral(".png");
        // Each space is replaced by a thumb with a skin tone, one character made of 8 bytes. That
        // gives 105 characters, within the limit, but 805 bytes.
        QTest::newRow("emoji") << QString(100, u' ').replace(u' ', QStringLiteral("👍🏽")) + QStringLiteral(".jpeg")
                               << QStringLiteral(".jpeg");
        // There is no extension to keep here, so the suffix is just a final b, which lets this row
        // pass through the same checks.
        QTest::newRow("no extension") << QString(300, u'b') << QString(u'b');
    }

    void longNamesKeepTheirExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        const QString cut = AssetPaths::fileName(QString(), name);
        QVERIFY(text::graphemeCount(cut) <= 180);
        QVERIFY(cut.toUtf8().size() <= 255);
        QVERIFY(cut.endsWith(suffix));
        // What stands before the extension must be an unchanged start of the name. For the 200
        // character row at most 176 letters fit before ".txt".
        QVERIFY(name.startsWith(cut.left(cut.size() - suffix.size())));
        // No character was split: the cut is valid UTF-16 all the way.
        QCOMPARE(QString::fromUtf8(cut.toUtf8()), cut);
    }

    // The key is the first two non-empty pieces, so files at different depths under one folder
    // share it. Unlike assetURL, folderKey skips extra slashes instead of refusing them.
    void folderKeys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("stored path") << QStringLiteral("Assets/F/a.png") << QStringLiteral("Assets/F");
        QTest::newRow("deeper") << QStringLiteral("Assets/F/G/a.png") << QStringLiteral("Assets/F");
        QTest::newRow("extra slashes") << QStringLiteral("/Assets//F/a.png") << QStringLiteral("Assets/F");
        QTest::newRow("one piece") << QStringLiteral("Assets") << QStringLiteral("Assets");
    }

    void folderKeys()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QCOMPARE(AssetPaths::folderKey(path), key);
    }
};

ONDREL_TEST(TestAssetPaths)
#include "TestAssetPaths.moc"
