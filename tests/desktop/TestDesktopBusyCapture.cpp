#include "TestRegistry.h"

#include "HelperProcess.h"
#include "TempLibrary.h"
#include "clipboard/ClipboardService.h"
#include "fake/FakeWorkspace.h"
#include "linux/LinuxPasteboard.h"
#include "store/ClipStore.h"
#include "util/Uuid.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::platform;

namespace {

constexpr int kSeededClips = 20000;
constexpr int kCopies = 10;

// A library of ordinary text clips of about 900 bytes each.
LibrarySnapshot seededLibrary(int clipCount)
{
    static const QString words[] = {QStringLiteral("clipboard"), QStringLiteral("invoice"), QStringLiteral("meeting"),
                                    QStringLiteral("résumé"),    QStringLiteral("naïve"),   QStringLiteral("日本語"),
                                    QStringLiteral("lorem"),     QStringLiteral("ipsum"),   QStringLiteral("dolor")};
    LibrarySnapshot library;
    library.preferences.captureApproved = true;
    for (int i = 0; i < clipCount; ++i) {
        QString text = QStringLiteral("Seeded clip %1").arg(i);
        for (int w = 0; text.size() < 880; ++w)
            text += (w % 17 == 16 ? u'\n' : u' ') + words[(i + w * 7) % 9];
        Clip clip = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Firefox"), QStringLiteral("firefox-esr"));
        clip.createdAt = Date(7.0e8 + i * 37.25);
        clip.modifiedAt = clip.createdAt;
        clip.lastUsedAt = clip.createdAt;
        library.clips.append(clip);
    }
    return library;
}

// Blocks the main thread for `busyMs` at a time, as long work on it would.
class MainThreadLoad : public QObject {
public:
    explicit MainThreadLoad(int busyMs) : m_busyMs(busyMs) {}

    // Every `periodMs`.
    void periodically(int periodMs)
    {
        m_timer.setInterval(periodMs);
        connect(&m_timer, &QTimer::timeout, this, &MainThreadLoad::block);
        m_timer.start();
    }
    // In the turn after every change the store publishes (as a save on the main thread did).
    void afterEveryChange(ClipStore &store)
    {
        connect(&store, &ClipStore::snapshotChanged, this,
                [this] { QTimer::singleShot(0, this, &MainThreadLoad::block); });
    }
    int rounds() const { return m_rounds; }

private:
    void block()
    {
        QElapsedTimer busy;
        busy.start();
        volatile quint64 sink = 0;
        while (busy.elapsed() < m_busyMs)
            sink = sink * 6364136223846793005ULL + 1442695040888963407ULL;
        ++m_rounds;
    }

    QTimer m_timer;
    int m_busyMs;
    int m_rounds = 0;
};

} // namespace

// Copies made while the main thread is busy for long stretches (as it is with long work on a
// large library): every distinct copy that stays on the clipboard for a poll interval or more
// reaches the library, in order.
class TestDesktopBusyCapture : public QObject {
    Q_OBJECT

    test::TempLibrary m_dir;
    std::unique_ptr<ClipStore> m_store;
    std::unique_ptr<LinuxPasteboard> m_board;
    FakeWorkspace m_workspace;
    std::unique_ptr<ClipboardService> m_service;
    QString m_xclip;

    // The texts among `expected` that the library holds, oldest first.
    QStringList capturedOf(const QStringList &expected) const
    {
        QStringList found;
        for (const Clip &clip : m_store->clips()) {
            if (expected.contains(clip.text))
                found.prepend(clip.text);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
        m_xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
        if (m_xclip.isEmpty())
            QSKIP("needs xclip");

        // The large library is written through a store, then opened as the application opens it.
        const QString path = m_dir.file(QStringLiteral("library"));
        {
            ClipStore seeding(path);
            QTRY_VERIFY_WITH_TIMEOUT(seeding.isLoaded(), 10000);
            QVERIFY(seeding.wait(seeding.replaceLibrary(seededLibrary(kSeededClips))));
        }
        m_store = std::make_unique<ClipStore>(path);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->isLoaded(), 30000);
        QCOMPARE(m_store->clips().size(), kSeededClips);
        QVERIFY(m_store->snapshot().preferences.captureApproved);

        m_board = std::make_unique<LinuxPasteboard>();
        m_workspace.setFrontmost(
            RunningApplication{100, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 1600});
        m_service = std::make_unique<ClipboardService>(*m_store, ClipboardService::Platform{m_board.get(), &m_workspace});
        m_service->start();
    }

    void cleanupTestCase() { m_service.reset(); }

    // Another client takes the clipboard with a new text every 0.9 s, each held until the next,
    // while the main thread is blocked for long stretches.
    void everyHeldCopyIsCapturedWhileTheMainThreadIsBusy_data()
    {
        QTest::addColumn<int>("busyMs");
        QTest::addColumn<int>("periodMs"); // 0: after every change of the library
        QTest::newRow("300 ms of every 500 ms") << 300 << 500;
        QTest::newRow("400 ms after every capture") << 400 << 0;
    }

    void everyHeldCopyIsCapturedWhileTheMainThreadIsBusy()
    {
        QFETCH(int, busyMs);
        QFETCH(int, periodMs);
        const QString run = uuidText(newUuid()).left(8);
        QStringList texts;
        for (int i = 1; i <= kCopies; ++i)
            texts.append(QStringLiteral("Busy copy %1 of %2 (%3)").arg(i).arg(kCopies).arg(run));

        const qsizetype clipsBefore = m_store->clips().size();
        MainThreadLoad load(busyMs);
        if (periodMs > 0)
            load.periodically(periodMs);
        else
            load.afterEveryChange(*m_store);
        // Each xclip holds the clipboard until the next one takes it; the script ends once the
        // last one has lost it. The 0.9 s count from when the clipboard shows the copy (or its
        // xclip has already lost it), not from when its xclip was started: a start that is slow
        // on a loaded machine would otherwise take its time out of that copy's hold, and a quick
        // start of the next out of it again. (A read is bounded: an owner that loses the
        // clipboard meanwhile may never answer it.)
        HelperProcess copier;
        QStringList arguments{QStringLiteral("-c"),
                              QStringLiteral("for t in \"$@\"; do printf %s \"$t\" | \"$0\" -quiet -selection clipboard "
                                             ">/dev/null 2>&1 & owner=$!; n=0; "
                                             "until [ \"$(timeout 1 \"$0\" -o -selection clipboard 2>/dev/null)\" = \"$t\" ] "
                                             "|| ! kill -0 $owner 2>/dev/null || [ $n -ge 500 ]; "
                                             "do n=$((n + 1)); sleep 0.01; done; sleep 0.9; done; wait"),
                              m_xclip};
        arguments += texts;
        QVERIFY(copier.start(QStringLiteral("/bin/sh"), arguments, false));

        // Settled: the last copy is in the library and no capture is still reading.
        QDeadlineTimer deadline(kCopies * 900 + 30000);
        while (!deadline.hasExpired() &&
               !(m_store->clips().constFirst().text == texts.constLast() && !m_service->isCapturing()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QStringList captured = capturedOf(texts);
        qInfo("main thread blocked %d times; %lld of %d copies captured", load.rounds(), qint64(captured.size()),
              kCopies);
        QCOMPARE(captured.join(QStringLiteral(" | ")), texts.join(QStringLiteral(" | ")));
        QCOMPARE(m_store->clips().size(), clipsBefore + kCopies);
        QCOMPARE(m_store->clips().constFirst().sourceBundleID, QStringLiteral("org.example.Editor"));

        // Our own write takes the clipboard from the last xclip, which ends the script.
        QVERIFY(m_board->write({{QStringLiteral("text/plain"), QByteArray("taken back")}}));
        m_service->resetCaptureBaseline();
        QTRY_VERIFY_WITH_TIMEOUT(copier.process().state() == QProcess::NotRunning, 10000);
    }
};

ONDREL_TEST(TestDesktopBusyCapture)
#include "TestDesktopBusyCapture.moc"
