/*
 * Fires shortcut identifiers through the runtime's shortcut service, just as text, and checks what
 * comes out in three places: the recording hooks, the fake clipboard and the store. A test builds
 * a rig, adds clips where it needs them, fires an identifier and compares. The hooks only write
 * down requests, while the clipboard is written by the runtime itself, so a paste has to show up
 * in both. State lives in the rig, including the sequential paste counter, so a test starts from
 * zero with its own rig.
 */
#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "hotkeys/ShortcutDispatch.h"
#include "hotkeys/ShortcutService.h"
#include "store/MultiClip.h"
#include "util/Uuid.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The runtime on a library of three clips: "first" (oldest, favourite), "second", "third"
// (newest, favourite), with the dispatch hooks writing down what they are asked.
struct DispatchRig {
    RuntimeRig rig;
    QStringList pasted;
    int remembered = 0;
    QStringList panels;

    DispatchRig()
    {
        // This is a reference to the dispatcher's live hooks, so the assignments take effect at
        // once. The lambdas hold this rig's address: it must stay where it was built, since a copy
        // or move would leave them writing into the old object.
        ShortcutDispatch::Deps &hooks = rig.runtime->shortcuts().dispatch().deps;
        hooks.rememberPasteTarget = [this] { ++remembered; };
        hooks.pasteIntoPreviousApplication = [this](const Clip &clip) { pasted.append(clip.text); };
        hooks.togglePanel = [this](bool shelf) { panels.append(shelf ? QStringLiteral("shelf") : QStringLiteral("panel")); };
    }

    QUuid add(const QString &text, double created, bool favorite = false)
    {
        Clip clip = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        // A fixed time replaces the one from creation, so newest and oldest don't depend on how
        // fast the test runs.
        clip.createdAt = Date(created);
        clip.favorite = favorite;
        return *rig.store->insert(clip, false).id;
    }
    void addThree()
    {
        // The favourites skip the middle clip so that the two numberings give different answers:
        // by age the list is third, second, first, but among favourites it is third, first.
        add(QStringLiteral("first"), 100, true);
        secondId = add(QStringLiteral("second"), 200);
        add(QStringLiteral("third"), 300, true);
    }
    // The plain text on the clipboard now.
    QString clipboardText() const
    {
        // The prefix match also accepts a type with a parameter, such as text/plain;charset=utf-8.
        // The first match wins, and a clipboard without plain text gives an empty string, which
        // compares equal to a row that expects nothing.
        for (const platform::Representation &r : rig.board.contents())
            if (r.type.startsWith(QStringLiteral("text/plain")))
                return QString::fromUtf8(r.data);
        return {};
    }

    QUuid secondId;
};

} // namespace

// What each action identifier does when its hot key fires.
class TestShortcutDispatch : public QObject {
    Q_OBJECT

private slots:
    void dispatch_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pasted");  // empty: nothing
        QTest::addColumn<bool>("remembers");  // the paste target is noted
        QTest::addColumn<QString>("panel");   // "panel", "shelf" or empty
        // Recent counts from 0 and Favorite from 1, so with three clips the valid Recent numbers
        // are 0 to 2. The target is noted even in rows that paste nothing, so noting it can't
        // depend on a clip being found.
        QTest::newRow("Recent 0 is the newest") << QStringLiteral("Recent 0") << QStringLiteral("third") << true << QString();
        QTest::newRow("Recent 2") << QStringLiteral("Recent 2") << QStringLiteral("first") << true << QString();
        QTest::newRow("Recent past the end") << QStringLiteral("Recent 3") << QString() << true << QString();
        QTest::newRow("Recent negative") << QStringLiteral("Recent -1") << QString() << true << QString();
        QTest::newRow("Recent without number") << QStringLiteral("Recent ") << QString() << true << QString();
        QTest::newRow("Recent malformed") << QStringLiteral("Recent 1x") << QString() << true << QString();
        // The number is above the 64-bit range (about 1.8e19), so it must count as unreadable and
        // not wrap round to some valid index.
        QTest::newRow("Recent huge") << QStringLiteral("Recent 99999999999999999999") << QString() << true << QString();
        QTest::newRow("Favorite 1 is the newest favourite") << QStringLiteral("Favorite 1") << QStringLiteral("third") << true << QString();
        QTest::newRow("Favorite 2") << QStringLiteral("Favorite 2") << QStringLiteral("first") << true << QString();
        QTest::newRow("Favorite 0 does nothing") << QStringLiteral("Favorite 0") << QString() << true << QString();
        QTest::newRow("Favorite past the favourites") << QStringLiteral("Favorite 3") << QString() << true << QString();
        // Ids are made when the rig adds its clips, after this table is built, so the row holds a
        // placeholder that the test fills in.
        QTest::newRow("Clip by upper-case id") << QStringLiteral("Clip %SECOND%") << QStringLiteral("second") << true << QString();
        QTest::newRow("Clip by lower-case id") << QStringLiteral("Clip %second%") << QStringLiteral("second") << true << QString();
        QTest::newRow("Clip no longer there") << QStringLiteral("Clip 0F0F0F0F-0000-4000-8000-000000000000") << QString() << true << QString();
        // What follows the prefix must be read as an id and nothing else; treating it as an action
        // of its own would paste "third".
        QTest::newRow("Clip with no UUID") << QStringLiteral("Clip Recent 0") << QString() << true << QString();
        QTest::newRow("Quick Paste") << QStringLiteral("Quick Paste") << QString() << false << QStringLiteral("panel");
        QTest::newRow("Shelf") << QStringLiteral("Shelf") << QString() << false << QStringLiteral("shelf");
        QTest::newRow("exact text only") << QStringLiteral("recent 0") << QString() << true << QString();
        QTest::newRow("unknown") << QStringLiteral("Paste everything") << QString() << true << QString();
    }

    void dispatch()
    {
        QFETCH(QString, id);
        QFETCH(QString, pasted);
        QFETCH(bool, remembers);
        QFETCH(QString, panel);
        DispatchRig d;
        d.addThree();
        // The replacement is case-sensitive, which keeps the two placeholders apart. Identifiers
        // without one pass through unchanged.
        id.replace(QStringLiteral("%SECOND%"), uuidText(d.secondId));
        id.replace(QStringLiteral("%second%"), uuidText(d.secondId).toLower());
        // Counted after the clips are added, so the comparison below sees only the writes of the
        // shortcut itself: exactly one for a paste, none otherwise.
        const int writes = d.rig.board.writes();
        d.rig.runtime->shortcuts().shortcut(id);
        QCOMPARE(d.pasted, pasted.isEmpty() ? QStringList() : QStringList{pasted});
        QCOMPARE(d.clipboardText(), pasted);
        QCOMPARE(d.rig.board.writes(), writes + (pasted.isEmpty() ? 0 : 1));
        QCOMPARE(d.remembered, remembers ? 1 : 0);
        QCOMPARE(d.panels, panel.isEmpty() ? QStringList() : QStringList{panel});
    }

    // Five sequential pastes over three clips go newest, second, third, newest, second.
    void sequentialPasteCycles()
    {
        DispatchRig d;
        d.addThree();
        for (int i = 0; i < 5; ++i)
            d.rig.runtime->shortcuts().shortcut(QStringLiteral("Sequential paste"));
        // The counter modulo three gives the indexes 0, 1, 2, 0, 1. This also needs pasting to
        // leave the order alone: if a pasted clip moved to the front, the fourth press would give
        // "first" instead of "third".
        QCOMPARE(d.pasted, (QStringList{QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first"),
                                        QStringLiteral("third"), QStringLiteral("second")}));
        // The counter keeps rising and isn't reset at the wrap.
        QCOMPARE(d.rig.runtime->shortcuts().dispatch().sequence(), quint64(5));
        // The position wraps over the clips there are now.
        d.rig.store->remove({d.secondId});
        d.rig.runtime->shortcuts().shortcut(QStringLiteral("Sequential paste")); // 5 % 2
        QCOMPARE(d.pasted.last(), QStringLiteral("first"));
    }

    void emptyLibraryPastesNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("sequential") << QStringLiteral("Sequential paste");
        QTest::newRow("recent") << QStringLiteral("Recent 0");
        QTest::newRow("favorite") << QStringLiteral("Favorite 1");
    }

    void emptyLibraryPastesNothing()
    {
        QFETCH(QString, id);
        DispatchRig d;
        d.rig.runtime->shortcuts().shortcut(id);
        QVERIFY(d.pasted.isEmpty());
        QCOMPARE(d.rig.board.writes(), 0);
        // A press with nothing to paste must not use up a position, so the sequence still begins
        // at the newest clip once there is one.
        QCOMPARE(d.rig.runtime->shortcuts().dispatch().sequence(), quint64(0));
    }

    // Without the paste hook the clip is only copied, unchanged, and counts as used.
    void withoutPasteHookTheClipIsCopied()
    {
        DispatchRig d;
        d.addThree();
        // This clears the whole set, so the hook that notes the paste target is gone too, and the
        // shortcut has to cope with both being empty.
        d.rig.runtime->shortcuts().dispatch().deps = {};
        d.rig.runtime->shortcuts().shortcut(QStringLiteral("Recent 1"));
        QCOMPARE(d.clipboardText(), QStringLiteral("second"));
        QCOMPARE(d.rig.store->clip(d.secondId)->useCount, qint64(1));
        QCOMPARE(d.rig.store->toast(), QStringLiteral("Copied"));
    }

    void multiClipAndSaveClipboard()
    {
        DispatchRig d;
        // Unlike the other tests here, this one starts the runtime before firing shortcuts.
        d.rig.runtime->start();
        // The same identifier both opens a session and, pressed again, tries to finish it.
        d.rig.runtime->shortcuts().shortcut(Shortcut::multiClip().id);
        QVERIFY(d.rig.store->multiClip().running());
        // Finishing: with one clip the session goes on, with two they are combined.
        d.rig.store->multiClip().insert(Clip::create(ClipKind::text, QString(), QStringLiteral("part one"), QString(), QString()));
        d.rig.runtime->shortcuts().shortcut(Shortcut::multiClip().id);
        QCOMPARE(d.rig.store->toast(), QStringLiteral("Copy at least two different clips to combine"));
        QVERIFY(d.rig.store->multiClip().running());
        d.rig.store->multiClip().insert(Clip::create(ClipKind::text, QString(), QStringLiteral("part two"), QString(), QString()));
        d.rig.runtime->shortcuts().shortcut(Shortcut::multiClip().id);
        // The end of the session is waited for with the event loop running, as it need not be over
        // when the shortcut returns. The refused attempt must have kept "part one", since the
        // combined text holds both parts in the order they were added.
        QTRY_VERIFY(!d.rig.store->multiClip().running());
        QCOMPARE(d.rig.store->clips().constFirst().text, QStringLiteral("part one\n\npart two"));

        // Manual mode comes before the copy so that the clip isn't captured by itself; its arrival
        // is then down to the save shortcut.
        d.rig.store->updatePreferences([](Preferences &p) { p.captureMode = CaptureMode::manual; });
        d.rig.board.copyFromOtherApplication({{QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("kept by hand")}});
        d.rig.runtime->shortcuts().shortcut(Shortcut::saveClipboard().id);
        // The condition is evaluated repeatedly, and the emptiness check has to come first because
        // taking the first element of an empty list is invalid.
        QTRY_VERIFY(!d.rig.store->clips().isEmpty() && d.rig.store->clips().constFirst().text == QStringLiteral("kept by hand"));
        QVERIFY(d.pasted.isEmpty());
        // Neither action pastes, so neither notes a paste target, whereas even an unknown
        // identifier in the table above does.
        QCOMPARE(d.remembered, 0);
    }
};

ONDREL_TEST(TestShortcutDispatch)
#include "TestShortcutDispatch.moc"
