#include "TextPicture.h"
#include "TestRegistry.h"

#include "DesktopWaits.h"
#include "HelperProcess.h"
#include "TempLibrary.h"
#include "capture/ClipboardService.h"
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


} // namespace

// Images copied by another X11 client, and clips copied back for other clients to read.
class TestDesktopImageAndCopy : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<LinuxPasteboard> m_board;
    std::unique_ptr<LinuxWorkspace> m_workspace;
    FakeSecureInput m_secureInput;
    std::unique_ptr<ClipboardService> m_service;
    HelperProcess m_probe;
    QString m_xclip;


private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        m_xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
        const QString applications = m_dir.file(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(applications));
        m_dir.write(QStringLiteral("applications/org.example.ProbeEditor.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Probe Editor\nExec=probe-editor\nStartupWMClass=ondrel-probe\n");

        m_store = std::make_unique<ClipStore>(m_dir.file(QStringLiteral("library")));
        LibrarySnapshot snapshot = m_store->snapshot();
        snapshot.preferences.captureApproved = true;
        m_store->setSnapshot(std::move(snapshot));
        QVERIFY(m_store->save());

        m_board = std::make_unique<LinuxPasteboard>();
        m_workspace = std::make_unique<LinuxWorkspace>(DesktopEntries({applications}));
        m_workspace->setOwnIdentity(QStringLiteral("local.ondrel.app"), QStringLiteral("Ondrel"));
        m_service = std::make_unique<ClipboardService>(
            *m_store, ClipboardService::Platform{m_board.get(), m_workspace.get(), &m_secureInput});
        m_service->start();

        // The probe editor is the frontmost application the copies are attributed to.
        QVERIFY(m_probe.start(QStringLiteral(ONDREL_X11_HELPER), {"window", "ondrel-probe", "OndrelProbe", "Probe"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_service->currentOrigin().bundle, QStringLiteral("org.example.ProbeEditor"), 10000);
    }

    void cleanupTestCase()
    {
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
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->clips().isEmpty() && m_store->clips().constFirst().kind == ClipKind::image,
                                 60000);
        const Clip clip = m_store->clips().constFirst();
        QCOMPARE(clip.source, QStringLiteral("Probe Editor"));
        QCOMPARE(clip.title, QStringLiteral("Image from Probe Editor"));
        QVERIFY2(clip.ocr.toLower().contains(QStringLiteral("invoice")), qPrintable(clip.ocr));
        QCOMPARE(clip.assetPaths.size(), 1);
        QVERIFY(clip.assetPaths.first().startsWith(QStringLiteral("Assets/")));
        QFile stored(m_store->directory() + u'/' + clip.assetPaths.first());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), png);
        QCOMPARE(stored.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        copier.stop();
    }

    void copiedClipIsReadByOtherClients()
    {
        if (m_xclip.isEmpty())
            QSKIP("needs xclip");
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("Copied back to the desktop ✓"),
                                 QStringLiteral("Probe Editor"), QStringLiteral("org.example.ProbeEditor"));
        const auto inserted = m_store->insert(clip, false);
        QVERIFY(inserted.stored());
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
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("Copied back to the desktop ✓"));

        // Our own write is not captured back.
        QTest::qWait(300);
        QVERIFY(ondrel::test::changeDealtWith(*m_service, *m_board));
        QCOMPARE(m_store->clips().size(), before);
        QCOMPARE(m_store->clips().constFirst().useCount, 1);
    }
};

ONDREL_TEST(TestDesktopImageAndCopy)
#include "TestDesktopImageAndCopy.moc"
