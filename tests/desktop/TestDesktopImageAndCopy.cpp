/*
 * Checks the clipboard service against a running X server in both directions. For captures, xclip
 * offers an image or a file list, the service stores it as a clip credited to a helper window, and
 * the test inspects the clip and its stored file. For copies, a clip is inserted, put on the
 * clipboard by the service and read back through xclip, while this process keeps handling events
 * so that it can answer the request. The tests share one store and one service set up at the
 * start, so clips from earlier tests are still there and checks compare kinds or counts taken just
 * before.
 */
#include "TextPicture.h"
#include "TestRegistry.h"

#include "DesktopWaits.h"
#include "HelperProcess.h"
#include "TempLibrary.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakeSystem.h"
#include "linux/LinuxPasteboard.h"
#include "linux/LinuxWorkspace.h"
#include "store/ClipStore.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

// A clip whose one attachment is a file written into the library's attachment folder.
Clip clipWithAttachment(ClipStore &store, ClipKind kind, const QString &name, const QByteArray &bytes)
{
    // A write still in flight removes attachment folders that its snapshot does not name: let it
    // finish before a file appears in Assets ahead of its clip.
    store.flush();
    Clip clip = Clip::create(kind, name, QString(), QStringLiteral("Probe Editor"), QStringLiteral("org.example.ProbeEditor"));
    // A fresh UUID folder for each call keeps attachments with the same file name apart. The
    // folder has to be made first, as opening a QFile for writing does not create missing
    // directories.
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QDir().mkpath(store.assetsPath() + u'/' + folder);
    QFile file(store.assetsPath() + u'/' + folder + u'/' + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // The clip records its attachment relative to the library directory, as "Assets/", the folder
    // and the name, for example Assets/<UUID>/pic.png. The file object closes when this function
    // returns, so the bytes are written out before the caller inserts the clip.
    clip.assetPaths = {QStringLiteral("Assets/") + folder + u'/' + name};
    return clip;
}

} // namespace

// Images copied by another X11 client, and clips copied back for other clients to read.
class TestDesktopImageAndCopy : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    // Members are destroyed in reverse order, so the service goes before the fake input,
    // workspace, pasteboard and store it was built on, and the temporary library goes after them.
    // Keep this order when adding members.
    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<LinuxPasteboard> m_board;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    FakeSecureInput m_secureInput;
    std::unique_ptr<ClipboardService> m_service;
    HelperProcess m_probe;
    // Empty when xclip is not installed; the tests check this and skip before they start it.
    QString m_xclip;

    // What another client reads from the clipboard in the given type, while this process serves it.
    QByteArray readBack(const QString &type)
    {
        QProcess reader;
        reader.start(m_xclip, {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                               QStringLiteral("-t"), type});
        if (!reader.waitForStarted(5000))
            return QByteArray("(xclip did not start)");
        QDeadlineTimer deadline(10000);
        // A plain blocking wait would deadlock until the timeout: xclip waits for data that this
        // process has to send from its event loop. Event handling and short waits of 20 ms
        // therefore alternate until the reader exits or 10 seconds pass.
        while (reader.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            reader.waitForFinished(20);
        }
        // Failures come back as readable text instead of an empty array, so a failed comparison
        // shows what went wrong in place of the data.
        return reader.exitCode() == 0 ? reader.readAllStandardOutput() : QByteArray("(xclip failed)");
    }


private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        m_xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
        const QString applications = m_dir.file(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(applications));
        // The entry ties the probe window to an application: its StartupWMClass is the
        // "ondrel-probe" passed to the helper below, and its file name without .desktop is the
        // bundle expected as the current origin.
        m_dir.write(QStringLiteral("applications/org.example.ProbeEditor.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Probe Editor\nExec=probe-editor\nStartupWMClass=ondrel-probe\n");

        m_store = std::make_unique<ClipStore>(m_dir.file(QStringLiteral("library")));
        QVERIFY(m_store->wait(m_store->updatePreferences([](Preferences &p) { p.captureApproved = true; })));

        m_board = std::make_unique<LinuxPasteboard>();
        m_workspace = std::make_unique<LinuxWorkspace>(QStringList{applications});
        // The entries load in the background. Waiting here makes sure the probe's entry is known
        // before its window has to be matched to it.
        QTRY_VERIFY_WITH_TIMEOUT(m_workspace->desktopEntries().isLoaded(), 10000);
        m_workspace->setOwnIdentity(QStringLiteral("local.ondrel.app"), QStringLiteral("Ondrel"));
        m_service = std::make_unique<ClipboardService>(
            *m_store, ClipboardService::Platform{m_board.get(), m_workspace.get(), &m_secureInput});
        m_service->start();

        // The probe editor is the frontmost application the copies are attributed to.
        QVERIFY(m_probe.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "ondrel-probe", "OndrelProbe", "Probe"}));
        // Copies made before the service sees the probe as the origin could be credited to
        // something else, so no test starts until it does.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->currentOrigin().bundle, QStringLiteral("org.example.ProbeEditor"), 10000);
    }

    void cleanupTestCase()
    {
        // The service works on the store, pasteboard and workspace, so it is taken down first,
        // while they still exist.
        m_service.reset();
        m_probe.stop();
    }

    void copiedImageBecomesAnImageClip()
    {
        if (m_xclip.isEmpty())
            QSKIP("needs xclip");
        const QByteArray png = ondrel::test::textPicture(QStringLiteral("Desktop invoice"));
        m_dir.write(QStringLiteral("copied.png"), png);
        // xclip holds the clipboard in the foreground until another client takes it.
        HelperProcess copier;
        QVERIFY(copier.start(m_xclip,
                             {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                              QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"),
                              m_dir.file(QStringLiteral("copied.png"))},
                             false));
        // The recognised text is checked below without a wait of its own, so the clip must already
        // carry it when it appears; the limit is longer than for the file list.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->clips().isEmpty() && m_store->clips().constFirst().kind == ClipKind::image,
                                 60000);
        const Clip clip = m_store->clips().constFirst();
        QCOMPARE(clip.source, QStringLiteral("Probe Editor"));
        QCOMPARE(clip.title, QStringLiteral("Image from Probe Editor"));
        // Only one of the two drawn words is looked for, in lower case, so a misread "Desktop" or
        // different capitals do not fail the test.
        QVERIFY2(clip.ocr.toLower().contains(QStringLiteral("invoice")), qPrintable(clip.ocr));
        QCOMPARE(clip.assetPaths.size(), 1);
        QVERIFY(clip.assetPaths.first().startsWith(QStringLiteral("Assets/")));
        QFile stored(m_store->directory() + u'/' + clip.assetPaths.first());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // The attachment must be the copied PNG byte for byte, so decoding and encoding it again
        // on the way in would fail here.
        QCOMPARE(stored.readAll(), png);
        // The mask keeps just the read bits of group and others, and both must be clear: mode 0600
        // leaves nothing and passes, while 0640 leaves ReadGroup and fails.
        QCOMPARE(stored.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        copier.stop();
    }

    void copiedFileListBecomesAFileClip()
    {
        if (m_xclip.isEmpty())
            QSKIP("needs xclip");
        m_dir.write(QStringLiteral("outside/notes.txt"), "notes from the file manager");
        // A text/uri-list holds one encoded URL per line, each ended by CR LF.
        m_dir.write(QStringLiteral("list.txt"),
                    QUrl::fromLocalFile(m_dir.file(QStringLiteral("outside/notes.txt"))).toEncoded() + "\r\n");
        HelperProcess copier;
        QVERIFY(copier.start(m_xclip,
                             {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                              QStringLiteral("-t"), QStringLiteral("text/uri-list"), QStringLiteral("-i"),
                              m_dir.file(QStringLiteral("list.txt"))},
                             false));
        // The image clip of the previous test may still be first in the list, so the kind is
        // tested as well; a non-empty list alone would pass too early.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->clips().isEmpty() && m_store->clips().constFirst().kind == ClipKind::file,
                                 20000);
        const Clip clip = m_store->clips().constFirst();
        QCOMPARE(clip.assetPaths.size(), 1);
        QFile stored(m_store->directory() + u'/' + clip.assetPaths.first());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("notes from the file manager"));
        copier.stop();
    }

    void copiedClipsAreReadInTheirFormats_data()
    {
        // The shape picks the case of the switch in the test: 0 to 2 have their own, and 3 takes
        // the default, the combined clip.
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("type");
        QTest::newRow("rich text as RTF") << 0 << QStringLiteral("text/rtf");
        QTest::newRow("image as PNG") << 1 << QStringLiteral("image/png");
        QTest::newRow("file as a file list") << 2 << QStringLiteral("text/uri-list");
        QTest::newRow("combined as text") << 3 << QStringLiteral("UTF8_STRING");
    }

    void copiedClipsAreReadInTheirFormats()
    {
        QFETCH(int, shape);
        QFETCH(QString, type);
        if (m_xclip.isEmpty())
            QSKIP("needs xclip");
        const QByteArray png = ondrel::test::textPicture(QStringLiteral("Pic"));
        Clip clip;
        QByteArray expected;
        switch (shape) {
        case 0:
            clip = Clip::create(ClipKind::text, QString(), QStringLiteral("Bold words"), QStringLiteral("Probe Editor"),
                                QStringLiteral("org.example.ProbeEditor"));
            clip.richText = QByteArray("{\\rtf1\\ansi {\\b Bold} words}");
            expected = *clip.richText;
            break;
        case 1:
            clip = clipWithAttachment(*m_store, ClipKind::image, QStringLiteral("pic.png"), png);
            expected = png;
            break;
        case 2:
            clip = clipWithAttachment(*m_store, ClipKind::file, QStringLiteral("report.txt"), "report");
            // A file is offered as the URL of its copy in the library, so the expected bytes are
            // that URL in encoded form.
            expected = m_store->assetURL(clip.assetPaths.first()).value().toEncoded();
            break;
        default:
            clip = Clip::create(ClipKind::combined, QString(), QStringLiteral("one\n\ntwo"), QStringLiteral("Ondrel"),
                                QStringLiteral("local.ondrel.app"));
            clip.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("one"), {}), CombinedPart(QStringLiteral("two"), {})};
            expected = "one\n\ntwo";
        }
        const auto inserted = m_store->insert(clip, false);
        // The insert is saved before the copy, so the clip and any attachment folder it names are
        // on disk by then.
        QVERIFY(m_store->wait(inserted.saved));
        clip.id = *inserted.id;
        // Counted after the insert, so a capture of our own write as another clip would show as
        // one more than this.
        const qsizetype before = m_store->clips().size();

        QVERIFY(m_service->copy(clip));
        const QByteArray read = readBack(type);
        // The file list is compared by its start only, because a line ending may follow the URL.
        if (shape == 2)
            QVERIFY2(read.startsWith(expected), read.constData());
        else
            QCOMPARE(read, expected);

        // Our own write is not captured back. The reader's request came after the X server sent
        // the owner-change notice of our write, so that notice has been handled by now.
        QVERIFY(ondrel::test::changeDealtWith(*m_service, *m_board));
        QCOMPARE(m_store->clips().size(), before);
    }

    void copiedClipIsReadByOtherClients()
    {
        if (m_xclip.isEmpty())
            QSKIP("needs xclip");
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("Copied back to the desktop ✓"),
                                 QStringLiteral("Probe Editor"), QStringLiteral("org.example.ProbeEditor"));
        const auto inserted = m_store->insert(clip, false);
        QVERIFY(m_store->wait(inserted.saved));
        clip.id = *inserted.id;
        const qsizetype before = m_store->clips().size();

        QVERIFY(m_service->copy(clip));
        QProcess reader;
        reader.start(m_xclip, {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        QVERIFY(reader.waitForStarted(5000));
        // This process serves the selection while the reader asks for it.
        QDeadlineTimer deadline(10000);
        while (reader.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            reader.waitForFinished(20);
        }
        QCOMPARE(reader.exitCode(), 0);
        // The check mark is outside Latin-1 and takes three bytes in UTF-8, so a reply in a
        // narrower encoding would not match.
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("Copied back to the desktop ✓"));

        // Our own write is not captured back. The reader's request came after the X server sent
        // the owner-change notice of our write, so that notice has been handled by now.
        QVERIFY(ondrel::test::changeDealtWith(*m_service, *m_board));
        QCOMPARE(m_store->clips().size(), before);
        // One copy through the service counts as exactly one use, recorded on the stored clip and
        // not just on the local one.
        QCOMPARE(m_store->clips().constFirst().useCount, 1);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it.
ONDREL_TEST(TestDesktopImageAndCopy)
#include "TestDesktopImageAndCopy.moc"
