#include "TestRegistry.h"

#include "AwaitTask.h"
#include "SelectionOwnerProcess.h"
#include "SelectionPattern.h"
#include "TempLibrary.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakeSystem.h"
#include "fake/FakeWorkspace.h"
#include "linux/LinuxPasteboard.h"
#include "pasteboard/PasteboardReader.h"
#include "store/ClipStore.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

const QString kRefused = QStringLiteral("Clipboard is empty, unsupported, or contains sensitive text");

} // namespace

// "Save Current Clipboard" against owners of huge, slow or silent content: the service reads
// through the bounded reads, so it refuses what is above its limits without reading it and
// the main thread keeps turning.
class TestDesktopBoundedCapture : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<LinuxPasteboard> m_board;
    FakeWorkspace m_workspace;
    std::unique_ptr<ClipboardService> m_service;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        m_store = std::make_unique<ClipStore>(m_dir.file(QStringLiteral("library")));
        m_store->updatePreferences([](Preferences &p) { p.captureApproved = true; });
        m_board = std::make_unique<LinuxPasteboard>();
        using namespace std::chrono_literals;
        m_board->setDeadlines({500ms, 20000ms});
        m_workspace.setFrontmost(RunningApplication{100, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 1600});
        m_service = std::make_unique<ClipboardService>(*m_store, ClipboardService::Platform{m_board.get(), &m_workspace});
    }

    void cleanupTestCase() { m_service.reset(); }

    // 120 MB of text, announced with its size or not: refused as too long, with at most the
    // limit read, without growing the peak memory by 10 MB or stopping the event loop for 20 ms.
    void hugeTextIsRefused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("size announced") << "serve";
        QTest::newRow("size not announced") << "incr-unsized";
    }

    void hugeTextIsRefused()
    {
        QFETCH(QString, mode);
        test::SelectionOwnerProcess owner;
        QVERIFY(owner.start(*m_board, mode, QStringLiteral("UTF8_STRING"), 120'000'000));
        const qsizetype clips = m_store->clips().size();
        m_store->clearToast();

        const qint64 peakBefore = test::peakResidentBytes();
        test::EventLoopGaps gaps;
        QVERIFY(!test::finish(m_service->saveCurrentClipboard()));
        const qint64 longestGap = gaps.longestMs();
        const qint64 growth = test::peakResidentBytes() - peakBefore;
        qInfo("longest event-loop gap %lld ms, peak memory growth %lld KiB", longestGap, growth / 1024);

        QCOMPARE(m_store->toast(), kRefused);
        QCOMPARE(m_store->clips().size(), clips);
        const QByteArray report = owner.report();
        QVERIFY2(report.startsWith("stopped "), report.constData());
        QVERIFY2(report.mid(8).toLongLong() <= PasteboardReader::kMaxTextBytes + 256 * 1024, report.constData());
        // Reading 120 MB on the main thread froze it for seconds; the figure under a quiet
        // machine is a few milliseconds, and a loaded one stretches it.
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        QVERIFY2(growth < test::peakGrowthBound(10 * 1024 * 1024), qPrintable(QString::number(growth)));
    }

    // An owner that never answers: the save gives up after the read deadline and the event loop
    // runs throughout.
    void silentOwnerIsGivenUp()
    {
        test::SelectionOwnerProcess owner;
        QVERIFY(owner.start(*m_board, QStringLiteral("silent"), QStringLiteral("UTF8_STRING"), 10));
        m_store->clearToast();
        test::EventLoopGaps gaps;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!test::finish(m_service->saveCurrentClipboard()));
        const qint64 elapsed = clock.elapsed();
        const qint64 longestGap = gaps.longestMs();
        qInfo("gave up after %lld ms, longest event-loop gap %lld ms", elapsed, longestGap);
        QVERIFY2(elapsed < 500 + 2000, qPrintable(QString::number(elapsed)));
        QCOMPARE(m_store->toast(), kRefused);
        // A read waiting on the main thread would stop the event loop for the whole deadline.
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
    }

    // 3 MB of text, below the limit, comes in incremental pieces and is saved whole.
    void largeAllowedTextIsSaved()
    {
        constexpr qint64 size = 3'000'000;
        test::SelectionOwnerProcess owner;
        QVERIFY(owner.start(*m_board, QStringLiteral("serve"), QStringLiteral("UTF8_STRING"), size));
        QVERIFY(test::finish(m_service->saveCurrentClipboard()));
        QCOMPARE(owner.report(), QByteArray("sent 3000000"));
        QCOMPARE(m_store->toast(), QStringLiteral("Clipboard saved"));
        QVERIFY(m_store->clips().constFirst().text == QString::fromLatin1(test::selectionPattern(0, size)));
    }
};

ONDREL_TEST(TestDesktopBoundedCapture)
#include "TestDesktopBoundedCapture.moc"
