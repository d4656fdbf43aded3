/*
 * Checks how an identifier of a source application becomes an icon: the shared resolver looks the
 * identifier up, and the icon widget shows the picture once it is known and a fallback until then.
 * Tests feed the resolver either through a locator function or through a workspace it follows,
 * then call setSource() and let the event loop run until the answer arrives. The resolver outlives
 * each test, so init() empties it first, and lookup counts are compared as differences from a
 * value taken earlier. The last tests cover which file or theme name an Icon= value leads to.
 */
#include "TestRegistry.h"

#include "clips/cards/SourceAppIcon.h"
#include "fake/FakeWorkspace.h"
#include "linux/LinuxWorkspace.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace ondrel;

namespace {

// A private applications folder, with the pictures its entries name.
struct DesktopFolder {
    // Deleted with all its files when the object goes out of scope, so the folder has to stay
    // alive while the resolver may still read a picture from it.
    QTemporaryDir home;

    // QFile does not create missing parent folders; without this step install() could not open its
    // file and would return an empty path.
    DesktopFolder() { QDir(home.path()).mkpath(QStringLiteral("applications")); }

    QString applications() const { return home.filePath(QStringLiteral("applications")); }
    QString file(const QString &name) const { return home.filePath(name); }

    // Writes <id>.desktop with these lines after the group header.
    QString install(const QString &id, const QString &lines) const
    {
        // "org.example.Red" becomes <home>/applications/org.example.Red.desktop, so the identifier
        // is the file name without its suffix.
        const QString path = file(QStringLiteral("applications/") + id + QStringLiteral(".desktop"));
        QFile out(path);
        // An empty path is the failure value here and in picture(); callers test it with
        // isEmpty().
        if (!out.open(QIODevice::WriteOnly))
            return {};
        // The header is the only group, so the caller's lines land inside it. They are written as
        // given, and the caller ends them with a newline.
        out.write("[Desktop Entry]\nType=Application\nName=Test app\nExec=test-app\n");
        out.write(lines.toUtf8());
        return path;
    }

    // A square of one flat colour, so a test can recognise it from a single pixel even after
    // scaling. The suffix of the name decides the file format.
    QString picture(const QString &name, QColor color, int side = 32) const
    {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(color);
        const QString path = file(name);
        return image.save(path) ? path : QString();
    }
};

// Waits for the resolver to answer the identifier.
bool waitForAnswer(const QString &identifier)
{
    // qWaitFor keeps handling events while it waits, which lets the answer reach the main thread.
    // Call it after an icon has asked: an identifier that is not pending ends the wait at once.
    // False means ten seconds passed without an answer.
    return QTest::qWaitFor([&] { return !SourceIconResolver::shared().isPending(identifier); }, 10'000);
}

} // namespace

class TestSourceAppIcon : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row. Dropping the locator and the workspace
    // cuts the ties to the previous test, and clearing the answers makes the next test start from
    // unknown identifiers.
    void init()
    {
        SourceIconResolver::shared().setLocator({});
        SourceIconResolver::shared().followWorkspace(nullptr);
        SourceIconResolver::shared().clear();
    }

    void plausibleIdentifiers_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("plausible");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("plain") << "firefox" << true;
        QTest::newRow("reverse domain") << "org.kde.dolphin" << true;
        QTest::newRow("dash and underscore") << "google-chrome_beta" << true;
        QTest::newRow("blank") << "my app" << false;
        QTest::newRow("folder") << "apps/firefox" << false;
        // Dots are fine within a name, as in the reverse domain row, but a name that is nothing
        // but "." or ".." means a folder and is refused.
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("dot") << "." << false;
        // The accented letter is a letter in Unicode too, so this row fails if the check accepts
        // more than ASCII letters.
        QTest::newRow("non-ASCII letter") << "caf\u00E9" << false;
        // With the next row this pins the limit: 255 characters pass and 256 do not.
        QTest::newRow("longest") << QString(255, u'a') << true;
        QTest::newRow("too long") << QString(256, u'a') << false;
    }
    void plausibleIdentifiers()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, plausible);
        QCOMPARE(SourceIconResolver::isPlausibleIdentifier(identifier), plausible);
    }

    // Empty and implausible identifiers get the fallback at once, with no lookup at all.
    void fallbackWithoutLookup_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("empty") << "";
        QTest::newRow("path") << "../../etc/passwd";
        QTest::newRow("window class with blanks") << "Some Window";
    }
    void fallbackWithoutLookup()
    {
        QFETCH(QString, identifier);
        SourceIconResolver &resolver = SourceIconResolver::shared();
        // Atomic, so the count holds whichever thread the locator is called on.
        std::atomic_int located{0};
        resolver.setLocator([&](const QString &) {
            ++located;
            return std::optional<QString>();
        });
        const int before = resolver.lookupCount();
        SourceAppIcon icon(QSize(15, 15), 12);
        icon.setSource(identifier, QStringLiteral("doc.text"));
        QVERIFY(!icon.showsAppIcon());
        // Checked right after setSource(), before any event is handled. A request merely queued
        // would still be pending here, so the zero counts below cannot come from looking too
        // early.
        QVERIFY(!resolver.isPending(identifier));
        QCOMPARE(resolver.lookupCount(), before);
        QCOMPARE(located.load(), 0);
    }

    // An installed application whose Icon= names a picture file shows that picture; switching
    // to an application that is not installed shows the fallback again.
    void installedIconAndUninstalledFallback()
    {
        DesktopFolder folder;
        const QString picture = folder.picture(QStringLiteral("red.png"), Qt::red);
        QVERIFY(!picture.isEmpty());
        QVERIFY(!folder.install(QStringLiteral("org.example.Red"), QStringLiteral("Icon=") + picture + u'\n').isEmpty());
        platform::LinuxWorkspace workspace({folder.applications()});
        // The workspace reads its folder in the background. Waiting for it first means the first
        // lookup already finds the entry.
        QTRY_VERIFY_WITH_TIMEOUT(workspace.desktopEntries().isLoaded(), 10'000);
        SourceIconResolver::shared().followWorkspace(&workspace);

        SourceAppIcon icon(QSize(24, 24), 14);
        // The widget is not shown or laid out by anything, so it gets its size here. grab() draws
        // it at that size, which puts (12, 12) in the middle of the picture.
        icon.resize(24, 24);
        icon.setSource(QStringLiteral("org.example.Red"), QStringLiteral("photo"));
        QVERIFY(!icon.showsAppIcon()); // the file is read off the main thread
        QTRY_VERIFY_WITH_TIMEOUT(icon.showsAppIcon(), 10'000);
        QCOMPARE(icon.grab().toImage().pixelColor(12, 12), QColor(Qt::red));

        icon.setSource(QStringLiteral("org.example.Missing"), QStringLiteral("photo"));
        // The red picture has to go at once, while the new identifier is still being looked up;
        // the same check after the answer shows that "not installed" keeps the fallback.
        QVERIFY(!icon.showsAppIcon());
        QVERIFY(waitForAnswer(QStringLiteral("org.example.Missing")));
        QVERIFY(!icon.showsAppIcon());
        QVERIFY(icon.grab().toImage().pixelColor(12, 12) != QColor(Qt::red));

        // Back to the first: known already, drawn at once.
        const int lookups = SourceIconResolver::shared().lookupCount();
        icon.setSource(QStringLiteral("org.example.Red"), QStringLiteral("photo"));
        // No wait in between: a known answer has to be applied within setSource() itself.
        QVERIFY(icon.showsAppIcon());
        QCOMPARE(SourceIconResolver::shared().lookupCount(), lookups);
    }

    // One lookup per identifier for the whole process, however many icons ask and when.
    void oneLookupPerIdentifier()
    {
        DesktopFolder folder;
        const QString picture = folder.picture(QStringLiteral("blue.png"), Qt::blue);
        std::atomic_int located{0};
        SourceIconResolver::shared().setLocator([&](const QString &identifier) {
            ++located;
            return identifier == u"org.example.Blue" ? std::optional<QString>(picture) : std::nullopt;
        });
        const int before = SourceIconResolver::shared().lookupCount();
        SourceAppIcon first(QSize(15, 15), 12);
        SourceAppIcon second(QSize(15, 15), 12);
        first.setSource(QStringLiteral("org.example.Blue"), QStringLiteral("doc"));
        // No event is handled between the two calls, so the second request meets the first one
        // still open and has to share its answer.
        second.setSource(QStringLiteral("org.example.Blue"), QStringLiteral("doc")); // while pending
        QTRY_VERIFY_WITH_TIMEOUT(first.showsAppIcon() && second.showsAppIcon(), 10000);
        SourceAppIcon third(QSize(15, 15), 12);
        third.setSource(QStringLiteral("org.example.Blue"), QStringLiteral("doc")); // once known
        QVERIFY(third.showsAppIcon());
        // Not installed is remembered too.
        third.setSource(QStringLiteral("org.example.Gone"), QStringLiteral("doc"));
        QVERIFY(waitForAnswer(QStringLiteral("org.example.Gone")));
        first.setSource(QStringLiteral("org.example.Gone"), QStringLiteral("doc"));
        QVERIFY(!first.showsAppIcon());
        // Five calls of setSource() named two identifiers, so the locator ran twice: once for Blue
        // and once for Gone.
        QCOMPARE(located.load(), 2);
        QCOMPARE(SourceIconResolver::shared().lookupCount() - before, 2);
    }

    // An application the workspace finds only when it reads its applications again (the
    // first reading had not finished, or it was installed since) gets its icon then; answers
    // already given are kept.
    void answersFollowTheInstalledApplications()
    {
        DesktopFolder folder;
        const QString red = folder.picture(QStringLiteral("red.png"), Qt::red);
        const QString blue = folder.picture(QStringLiteral("blue.png"), Qt::blue);
        platform::FakeWorkspace workspace;
        workspace.setInstalled(QStringLiteral("org.example.Early"), QStringLiteral("/x/early.desktop"), red);
        SourceIconResolver &resolver = SourceIconResolver::shared();
        resolver.followWorkspace(&workspace);

        SourceAppIcon early(QSize(15, 15), 12);
        early.setSource(QStringLiteral("org.example.Early"), QStringLiteral("doc"));
        SourceAppIcon late(QSize(15, 15), 12);
        late.setSource(QStringLiteral("org.example.Late"), QStringLiteral("doc"));
        QTRY_VERIFY_WITH_TIMEOUT(early.showsAppIcon(), 10'000);
        QVERIFY(!late.showsAppIcon());
        // The late application has been answered with "not installed", so the picture it gets
        // below must come from a second lookup and not from this one finishing slowly.
        QVERIFY(!resolver.isPending(QStringLiteral("org.example.Late")));

        const int before = resolver.lookupCount();
        // The icon is not given its source again; the news from the workspace alone has to make
        // the resolver ask again and the waiting icon redraw.
        workspace.setInstalled(QStringLiteral("org.example.Late"), QStringLiteral("/x/late.desktop"), blue);
        QTRY_VERIFY_WITH_TIMEOUT(late.showsAppIcon(), 10'000);
        QVERIFY(early.showsAppIcon());
        QCOMPARE(resolver.lookupCount() - before, 1); // the known icon was not looked up again
        late.resize(15, 15);
        QCOMPARE(late.grab().toImage().pixelColor(7, 7), QColor(Qt::blue));
    }

    void iconKeys_data()
    {
        // %1 to %4 stand for paths in a temporary folder that does not exist yet when the rows are
        // built; the test fills them in.
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("themeName"); // "" with `picture`: a picture; "-": none
        QTest::addColumn<bool>("picture");
        QTest::newRow("theme name") << "accessories-text-editor" << "accessories-text-editor" << false;
        // A bare file name is taken as a theme name without its extension: "firefox.png" gives
        // "firefox".
        QTest::newRow("theme name with an extension") << "firefox.png" << "firefox" << false;
        QTest::newRow("picture") << "%1" << "" << true;
        // The slash rules out a theme name, and a relative path has no folder to start from, so
        // nothing is found.
        QTest::newRow("relative path") << "icons/app.png" << "-" << false;
        QTest::newRow("missing picture") << "/nonexistent/app.png" << "-" << false;
        QTest::newRow("folder") << "%2" << "-" << false;
        QTest::newRow("picture too large") << "%3" << "-" << false;
        QTest::newRow("not a picture") << "%4" << "-" << false;
        QTest::newRow("no icon") << "" << "-" << false;
    }
    void iconKeys()
    {
        QFETCH(QString, named);
        QFETCH(QString, themeName);
        QFETCH(bool, picture);
        DesktopFolder folder;
        const QString small = folder.picture(QStringLiteral("app.png"), Qt::green, 128);
        QFile large(folder.file(QStringLiteral("large.png")));
        QVERIFY(large.open(QIODevice::WriteOnly));
        // resize() stretches the empty file to one byte over the limit, with no need to build a
        // picture that large.
        QVERIFY(large.resize(SourceIconResolver::kMaxImageBytes + 1));
        large.close();
        QFile text(folder.file(QStringLiteral("text.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        named.replace(QStringLiteral("%1"), small)
            .replace(QStringLiteral("%2"), folder.home.path())
            .replace(QStringLiteral("%3"), large.fileName())
            .replace(QStringLiteral("%4"), text.fileName());
        const std::optional<SourceIconFile> found = SourceIconResolver::readIconFile(named);
        // These rows expect no result, so the test ends before the checks that read the optional.
        if (themeName == u"-") {
            QVERIFY(!found);
            return;
        }
        QVERIFY(found);
        QCOMPARE(found->themeName, themeName);
        // A result carries one or the other: a picture row has an empty theme name and an image, a
        // theme row a name and a null image.
        QCOMPARE(!found->image.isNull(), picture);
        if (picture) // scaled down to the icon size it is drawn at
            QCOMPARE(found->image.size(), QSize(SourceIconResolver::kImageSide, SourceIconResolver::kImageSide));
    }
};

ONDREL_TEST(TestSourceAppIcon)
#include "TestSourceAppIcon.moc"
