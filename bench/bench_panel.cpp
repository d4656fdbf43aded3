#include "BenchSupport.h"
#include "RuntimeBenchRig.h"
#include "clips/LazyClipArea.h"
#include "panel/QuickPanel.h"
#include "panel/QuickPanelState.h"
#include "previews/FilePreview.h"
#include "runtime/AppRuntime.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace ondrel;
using bench::timed;

namespace {

// A settings portal on its own connection to the session bus that takes every question and
// never answers, as a stuck portal does.
class SilentPortal : public QObject {
    Q_OBJECT
public:
    SilentPortal() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("silent-portal")))
    {
        registered = m_bus.isConnected()
                     && m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                             QDBusConnection::ExportAllSlots)
                     && m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~SilentPortal() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("silent-portal"));
    }
    bool registered = false;

public slots:
    Q_SCRIPTABLE void ReadOne(const QString &, const QString &, const QDBusMessage &message)
    {
        message.setDelayedReply(true);
    }

private:
    QDBusConnection m_bus;
};

// The panel shown over the library and laid out, as the runtime shows it.
struct ShownPanel {
    explicit ShownPanel(AppRuntime &runtime) : panel(runtime.deps(), false)
    {
        panel.resize(760, 550);
        panel.show();
        shown = QTest::qWaitForWindowExposed(&panel);
        QCoreApplication::processEvents();
    }
    QuickPanel panel;
    bool shown = false;
};

void settle(QuickPanel &panel)
{
    while (panel.state().isStale())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

} // namespace

// Building the panel on a loaded library and showing it, up to its first frame with the
// results painted.
static void BM_PanelShown(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)), [&](LibrarySnapshot &library) {
        library.preferences.defaultView = state.range(1) ? QStringLiteral("List") : QStringLiteral("Grid");
    });
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<QuickPanel> panel;
        timed(state, [&] {
            panel = std::make_unique<QuickPanel>(rig.runtime->deps(), false);
            panel->resize(760, 550);
            panel->show();
            if (!QTest::qWaitForWindowExposed(panel.get()))
                state.SkipWithError("the panel did not show");
            // The first list comes from a worker.
            settle(*panel);
            benchmark::DoNotOptimize(panel->grab());
        });
        if (panel->state().clips().size() != QuickPanelState::kLimit)
            state.SkipWithError("the panel does not list its first 80 clips");
        panel.reset();
        QCoreApplication::processEvents();
    }
}

// One key typed into the search: the main thread's share from the key to the results painted
// with the new list (in a library this big the filtering runs on a worker). The keys type
// "note" (a prefix of it matches clips; the whole word none, so the list empties and comes
// back) or "invo" (every prefix matches), then take it back one key at a time. Also: the
// slowest key, and the wall time from the key to the list painted (the worker included).
static void BM_PanelKeystroke(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)));
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ShownPanel shown(*rig.runtime);
    if (!shown.shown) {
        state.SkipWithError("the panel did not show");
        return;
    }
    const QString word = state.range(1) ? QStringLiteral("invo") : QStringLiteral("note");
    QLineEdit *field = shown.panel.searchField();
    int i = 0;
    double slowest = 0;
    double wall = 0;
    for (auto _ : state) {
        const bool typing = (i++ / 4) % 2 == 0;
        QElapsedTimer clock;
        clock.start();
        const double start = bench::threadSeconds();
        if (typing)
            QTest::keyClick(field, word.at(field->text().size()).toLatin1());
        else
            QTest::keyClick(field, Qt::Key_Backspace);
        settle(shown.panel);
        shown.panel.results()->viewport()->repaint();
        const double spent = bench::threadSeconds() - start;
        wall += double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(spent);
        slowest = std::max(slowest, spent * 1e3);
        if (qEnvironmentVariableIsSet("KEYDBG"))
            qWarning("KEY %s %.2f ms wall %.2f", qPrintable(field->text()), spent * 1e3, double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["shown"] = double(shown.panel.state().clips().size());
    state.counters["key_max_ms"] = slowest;
    state.counters["key_wall_ms"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
}

// One Down key: the highlight moves and the results are painted again.
static void BM_PanelDownKey(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)), [&](LibrarySnapshot &library) {
        library.preferences.defaultView = state.range(1) ? QStringLiteral("List") : QStringLiteral("Grid");
    });
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ShownPanel shown(*rig.runtime);
    if (!shown.shown) {
        state.SkipWithError("the panel did not show");
        return;
    }
    QLineEdit *field = shown.panel.searchField();
    int i = 0;
    for (auto _ : state) {
        // Down to the end of the list, then Up back to the start.
        const bool down = (i++ / 26) % 2 == 0;
        timed(state, [&] {
            QTest::keyClick(field, down ? Qt::Key_Down : Qt::Key_Up);
            shown.panel.results()->viewport()->repaint();
        });
    }
}

// Opening the in-panel preview (Space) on a text clip of `range(1)` characters, up to the panel
// painted with the preview; then closing it again outside the figure.
static void BM_PanelPreviewText(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)), [&](LibrarySnapshot &library) {
        library.preferences.defaultView = QStringLiteral("List");
    });
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ShownPanel shown(*rig.runtime);
    settle(shown.panel);
    const ClipRef first = shown.panel.state().current();
    if (!shown.shown || !first) {
        state.SkipWithError("the panel did not show");
        return;
    }
    // Lines of words of ordinary length, a line feed every twelve lines or so.
    QString text;
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, then naps in the warm sun. ");
    text.reserve(qsizetype(state.range(1)) + line.size());
    for (int i = 0; text.size() < state.range(1); ++i) {
        text += line;
        if (i % 12 == 11)
            text += u'\n';
    }
    text.truncate(qsizetype(state.range(1)));
    QLineEdit *field = shown.panel.searchField();
    int i = 0;
    for (auto _ : state) {
        // A text the preview has not shown yet, each time.
        text[0] = QChar(u'A' + i++ % 26);
        rig.store().update(first->id, [&text](Clip &clip) { clip.text = text; });
        settle(shown.panel);
        timed(state, [&] {
            QTest::keyClick(field, Qt::Key_Space);
            QCoreApplication::sendPostedEvents();
            benchmark::DoNotOptimize(shown.panel.grab());
            // A file's look arrives from the previews' pool: the figure includes showing it.
            if (auto *file = shown.panel.findChild<FilePreview *>()) {
                QTest::qWaitFor([file] { return file->form() != FilePreview::Form::loading; }, 5000);
                benchmark::DoNotOptimize(shown.panel.grab());
            }
        });
        if (!shown.panel.state().previewing())
            state.SkipWithError("the preview did not open");
        QTest::keyClick(&shown.panel, Qt::Key_Escape);
        QCoreApplication::processEvents();
    }
}

// Space on the current clip of each kind, up to the panel painted with its preview (the blocks
// start their loads; what they load arrives from workers later): 0 a picture, 1 a link, 2 a
// text file, 3 a drawing, 4 a short text.
static void BM_PanelPreviewKind(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)), [&](LibrarySnapshot &library) {
        library.preferences.defaultView = QStringLiteral("List");
    });
    if (!rig.saved) {
        state.SkipWithError("could not save the library");
        return;
    }
    ClipStore &store = rig.store();
    Clip clip;
    switch (state.range(1)) {
    case 0:
    case 2: {
        const bool picture = state.range(1) == 0;
        clip = Clip::create(picture ? ClipKind::image : ClipKind::file, QStringLiteral("Attachment"), QString(),
                            QStringLiteral("Files"), QStringLiteral("org.freedesktop.FileManager1"));
        const QString folder = QStringLiteral("Assets/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QDir(store.directory()).mkpath(folder);
        const QString stored = folder + (picture ? QStringLiteral("/photo.png") : QStringLiteral("/notes.txt"));
        if (picture) {
            QImage image(1600, 1200, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            image.save(store.directory() + u'/' + stored, "PNG");
        } else {
            QFile file(store.directory() + u'/' + stored);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(200 * 1024, 'a'));
        }
        clip.assetPaths = {stored};
        break;
    }
    case 1:
        clip = Clip::create(ClipKind::link, QString(), QStringLiteral("https://example.com/a/page"), QStringLiteral("Firefox"),
                            QStringLiteral("firefox-esr"));
        break;
    case 3:
        clip = Clip::create(ClipKind::svg, QString(),
                            QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                                           "<circle cx=\"20\" cy=\"20\" r=\"18\" fill=\"#0080FF\"/></svg>"),
                            QStringLiteral("Inkscape"), QStringLiteral("org.inkscape.Inkscape"));
        break;
    default:
        clip = Clip::create(ClipKind::text, QString(), QStringLiteral("A short note to look at."), QStringLiteral("Gedit"),
                            QStringLiteral("org.gnome.gedit"));
        break;
    }
    store.insert(clip, false);
    ShownPanel shown(*rig.runtime);
    settle(shown.panel);
    if (!shown.shown || !shown.panel.state().current() || shown.panel.state().current()->id != clip.id) {
        state.SkipWithError("the panel did not show the clip first");
        return;
    }
    QLineEdit *field = shown.panel.searchField();
    for (auto _ : state) {
        timed(state, [&] {
            QTest::keyClick(field, Qt::Key_Space);
            QCoreApplication::sendPostedEvents();
            benchmark::DoNotOptimize(shown.panel.grab());
            // A file's look arrives from the previews' pool: the figure includes showing it.
            if (auto *file = shown.panel.findChild<FilePreview *>()) {
                QTest::qWaitFor([file] { return file->form() != FilePreview::Form::loading; }, 5000);
                benchmark::DoNotOptimize(shown.panel.grab());
            }
        });
        if (!shown.panel.state().previewing())
            state.SkipWithError("the preview did not open");
        // Closed outside the figure; the loads it started settle before the next opening.
        QTest::keyClick(&shown.panel, Qt::Key_Escape);
        QTest::qWait(50);
    }
}

// Building the panel while the appearance preference is "System" and the desktop's settings
// portal does not answer (wall time: a question to the portal waits without using the CPU).
// The application applied its appearance once at start, as it does.
static void BM_PanelBuiltWithSystemAppearance(benchmark::State &state)
{
    bench::RuntimeBenchRig rig(int(state.range(0)), [&](LibrarySnapshot &library) {
        library.preferences.appearance = QStringLiteral("System");
    });
    SilentPortal portal;
    if (!rig.saved || !portal.registered) {
        state.SkipWithError("no library, or no session bus for the portal");
        return;
    }
    ui::Appearance::apply(QStringLiteral("System"));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QuickPanel> panel = std::make_unique<QuickPanel>(rig.runtime->deps(), false);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        panel.reset();
        QCoreApplication::processEvents();
    }
}

// Every figure is the main thread's CPU time for the action; the second argument is the
// layout (0: grid, 1: list).
BENCHMARK(BM_PanelShown)->ArgsProduct({{100, 10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PanelKeystroke)->ArgsProduct({{100, 10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_PanelDownKey)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);
BENCHMARK(BM_PanelBuiltWithSystemAppearance)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PanelPreviewKind)
    ->ArgsProduct({{50000}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_PanelPreviewText)
    ->Args({50000, 10'000})
    ->Args({50000, 1'000'000})
    ->Args({50000, 5'000'000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

int main(int argc, char **argv)
{
    return ondrel::bench::runBenchmarks<QApplication>(argc, argv);
}

#include "bench_panel.moc"
