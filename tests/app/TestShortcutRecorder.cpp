#include "TestRegistry.h"

#include "ShortcutKeys.h"
#include "fake/FakeHotKeys.h"
#include "hotkeys/KeyMap.h"
#include "hotkeys/ShortcutRecorder.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace ondrel;

namespace {

constexpr Qt::KeyboardModifiers kControlSuper = Qt::ControlModifier | Qt::MetaModifier;

// A window holding a recorder on the fake desktop's US layout, and a text field beside it.
struct RecorderWindow {
    platform::FakeHotKeyRegistrar layout;
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    ShortcutRecorder *recorder =
        new ShortcutRecorder([this](quint32 keycode) { return layout.baseKeysym(keycode); }, &window);
    std::unique_ptr<QSignalSpy> recorded, cancelled, refused;

    RecorderWindow()
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(recorder);
        recorded = std::make_unique<QSignalSpy>(recorder, &ShortcutRecorder::recorded);
        cancelled = std::make_unique<QSignalSpy>(recorder, &ShortcutRecorder::cancelled);
        refused = std::make_unique<QSignalSpy>(recorder, &ShortcutRecorder::refused);
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowActive(&window) && QTest::qWaitFor([this] { return recorder->hasFocus(); });
    }

    // A press as the X server reports it: the key's X keycode and the keysym it typed.
    void press(quint32 keycode, quint32 typed, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, modifiers, keycode, typed, 0);
        QApplication::sendEvent(recorder, &event);
    }
    // A press of the key that carries `keysym` on the layout.
    void pressKeyOf(quint32 keysym, Qt::KeyboardModifiers modifiers, std::optional<quint32> typed = std::nullopt)
    {
        press(layout.keycodeOf(keysym).value_or(0), typed.value_or(keysym), modifiers);
    }
};

} // namespace

// The shortcut recorder: what a press records, cancels or refuses, and the focus it takes.
class TestShortcutRecorder : public QObject {
    Q_OBJECT

private slots:
    // Every key the editor names but Esc records with its code, and that code leads back to the
    // very key that was pressed, as the hot key grabs it.
    void everyNamedKeyRecordsItsOwnKey()
    {
        RecorderWindow w;
        QVERIFY(w.show());
        for (const quint32 key : test::shortcutKeys()) {
            if (key == 53)
                continue;
            const quint32 keysym = *KeyMap::keysym(key);
            const auto keycode = w.layout.keycodeOf(keysym);
            QVERIFY2(keycode, qPrintable(test::shortcutKeyName(key)));
            w.recorded->clear();
            w.press(*keycode, keysym, kControlSuper);
            QCOMPARE(w.recorded->size(), 1);
            const quint32 code = w.recorded->first().at(0).toUInt();
            QCOMPARE(code, key);
            QCOMPARE(w.recorded->first().at(1).toUInt(), 0x1100u);
            QCOMPARE(w.layout.keycodeOf(*KeyMap::keysym(code)), keycode);
        }
        QCOMPARE(w.refused->size(), 0);
    }

    void presses_data()
    {
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<quint32>("typed");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("outcome");
        const auto shift = Qt::ShiftModifier;
        const auto super = Qt::MetaModifier;
        QTest::newRow("Super+V") << quint32('v') << quint32('v') << Qt::KeyboardModifiers(super) << QStringLiteral("9 100");
        QTest::newRow("Control+Super+V") << quint32('v') << quint32('v') << kControlSuper << QStringLiteral("9 1100");
        // With Shift the key types another character; the key is what counts.
        QTest::newRow("Shift+Control+1 records the 1 key") << quint32('1') << quint32('!') << (kControlSuper | shift)
                                                           << QStringLiteral("18 1300");
        QTest::newRow("Shift+Super+Q") << quint32('q') << quint32('Q') << (super | shift) << QStringLiteral("12 300");
        QTest::newRow("Alt+Super+Space") << quint32(' ') << quint32(' ') << (super | Qt::AltModifier) << QStringLiteral("49 900");
        QTest::newRow("Control+Q") << quint32('q') << quint32('q') << Qt::KeyboardModifiers(Qt::ControlModifier)
                                   << QStringLiteral("12 1000");
        QTest::newRow("caps lock on: the key, not the capital") << quint32('a') << quint32('A') << Qt::KeyboardModifiers(Qt::AltModifier)
                                                  << QStringLiteral("0 800");
        // Escape cancels whatever is held.
        QTest::newRow("Escape") << 0xff1bu << 0xff1bu << Qt::KeyboardModifiers() << QStringLiteral("cancel");
        QTest::newRow("Super+Escape") << 0xff1bu << 0xff1bu << Qt::KeyboardModifiers(super) << QStringLiteral("cancel");
        QTest::newRow("Control+Shift+Escape") << 0xff1bu << 0xff1bu << (Qt::ControlModifier | shift) << QStringLiteral("cancel");
        // Refused with a beep.
        QTest::newRow("a letter alone") << quint32('a') << quint32('a') << Qt::KeyboardModifiers() << QStringLiteral("beep");
        QTest::newRow("Shift and a letter") << quint32('a') << quint32('A') << Qt::KeyboardModifiers(shift) << QStringLiteral("beep");
        for (const auto &[name, keysym] : {std::pair{"H", quint32('h')}, {"Q", quint32('q')}, {"W", quint32('w')},
                                           {"Tab", 0xff09u}, {"Space", quint32(' ')}})
            QTest::addRow("Super+%s", name) << keysym << keysym << Qt::KeyboardModifiers(super) << QStringLiteral("beep");
        QTest::newRow("a key the shortcuts cannot name") << 0xffbeu << 0xffbeu << kControlSuper << QStringLiteral("beep");
    }

    void presses()
    {
        QFETCH(quint32, keysym);
        QFETCH(quint32, typed);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, outcome);
        RecorderWindow w;
        QVERIFY(w.show());
        if (keysym == 0xffbeu)
            w.press(200, keysym, modifiers); // a key beyond the layout's
        else
            w.pressKeyOf(keysym, modifiers, typed);
        QString got;
        if (!w.recorded->isEmpty())
            got = QString::number(w.recorded->first().at(0).toUInt()) + u' '
                  + QString::number(w.recorded->first().at(1).toUInt(), 16);
        else if (!w.cancelled->isEmpty())
            got = QStringLiteral("cancel");
        else if (!w.refused->isEmpty())
            got = QStringLiteral("beep");
        QCOMPARE(got, outcome);
        QCOMPARE(w.recorded->size() + w.cancelled->size() + w.refused->size(), 1);
        // A refused press leaves the field as it was: focused, ready for the next try.
        QVERIFY(w.recorder->hasFocus());
    }

    // A modifier on its way to a combination is no press: nothing is reported, nothing beeps.
    void modifierKeysAlone()
    {
        RecorderWindow w;
        QVERIFY(w.show());
        for (int key : {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Meta, Qt::Key_Alt, Qt::Key_Super_L}) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier, 37, 0xffe3, 0);
            QApplication::sendEvent(w.recorder, &event);
        }
        QCOMPARE(w.recorded->size() + w.cancelled->size() + w.refused->size(), 0);
    }

    // While the recorder has the focus the application's shortcuts never see a combination
    // (Ctrl+Q does not quit); with the focus elsewhere they work as before.
    void applicationShortcutsWaitWhileFocused()
    {
        RecorderWindow w;
        auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &w.window);
        QSignalSpy quits(quit, &QShortcut::activated);
        QVERIFY(w.show());
        QTest::keyClick(w.recorder, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits.size(), 0);
        QCOMPARE(w.recorded->size(), 1);
        QCOMPARE(w.recorded->first().at(0).toUInt(), 12u);

        w.field->setFocus();
        QTest::keyClick(w.field, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits.size(), 1);
        QCOMPARE(w.recorded->size(), 1);
    }

    // The focus comes one turn after showing; a recorder gone by then asks for nothing.
    void focusOneTurnAfterShowing()
    {
        QWidget window;
        auto *field = new QLineEdit(&window);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();

        auto *recorder = new ShortcutRecorder({}, &window);
        column->addWidget(recorder);
        recorder->show();
        QVERIFY(field->hasFocus());
        QTRY_VERIFY(recorder->hasFocus());

        field->setFocus();
        auto *gone = new ShortcutRecorder({}, &window);
        column->addWidget(gone);
        gone->show();
        delete gone;
        QTest::qWait(20);
        QVERIFY(field->hasFocus());
    }

    // Without an X keycode (a press the layout cannot tell) the toolkit's key is read.
    void pressWithoutKeycode()
    {
        RecorderWindow w;
        QVERIFY(w.show());
        QTest::keyClick(w.recorder, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(w.recorded->size(), 1);
        QCOMPARE(w.recorded->first().at(0).toUInt(), 36u);
        QCOMPARE(w.recorded->first().at(1).toUInt(), 0x1800u);
        QTest::keyClick(w.recorder, Qt::Key_Escape);
        QCOMPARE(w.cancelled->size(), 1);
    }
};

ONDREL_TEST(TestShortcutRecorder)
#include "TestShortcutRecorder.moc"
