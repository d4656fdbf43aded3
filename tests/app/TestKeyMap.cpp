#include "TestRegistry.h"

#include "hotkeys/KeyMap.h"

#include <QSet>
#include <QtTest>

#include <algorithm>

using namespace ondrel;
using platform::KeyCombination;

// Stored key codes and masks to keys and modifiers of this desktop, and back.
class TestKeyMap : public QObject {
    Q_OBJECT

private slots:
    // The default shortcuts land on the keys their names promise.
    void defaultsTranslate_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<quint32>("modifiers");
        const quint32 ctrlSuper = KeyCombination::control | KeyCombination::super;
        QTest::newRow("quick paste") << QStringLiteral("Quick Paste") << quint32('v') << ctrlSuper;
        QTest::newRow("save clipboard") << QStringLiteral("Save Current Clipboard") << quint32('c')
                                        << (ctrlSuper | KeyCombination::shift);
        QTest::newRow("multi-clip") << QStringLiteral("Multi-Clip") << quint32('c')
                                    << quint32(KeyCombination::shift | KeyCombination::super);
        QTest::newRow("shelf") << QStringLiteral("Shelf") << quint32('s') << ctrlSuper;
        QTest::newRow("sequential: Down") << QStringLiteral("Sequential paste") << 0xff54u << quint32(KeyCombination::super);
        for (int n = 0; n <= 9; ++n)
            QTest::addRow("recent %d", n) << QStringLiteral("Recent %1").arg(n) << quint32('0' + n) << ctrlSuper;
        for (int n = 1; n <= 5; ++n)
            QTest::addRow("favorite %d", n) << QStringLiteral("Favorite %1").arg(n) << quint32('0' + n)
                                            << (ctrlSuper | KeyCombination::alt);
    }

    void defaultsTranslate()
    {
        QFETCH(QString, id);
        QFETCH(quint32, keysym);
        QFETCH(quint32, modifiers);
        const auto found = std::find_if(Shortcut::defaults().cbegin(), Shortcut::defaults().cend(),
                                        [&](const Shortcut &s) { return s.id == id; });
        QVERIFY(found != Shortcut::defaults().cend());
        const auto combination = KeyMap::combination(*found);
        QVERIFY(combination);
        QCOMPARE(combination->keysym, keysym);
        QCOMPARE(combination->modifiers, modifiers);
        QCOMPARE(KeyMap::mask(combination->modifiers), found->modifiers);
    }

    // Every key the table names comes back to its own code, and no two codes share a key.
    void tableIsOneToOne()
    {
        QSet<quint32> seen;
        int named = 0;
        for (quint32 code = 0; code < 128; ++code) {
            const auto keysym = KeyMap::keysym(code);
            if (!keysym)
                continue;
            ++named;
            QVERIFY2(!seen.contains(*keysym), qPrintable(QString::number(code)));
            seen.insert(*keysym);
            QCOMPARE(KeyMap::keyCode(*keysym), std::optional<quint32>(code));
        }
        // Letters, digits, punctuation, editing keys, F1-F20, the keypad and the sound keys.
        QVERIFY(named > 100);
    }

    void edges_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("named");
        QTest::newRow("code 128") << 128u << false;
        QTest::newRow("huge code") << 0xFFFFFFFFu << false;
        QTest::newRow("Command key itself") << 0x37u << false;
        QTest::newRow("Fn") << 0x3Fu << false;
        QTest::newRow("unused 0x34") << 0x34u << false;
        QTest::newRow("F20") << 0x5Au << true;
        QTest::newRow("keypad 9") << 0x5Cu << true;
    }

    void edges()
    {
        QFETCH(quint32, code);
        QFETCH(bool, named);
        QCOMPARE(KeyMap::keysym(code).has_value(), named);
    }

    void reverseLookups()
    {
        // Upper-case letter keysyms name the same key; keysyms the format cannot name give none.
        QCOMPARE(KeyMap::keyCode('V'), std::optional<quint32>(9));
        QCOMPARE(KeyMap::keyCode(0xffe3 /* Control_L */), std::optional<quint32>());
        QCOMPARE(KeyMap::keyCode(0), std::optional<quint32>());
        // Mask bits outside the four are dropped both ways.
        QCOMPARE(KeyMap::modifiers(0x400 | Shortcut::kOption), quint32(KeyCombination::alt));
        QCOMPARE(KeyMap::mask(0xF0 | KeyCombination::shift), Shortcut::kShift);
    }
};

ONDREL_TEST(TestKeyMap)
#include "TestKeyMap.moc"
