#include "TestRegistry.h"

#include "ShortcutKeys.h"
#include "hotkeys/KeyMap.h"
#include "hotkeys/ShortcutRecorder.h"
#include "linux/X11HotKeys.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;

// The shortcut recorder on the X server's own keyboard map: a press is read as the key it was
// made on, and the code it records is grabbed on that very key.
class TestDesktopShortcutRecorder : public QObject {
    Q_OBJECT

private slots:
    void recordedKeysAreTheGrabbedKeys_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<quint32>("mask");
        QTest::newRow("Control+Super") << (Qt::ControlModifier | Qt::MetaModifier) << 0x1100u;
        // With Shift most keys type another character; the key is still the one recorded.
        QTest::newRow("Shift+Alt") << (Qt::ShiftModifier | Qt::AltModifier) << 0xA00u;
    }

    void recordedKeysAreTheGrabbedKeys()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(quint32, mask);
        platform::X11HotKeyRegistrar layout;
        QVERIFY(layout.isAvailable());
        ShortcutRecorder recorder([&layout](quint32 keycode) { return layout.baseKeysym(keycode); });
        QSignalSpy recorded(&recorder, &ShortcutRecorder::recorded);
        for (const quint32 key : test::shortcutKeys()) {
            if (key == 53) // Escape cancels
                continue;
            const quint32 keysym = *KeyMap::keysym(key);
            const auto keycode = layout.keycodeOf(keysym);
            QVERIFY2(keycode, qPrintable(test::shortcutKeyName(key)));
            // What the key types with the modifiers held does not matter: a symbol the key
            // table has nothing for.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, modifiers, *keycode, 0x20ac, 0);
            recorded.clear();
            QApplication::sendEvent(&recorder, &press);
            QCOMPARE(recorded.size(), 1);
            const quint32 code = recorded.first().at(0).toUInt();
            QCOMPARE(code, key);
            QCOMPARE(recorded.first().at(1).toUInt(), mask);
            QCOMPARE(layout.keycodeOf(*KeyMap::keysym(code)), keycode);
        }
    }
};

ONDREL_TEST(TestDesktopShortcutRecorder)
#include "TestDesktopShortcutRecorder.moc"
