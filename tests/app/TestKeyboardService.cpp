#include "TestRegistry.h"

#include "fake/FakeHotKeys.h"
#include "hotkeys/KeyMap.h"
#include "hotkeys/KeyboardService.h"

#include <QtTest>

using namespace ondrel;
using platform::FakeHotKeyRegistrar;
using platform::KeyCombination;

namespace {

constexpr quint32 kCtrlCmd = Shortcut::kControl | Shortcut::kCommand;

Shortcut shortcut(const QString &id, quint32 key, quint32 modifiers = kCtrlCmd, bool enabled = true)
{
    return Shortcut(id, key, modifiers, enabled);
}

KeyCombination combination(quint32 key, quint32 modifiers = kCtrlCmd)
{
    return *KeyMap::combination(Shortcut(QString(), key, modifiers, true));
}

// The service on an in-memory registrar, with every fired identifier written down.
struct Rig {
    FakeHotKeyRegistrar registrar;
    KeyboardService service{registrar};
    QStringList fired;

    QStringList configure(const QList<Shortcut> &list, const QString &tag = QString())
    {
        return service.configure(list, [this, tag](const QString &id) { fired.append(tag + id); });
    }
    QStringList grabbedIds() const
    {
        QStringList ids;
        for (auto it = service.registrations().cbegin(); it != service.registrations().cend(); ++it)
            ids.append(it.key());
        ids.sort();
        return ids;
    }
};

} // namespace

// Turning the shortcut list into desktop-wide hot keys: which shortcuts are refused, what a new
// list registers and releases, the numbers the identifiers keep, and presses reaching the action.
class TestKeyboardService : public QObject {
    Q_OBJECT

private slots:
    // One enabled shortcut beside a good one: refused or registered.
    void validation_data()
    {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("key code 128") << 128u << kCtrlCmd << false;
        QTest::newRow("key code 127 has no key here") << 127u << kCtrlCmd << false;
        QTest::newRow("Fn key") << 0x3Fu << kCtrlCmd << false;
        QTest::newRow("Shift only") << 9u << Shortcut::kShift << false;
        QTest::newRow("no modifier") << 9u << 0u << false;
        QTest::newRow("Caps Lock bit") << 9u << (kCtrlCmd | 0x400u) << false;
        QTest::newRow("stray high bit") << 9u << (kCtrlCmd | 0x10000u) << false;
        QTest::newRow("Command alone") << 9u << Shortcut::kCommand << true;
        QTest::newRow("Option alone") << 9u << Shortcut::kOption << true;
        QTest::newRow("Control and Shift") << 9u << (Shortcut::kControl | Shortcut::kShift) << true;
        QTest::newRow("all four") << 9u << (kCtrlCmd | Shortcut::kShift | Shortcut::kOption) << true;
        QTest::newRow("keypad enter") << 0x4Cu << kCtrlCmd << true;
    }

    void validation()
    {
        QFETCH(quint32, key);
        QFETCH(quint32, modifiers);
        QFETCH(bool, accepted);
        Rig rig;
        const Shortcut probe = shortcut(QStringLiteral("probe"), key, modifiers);
        const QStringList refused = rig.configure({probe, shortcut(QStringLiteral("good"), 1)});
        QCOMPARE(refused, accepted ? QStringList() : QStringList{QStringLiteral("probe")});
        QCOMPARE(KeyboardService::isValid(probe), accepted);
        QCOMPARE(KeyboardService::invalidIdentifiers({probe}).size(), accepted ? 0 : 1);
        QCOMPARE(rig.grabbedIds().contains(QStringLiteral("probe")), accepted);
        QCOMPARE(rig.registrar.grabbed.size(), accepted ? 2 : 1);
        // A disabled shortcut is never refused, whatever it holds.
        Shortcut off = probe;
        off.enabled = false;
        QCOMPARE(rig.configure({off}), QStringList());
        QVERIFY(rig.registrar.grabbed.isEmpty());
    }

    // Repeated combinations and identifiers: the first in the list wins, the later ones are
    // answered, and a refused shortcut reserves nothing for the ones after it.
    void repeats_data()
    {
        QTest::addColumn<QList<Shortcut>>("list");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("grabbed");
        const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
        QTest::newRow("same combination")
            << QList<Shortcut>{shortcut(a, 9), shortcut(b, 9)} << QStringList{b} << QStringList{a};
        QTest::newRow("same identifier, answered once")
            << QList<Shortcut>{shortcut(a, 9), shortcut(a, 1)} << QStringList{a} << QStringList{a};
        QTest::newRow("repeated identifier leaves its combination free")
            << QList<Shortcut>{shortcut(a, 9), shortcut(a, 1), shortcut(b, 1)} << QStringList{a}
            << QStringList{a, b};
        QTest::newRow("invalid shortcut leaves its combination free")
            << QList<Shortcut>{shortcut(a, 200), shortcut(b, 1)} << QStringList{a} << QStringList{b};
        QTest::newRow("disabled first, enabled second on its combination")
            << QList<Shortcut>{shortcut(a, 9, kCtrlCmd, false), shortcut(b, 9)} << QStringList() << QStringList{b};
        QTest::newRow("validation refusals come before registrar refusals")
            << QList<Shortcut>{shortcut(c, 2 /* D, taken */), shortcut(a, 9), shortcut(b, 9)}
            << QStringList{b, c} << QStringList{a};
    }

    void repeats()
    {
        QFETCH(QList<Shortcut>, list);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, grabbed);
        Rig rig;
        rig.registrar.taken = {combination(2)};
        QCOMPARE(rig.configure(list), refused);
        QCOMPARE(rig.grabbedIds(), grabbed);
        QCOMPARE(rig.registrar.grabbed.size(), grabbed.size());
    }

    // The same list again touches no hot key, yet presses reach the newest action.
    void sameListTwiceKeepsGrabsAndTakesTheNewAction()
    {
        Rig rig;
        const QList<Shortcut> list{shortcut(QStringLiteral("Quick Paste"), 9), shortcut(QStringLiteral("Recent 0"), 29)};
        QCOMPARE(rig.configure(list, QStringLiteral("old:")), QStringList());
        const QStringList log = rig.registrar.log;
        QCOMPARE(rig.configure(list, QStringLiteral("new:")), QStringList());
        QCOMPARE(rig.registrar.log, log);
        QVERIFY(rig.registrar.press(combination(29)));
        QCOMPARE(rig.fired, QStringList{QStringLiteral("new:Recent 0")});
    }

    // Numbers: handed out from 1 in order of first sight, kept when a shortcut is rebound,
    // removed and added again, or refused.
    void numbersAreStable()
    {
        Rig rig;
        const QString quick = QStringLiteral("Quick Paste"), recent = QStringLiteral("Recent 0"),
                      shelf = QStringLiteral("Shelf");
        rig.configure({shortcut(quick, 9), shortcut(recent, 29)});
        QCOMPARE(rig.service.numberOf(quick), std::optional<quint32>(1));
        QCOMPARE(rig.service.numberOf(recent), std::optional<quint32>(2));
        QCOMPARE(rig.registrar.grabbed.value(1), combination(9));

        // Only the modifiers change: the old combination is released, the new one grabbed
        // under the same number; the untouched shortcut is left alone.
        rig.registrar.log.clear();
        rig.configure({shortcut(quick, 9, Shortcut::kOption | Shortcut::kCommand), shortcut(recent, 29)});
        QCOMPARE(rig.registrar.log, (QStringList{QStringLiteral("release 1"), QStringLiteral("grab 1")}));
        QCOMPARE(rig.registrar.grabbed.value(1), combination(9, Shortcut::kOption | Shortcut::kCommand));
        QVERIFY(!rig.registrar.press(combination(9)));

        // Removed, then a new identifier, then the old one back.
        rig.configure({shortcut(recent, 29)});
        QVERIFY(!rig.registrar.grabbed.contains(1));
        rig.configure({shortcut(recent, 29), shortcut(shelf, 1)});
        QCOMPARE(rig.service.numberOf(shelf), std::optional<quint32>(3));
        rig.configure({shortcut(recent, 29), shortcut(shelf, 1), shortcut(quick, 9)});
        QCOMPARE(rig.registrar.grabbed.value(1), combination(9));

        // A refused registration keeps its number and is tried again under it.
        const QString clip = QStringLiteral("Clip 00000000-0000-4000-8000-000000000001");
        rig.registrar.taken = {combination(2)};
        QCOMPARE(rig.configure({shortcut(clip, 2)}), QStringList{clip});
        QCOMPARE(rig.service.numberOf(clip), std::optional<quint32>(4));
        rig.registrar.taken.clear();
        rig.registrar.log.clear();
        QCOMPARE(rig.configure({shortcut(clip, 2)}), QStringList());
        QVERIFY(rig.registrar.log.contains(QStringLiteral("grab 4")));
    }

    // Disabling a registered shortcut, an empty list and the end of the service release grabs.
    void releases()
    {
        Rig rig;
        rig.configure({shortcut(QStringLiteral("A"), 9), shortcut(QStringLiteral("B"), 1)});
        QCOMPARE(rig.configure({shortcut(QStringLiteral("A"), 9, kCtrlCmd, false), shortcut(QStringLiteral("B"), 1)}),
                 QStringList());
        QCOMPARE(rig.registrar.grabbed.keys(), QList<quint32>{2});
        QVERIFY(!rig.registrar.press(combination(9)));

        QCOMPARE(rig.configure({}), QStringList());
        QVERIFY(rig.registrar.grabbed.isEmpty());
        QVERIFY(rig.service.registrations().isEmpty());

        FakeHotKeyRegistrar registrar;
        {
            KeyboardService service(registrar);
            service.configure({shortcut(QStringLiteral("A"), 9)}, {});
            QCOMPARE(registrar.grabbed.size(), 1);
        }
        QVERIFY(registrar.grabbed.isEmpty());
    }

    // A press runs the action with its identifier; a number without action is ignored, and an
    // action may configure the service again while it runs.
    void pressesReachTheAction()
    {
        Rig rig;
        rig.configure({shortcut(QStringLiteral("A"), 9), shortcut(QStringLiteral("B"), 1)});
        emit rig.registrar.pressed(99);
        QVERIFY(rig.fired.isEmpty());
        rig.registrar.press(combination(1));
        QCOMPARE(rig.fired, QStringList{QStringLiteral("B")});

        rig.service.configure({shortcut(QStringLiteral("A"), 9)}, [&rig](const QString &id) {
            rig.fired.append(id);
            rig.configure({});
        });
        QVERIFY(rig.registrar.press(combination(9)));
        QCOMPARE(rig.fired.last(), QStringLiteral("A"));
        QVERIFY(rig.registrar.grabbed.isEmpty());
    }

    // A session without hot keys registers nothing and says so once, when there was something
    // to register.
    void unavailableSessionIsToldOnce()
    {
        Rig rig;
        rig.registrar.available = false;
        rig.configure({});
        rig.configure({shortcut(QStringLiteral("A"), 9, kCtrlCmd, false)});
        QCOMPARE(rig.service.takeUnavailableNotice(), std::optional<QString>());
        QCOMPARE(rig.configure({shortcut(QStringLiteral("A"), 9)}), QStringList());
        QVERIFY(rig.registrar.log.isEmpty());
        QCOMPARE(rig.service.takeUnavailableNotice(), std::optional<QString>(KeyboardService::kUnavailable));
        rig.configure({shortcut(QStringLiteral("A"), 9)});
        QCOMPARE(rig.service.takeUnavailableNotice(), std::optional<QString>());
    }
};

ONDREL_TEST(TestKeyboardService)
#include "TestKeyboardService.moc"
