/*
 * Drives a tray menu over a runtime with a temporary library and checks what its items say and
 * what choosing them does. A test puts clips, preferences or a Multi-Clip session into the store,
 * has the rig emit the menu's aboutToShow signal so that the items are made for that state, and
 * then compares their texts or triggers one. Effects are read back from the store, the sheet
 * router, the fake clipboard or the list of hook calls kept by the rig. The order matters: a
 * change to the store shows in the items after the next showing, and a few tests hold on to an
 * item across a change to see what a stale one does.
 */
#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "Screenshots.h"
#include "store/CaptureSession.h"
#include "store/MultiClip.h"
#include "hotkeys/ShortcutText.h"
#include "tray/TrayMenu.h"
#include "ui/Appearance.h"
#include "ui/SheetRouter.h"
#include "ui/SupportPage.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// Makes the list type known to Qt's meta-type system, which the test columns of shortcutLabels go
// through. The macro specialises a template of the global namespace, so it has to stand outside
// the unnamed one.
Q_DECLARE_METATYPE(QList<ondrel::Shortcut>)

namespace {

// The two modifiers read as "Ctrl+Super" in labels: kControl gives "Ctrl" and kCommand gives
// "Super".
constexpr quint32 kCtrlSuper = Shortcut::kControl | Shortcut::kCommand;

// An item's text as the menu shows it: "&&" is a '&', a single '&' marks the mnemonic and is
// not shown.
QString visible(const QString &text)
{
    // Undoes the escaping so that tests can compare with plain titles: "Fish && Chips" gives "Fish
    // & Chips", and "&Quit" gives "Quit".
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Steps over the first '&' and copies whatever follows it, so the second of a pair is kept
        // and not taken for a new marker. A lone '&' at the very end has nothing to mark and is
        // copied as it is.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The texts of a menu's items as shown, "-" for a separator, a disabled item in parentheses.
QStringList texts(const QMenu &menu)
{
    QStringList out;
    // Keeps the menu's own order, so comparing the whole list also checks positions and finds
    // extra or missing items.
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator())
            out.append(QStringLiteral("-"));
        else if (action->isEnabled())
            out.append(visible(action->text()));
        else
            out.append(u'(' + visible(action->text()) + u')');
    }
    return out;
}

// The runtime over a temporary library with the tray menu on it. The hooks the test watches
// write down each call, with what the runtime showed at that moment.
struct TrayRig : RuntimeRig {
    // The runtime is a member of the base class, so it exists before this initialiser uses it and
    // outlives the menu when the rig is destroyed.
    TrayMenu menu{runtime->deps()};
    QStringList calls;

    TrayRig()
    {
        // The suffixes record which sheets were already open when the window was asked for. A
        // plain "open library" therefore proves that the window came up before the editor or the
        // settings did; the wrong order would read "open library +editor".
        menu.deps.openLibrary = [this] {
            calls.append(QStringLiteral("open library") + (runtime->sheets().editor() ? QStringLiteral(" +editor") : QString())
                         + (runtime->sheets().settings() ? QStringLiteral(" +settings") : QString()));
        };
        menu.deps.showPanel = [this](bool shelf) { calls.append(shelf ? QStringLiteral("shelf") : QStringLiteral("panel")); };
        // Writes the call down in place of quitting, so the test process goes on.
        menu.deps.quit = [this] { calls.append(QStringLiteral("quit")); };
    }

    QUuid add(const QString &title, double created, bool favorite = false)
    {
        // The same string is given twice, so a test can look for a clip's title on the clipboard
        // after pasting it.
        Clip clip = Clip::create(ClipKind::text, title, title, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        // The date is set by hand so that creation order can differ from insertion order, and so
        // that two clips can share one instant.
        clip.createdAt = Date(created);
        clip.favorite = favorite;
        // Takes for granted that the insert gave back an id; the result is dereferenced without a
        // check.
        return *store->insert(clip, false).id;
    }

    // Shows the menu as the tray does (the Favorites submenu too, when asked).
    QStringList shown()
    {
        // Popups emit this signal before they appear. Emitting it directly makes the items without
        // putting a window on the screen.
        emit menu.aboutToShow();
        return texts(menu);
    }
    QStringList history()
    {
        // Showing the main menu is enough here: the History submenu is read without a signal of
        // its own, unlike Favorites below.
        shown();
        return texts(*menu.historyMenu());
    }
    QStringList favorites()
    {
        shown();
        // The Favorites submenu is brought up to date by its own signal, so the main menu's signal
        // has to be followed by this one before its items are read.
        emit menu.favoritesMenu()->aboutToShow();
        return texts(*menu.favoritesMenu());
    }
    QAction *item(const QString &text, QMenu *in = nullptr)
    {
        // Compares the whole visible text, shortcut label included: "Quick Paste" alone does not
        // find "Quick Paste   Ctrl+Super+V". Disabled items are found by their bare text, without
        // the parentheses that texts() adds. The result is null when nothing matches.
        for (QAction *action : (in ? in : &menu)->actions())
            if (visible(action->text()) == text)
                return action;
        return nullptr;
    }
    // Shows the menu and chooses the item.
    void choose(const QString &text)
    {
        // Showing first makes the item reflect the present state. Tests about stale items must not
        // use this helper; they keep the action and trigger it themselves.
        shown();
        QAction *action = item(text);
        // A failed check returns from this helper alone. The calling test is marked as failed but
        // carries on with its next line.
        QVERIFY2(action, qPrintable(text));
        // Triggering a disabled action silently does nothing, so without this check a wrongly
        // disabled item would look like one without an effect.
        QVERIFY2(action->isEnabled(), qPrintable(text));
        action->trigger();
    }
    void setShortcuts(const QList<Shortcut> &shortcuts)
    {
        // Goes through the stored preferences, the place the labels are taken from; the new list
        // is seen at the next showing.
        store->updatePreferences([&](Preferences &p) { p.shortcuts = shortcuts; });
    }
    QString clipboardText() const
    {
        // Matches by prefix so that a type with a parameter, such as "text/plain;charset=utf-8",
        // counts too. The first match wins, and a clipboard without plain text gives an empty
        // string.
        for (const platform::Representation &r : board.contents())
            if (r.type.startsWith(QStringLiteral("text/plain")))
                return QString::fromUtf8(r.data);
        return {};
    }
};

QList<Shortcut> withChange(const QString &id, const std::function<void(Shortcut &)> &change)
{
    // Starts from the full default list, so the other labels stay as they were and a row shows the
    // effect of one change. The change gets a reference and may replace the whole entry; an
    // unknown identifier leaves the defaults untouched.
    QList<Shortcut> list = Shortcut::defaults();
    for (Shortcut &s : list)
        if (s.id == id)
            change(s);
    return list;
}

} // namespace

// The tray menu: its items, the recent and favourite clips, Multi-Clip and what each item calls.
class TestTrayMenu : public QObject {
    Q_OBJECT

private slots:
    void itemsInOrder()
    {
        TrayRig rig;
        // Whether this item is enabled depends on where the test runs, so the expected text asks
        // the same question at run time.
        const QString help = SupportPage::available() ? QStringLiteral("Help & support")
                                                           : QStringLiteral("(Help & support)");
        // The two screen tools stand in parentheses because the rig sets no hooks for them;
        // screenTools() sets the hooks and finds them enabled.
        const QStringList expected{
            QStringLiteral("Open Library"),
            QStringLiteral("Quick Paste   Ctrl+Super+V"),
            QStringLiteral("Show shelf"),
            QStringLiteral("Save Current Clipboard"),
            QStringLiteral("-"),
            QStringLiteral("History"),
            QStringLiteral("Favorites"),
            QStringLiteral("-"),
            QStringLiteral("Start Multi-Clip"),
            QStringLiteral("Quick note"),
            QStringLiteral("(Capture screen text)"),
            QStringLiteral("(Pick a color)"),
            QStringLiteral("Pause capture"),
            QStringLiteral("-"),
            QStringLiteral("Settings…"),
            help,
            QStringLiteral("Quit Ondrel"),
        };
        QCOMPARE(rig.shown(), expected);
        // Made again on every showing: the same items, not twice as many.
        QCOMPARE(rig.shown(), expected);
        // This one is a real key sequence on the action, while the Quick Paste keys are part of
        // the item's text.
        QCOMPARE(rig.item(QStringLiteral("Quit Ondrel"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QVERIFY(rig.item(QStringLiteral("History"))->menu() == rig.menu.historyMenu());
        QVERIFY(rig.item(QStringLiteral("Favorites"))->menu() == rig.menu.favoritesMenu());

        // An empty library: no history, and the favourites placeholder.
        QCOMPARE(rig.history(), QStringList());
        QCOMPARE(rig.favorites(), QStringList{QStringLiteral("(Star a clip to keep it here)")});
    }

    // The ten newest by creation date, whatever the library order or the last use; clips
    // created at the same instant keep their library order, in both lists.
    void newestByCreation()
    {
        TrayRig rig;
        // Twelve creation days in mixed order, two more than the history lists, so both the
        // sorting and the limit are put to the test. Even days are starred.
        const QList<int> created{7, 3, 12, 1, 9, 5, 11, 2, 8, 4, 10, 6};
        for (int day : created)
            rig.add(QStringLiteral("clip %1").arg(day), 1000.0 * day, day % 2 == 0);
        // An old clip used just now stays where its creation date puts it.
        const QUuid old = rig.store->clips().at(created.size() - 1 - created.indexOf(1)).id;
        // The library puts the latest insert first, so the index above counts from the end: day 1
        // was the fourth of twelve inserted, position 3, and is found at 12 - 1 - 3 = 8.
        QVERIFY(rig.store->used(old).applied());

        QStringList expected;
        // Runs from day 12 down to day 3, which makes ten entries labelled 0 to 9. Days 1 and 2
        // fall off the end, although clip 1 has just been used.
        for (int day = 12, i = 0; day >= 3; --day, ++i)
            expected.append(QStringLiteral("clip %1   Ctrl+Super+%2").arg(day).arg(i));
        QCOMPARE(rig.history(), expected);

        // Same instant: "twin b" was inserted last, so it comes first in the library.
        rig.add(QStringLiteral("twin a"), 50'000, true);
        // The instant 50'000 lies after the 12'000 of clip 12, so the twins lead both lists and
        // push the others down by two.
        rig.add(QStringLiteral("twin b"), 50'000, true);
        QCOMPARE(rig.history().mid(0, 3), (QStringList{QStringLiteral("twin b   Ctrl+Super+0"),
                                                       QStringLiteral("twin a   Ctrl+Super+1"),
                                                       QStringLiteral("clip 12   Ctrl+Super+2")}));
        // Favorites count their labels from 1 and history from 0. Clip 12 follows the twins here
        // as well because even days are starred.
        QCOMPARE(rig.favorites().mid(0, 3), (QStringList{QStringLiteral("twin b   Ctrl+Alt+Super+1"),
                                                         QStringLiteral("twin a   Ctrl+Alt+Super+2"),
                                                         QStringLiteral("clip 12   Ctrl+Alt+Super+3")}));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        // Ten digits, 26 small letters and 24 capitals make the 60 characters; the first 42 end
        // with "F".
        const QString sixty = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX");
        QTest::newRow("60 characters, cut to 42 without an ellipsis") << sixty << sixty.left(42);
        QTest::newRow("42 characters, whole") << sixty.left(42) << sixty.left(42);
        // Shown as typed, none taken for a mnemonic.
        QTest::newRow("ampersands") << QStringLiteral("Fish & Chips &Co&") << QStringLiteral("Fish & Chips &Co&");
        // The title has 44 characters and the cut leaves a single '&' as the 42nd. Cutting has to
        // come before doubling: the other way round, half of a doubled pair would remain at the
        // end and be taken for a mnemonic mark in front of the label.
        QTest::newRow("ampersand at the cut")
            << (QString(41, u'a') + QStringLiteral("&&&")) << (QString(41, u'a') + QStringLiteral("&"));
        // Characters built of several code points count once each.
        const QString accented = QStringLiteral("e\u0301");
        // Each visible character is two UTF-16 units, so the expected text is 84 units long. A cut
        // by units would stop after 21 characters.
        QTest::newRow("combining marks") << accented.repeated(50) << accented.repeated(42);
        // One flag is two code points and four UTF-16 units. With 43 flags, one more than the
        // limit, exactly the last has to go, and none may be split.
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        QTest::newRow("flags") << flag.repeated(43) << flag.repeated(42);
    }
    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        TrayRig rig;
        // The clip is starred so that one title can be checked in both lists, which must shorten
        // it alike.
        rig.add(title, 100, true);
        QCOMPARE(rig.history(), QStringList{shown + QStringLiteral("   Ctrl+Super+0")});
        QCOMPARE(rig.favorites(), QStringList{shown + QStringLiteral("   Ctrl+Alt+Super+1")});
    }

    // Labels come from the enabled shortcuts of the preferences as they are now.
    void shortcutLabels_data()
    {
        QTest::addColumn<QList<Shortcut>>("shortcuts");
        QTest::addColumn<QString>("quickPaste");
        QTest::addColumn<QString>("newest");
        QTest::addColumn<QString>("favorite");
        QTest::newRow("defaults") << Shortcut::defaults() << QStringLiteral("Quick Paste   Ctrl+Super+V")
                                  << QStringLiteral("newest   Ctrl+Super+0") << QStringLiteral("newest   Ctrl+Alt+Super+1");
        // Leaves the keys in place and clears the flag alone, so a label that disappears does so
        // because the shortcut is disabled.
        auto off = [](Shortcut &s) { s.enabled = false; };
        QTest::newRow("Quick Paste off") << withChange(QStringLiteral("Quick Paste"), off) << QStringLiteral("Quick Paste")
                                         << QStringLiteral("newest   Ctrl+Super+0")
                                         << QStringLiteral("newest   Ctrl+Alt+Super+1");
        // "Recent 0" belongs to the first history position and "Favorite 1" to the first
        // favourite. Switching one off removes its label there, while the item itself and the same
        // clip's label in the other list stay.
        QTest::newRow("Recent 0 off") << withChange(QStringLiteral("Recent 0"), off)
                                      << QStringLiteral("Quick Paste   Ctrl+Super+V") << QStringLiteral("newest")
                                      << QStringLiteral("newest   Ctrl+Alt+Super+1");
        QTest::newRow("Favorite 1 off") << withChange(QStringLiteral("Favorite 1"), off)
                                        << QStringLiteral("Quick Paste   Ctrl+Super+V")
                                        << QStringLiteral("newest   Ctrl+Super+0") << QStringLiteral("newest");
        // The modifiers are combined as shift and option but read "Alt+Shift": the label has a
        // fixed order of its own.
        QTest::newRow("keys changed")
            << withChange(QStringLiteral("Quick Paste"), [](Shortcut &s) { s = Shortcut(s.id, 0x60, Shortcut::kShift | Shortcut::kOption, true); })
            << QStringLiteral("Quick Paste   Alt+Shift+F5") << QStringLiteral("newest   Ctrl+Super+0")
            << QStringLiteral("newest   Ctrl+Alt+Super+1");
        // The first enabled one of a repeated identifier.
        QList<Shortcut> repeated{Shortcut(QStringLiteral("Recent 0"), 0x31, Shortcut::kCommand, false),
                                 Shortcut(QStringLiteral("Recent 0"), 0x74, Shortcut::kControl, true),
                                 Shortcut(QStringLiteral("Recent 0"), 0x79, Shortcut::kControl, true)};
        // The first entry is disabled and skipped, the second supplies "Ctrl+Page Up", and the
        // third is not reached. The list holds no other identifiers, so Quick Paste and the
        // favourite have no label.
        QTest::newRow("repeated identifier") << repeated << QStringLiteral("Quick Paste") << QStringLiteral("newest   Ctrl+Page Up")
                                             << QStringLiteral("newest");
    }
    void shortcutLabels()
    {
        QFETCH(QList<Shortcut>, shortcuts);
        QFETCH(QString, quickPaste);
        QFETCH(QString, newest);
        QFETCH(QString, favorite);
        TrayRig rig;
        rig.add(QStringLiteral("newest"), 100, true);
        rig.setShortcuts(shortcuts);
        // Quick Paste is the second item, as itemsInOrder() lays down. It is read by position
        // because its text is the thing that varies.
        QCOMPARE(rig.shown().at(1), quickPaste);
        QCOMPARE(rig.history(), QStringList{newest});
        QCOMPARE(rig.favorites(), QStringList{favorite});
    }

    // How a stored shortcut reads on this desktop: the key the hot key grabs, with its modifiers.
    void shortcutText_data()
    {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("label");
        QTest::newRow("letter") << quint32(9) << kCtrlSuper << QStringLiteral("Ctrl+Super+V");
        QTest::newRow("digit") << quint32(29) << kCtrlSuper << QStringLiteral("Ctrl+Super+0");
        // Key code 0 is a real key, read as "A", so zero cannot serve as a mark for "no key". The
        // mask 0x1B00 consists of the bits 0x1000, 0x800, 0x200 and 0x100, one for each of the
        // four modifiers.
        QTest::newRow("all four, in order") << quint32(0) << quint32(0x1B00) << QStringLiteral("Ctrl+Alt+Shift+Super+A");
        QTest::newRow("punctuation") << quint32(0x1B) << Shortcut::kCommand << QStringLiteral("Super+-");
        QTest::newRow("function key") << quint32(0x6F) << Shortcut::kControl << QStringLiteral("Ctrl+F12");
        QTest::newRow("space") << quint32(0x31) << Shortcut::kOption << QStringLiteral("Alt+Space");
        QTest::newRow("arrow") << quint32(0x7D) << Shortcut::kShift << QStringLiteral("Shift+Down");
        QTest::newRow("keypad") << quint32(0x53) << Shortcut::kControl << QStringLiteral("Ctrl+Keypad 1");
        // A code without a key name falls back to its decimal number: 0x3F is 63.
        QTest::newRow("no key here") << quint32(0x3F) << Shortcut::kControl << QStringLiteral("Ctrl+Key 63");
        QTest::newRow("no modifiers") << quint32(0x35) << quint32(0) << QStringLiteral("Esc");
        QTest::newRow("return") << quint32(36) << kCtrlSuper << QStringLiteral("Ctrl+Super+Return");
        QTest::newRow("backspace") << quint32(51) << Shortcut::kOption << QStringLiteral("Alt+Backspace");
        QTest::newRow("semicolon") << quint32(41) << Shortcut::kCommand << QStringLiteral("Super+;");
        QTest::newRow("grave, all four") << quint32(50) << quint32(0x1B00) << QStringLiteral("Ctrl+Alt+Shift+Super+`");
        // Neither bit belongs to 0x1B00, so no modifier is shown. Key 27 is the 0x1B of the
        // punctuation row and gives the same "-".
        QTest::newRow("other mask bits left out") << quint32(27) << quint32(0x1 | 0x400) << QStringLiteral("-");
    }
    void shortcutText()
    {
        QFETCH(quint32, key);
        QFETCH(quint32, modifiers);
        QFETCH(QString, label);
        QCOMPARE(ShortcutText::label(Shortcut(QStringLiteral("any"), key, modifiers, true)), label);
    }

    // Every favourite is listed; only those with a "Favorite n" shortcut carry a label.
    void sevenFavorites()
    {
        TrayRig rig;
        // Nine clips with 3 and 6 left unstarred give seven favourites. The default shortcuts
        // label the first five, so clips 2 and 1 appear with their titles alone.
        for (int i = 1; i <= 9; ++i)
            rig.add(QStringLiteral("clip %1").arg(i), 100.0 * i, i != 3 && i != 6);
        const QStringList favorites = rig.favorites();
        QCOMPARE(favorites, (QStringList{QStringLiteral("clip 9   Ctrl+Alt+Super+1"), QStringLiteral("clip 8   Ctrl+Alt+Super+2"),
                                         QStringLiteral("clip 7   Ctrl+Alt+Super+3"), QStringLiteral("clip 5   Ctrl+Alt+Super+4"),
                                         QStringLiteral("clip 4   Ctrl+Alt+Super+5"), QStringLiteral("clip 2"),
                                         QStringLiteral("clip 1")}));

        // Unstarring one is seen the next time the submenu opens.
        rig.store->toggleFavorite(rig.store->clips().at(0).id);
        // Clip 9 was inserted last and so stood at position 0 of the library. With its star gone,
        // clip 8 takes over the first label: labels belong to positions, not to clips.
        QCOMPARE(rig.favorites().first(), QStringLiteral("clip 8   Ctrl+Alt+Super+1"));
    }

    // The submenu keeps its items between openings and follows what changed: new favourites in
    // their place, unstarred ones gone, a retitled one renamed, labels moving with positions.
    void favoritesFollowChanges()
    {
        TrayRig rig;
        const QUuid one = rig.add(QStringLiteral("one"), 100, true);
        const QUuid two = rig.add(QStringLiteral("two"), 200, true);
        rig.add(QStringLiteral("three"), 300, false);
        QCOMPARE(rig.favorites(), (QStringList{QStringLiteral("two   Ctrl+Alt+Super+1"), QStringLiteral("one   Ctrl+Alt+Super+2")}));
        // Keeps the action pointers, not the texts, to see below whether the submenu reuses its
        // items.
        const QList<QAction *> before = rig.menu.favoritesMenu()->actions();
        // Opens the submenu a second time with nothing changed; the pointers compared next must be
        // the same ones in the same order.
        QCOMPARE(rig.favorites().size(), 2);
        QCOMPARE(rig.menu.favoritesMenu()->actions(), before);

        rig.store->toggleFavorite(rig.store->clips().at(0).id); // "three", the newest
        rig.store->update(one, [](Clip &clip) { clip.title = QStringLiteral("uno"); });
        QCOMPARE(rig.favorites(), (QStringList{QStringLiteral("three   Ctrl+Alt+Super+1"), QStringLiteral("two   Ctrl+Alt+Super+2"),
                                               QStringLiteral("uno   Ctrl+Alt+Super+3")}));
        // "two" moved from label 1 to 2, and "one" was renamed and moved from 2 to 3, yet both
        // keep their actions. The new favourite was put in front of them.
        QCOMPARE(rig.menu.favoritesMenu()->actions().mid(1), before);

        rig.store->toggleFavorite(two);
        rig.store->toggleFavorite(one);
        // Relies on "three" still being first in the library: neither starring nor retitling has
        // moved a clip.
        rig.store->toggleFavorite(rig.store->clips().at(0).id);
        QCOMPARE(rig.favorites(), QStringList{QStringLiteral("(Star a clip to keep it here)")});
        // Going from the placeholder back to a real item must also remove the placeholder, so the
        // list is compared whole.
        rig.store->toggleFavorite(two);
        QCOMPARE(rig.favorites(), QStringList{QStringLiteral("two   Ctrl+Alt+Super+1")});
    }

    void multiClip_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("clips");  // one slot each; an empty name is a pending slot
        QTest::addColumn<QStringList>("section");
        const QString cancel = QStringLiteral("Cancel Multi-Clip");
        QTest::newRow("no session") << false << QStringList() << QStringList{QStringLiteral("Start Multi-Clip")};
        // The heading counts against the limit of 20. Cancel is offered throughout a session, even
        // an empty one.
        QTest::newRow("empty session") << true << QStringList()
                                       << QStringList{QStringLiteral("(Multi-Clip · 0/20)"), QStringLiteral("(Finish Multi-Clip)"), cancel};
        QTest::newRow("one clip") << true << QStringList{QStringLiteral("a")}
                                  << QStringList{QStringLiteral("(Multi-Clip · 1/20)"), QStringLiteral("(Finish Multi-Clip)"), cancel};
        // Two slots filled with the same clip count as one, so Finish, which needs two different
        // clips, stays disabled.
        QTest::newRow("the same clip twice") << true << QStringList{QStringLiteral("a"), QStringLiteral("a")}
                                             << QStringList{QStringLiteral("(Multi-Clip · 1/20)"), QStringLiteral("(Finish Multi-Clip)"), cancel};
        QTest::newRow("two clips") << true << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                   << QStringList{QStringLiteral("(Multi-Clip · 2/20)"), QStringLiteral("Finish Multi-Clip"), cancel};
        // The pending slot is not counted, so the heading says 2, but it holds Finish back until
        // it is filled.
        QTest::newRow("two clips, one pending")
            << true << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}
            << QStringList{QStringLiteral("(Multi-Clip · 2/20)"), QStringLiteral("(Finish Multi-Clip)"), cancel};
    }
    void multiClip()
    {
        QFETCH(bool, running);
        QFETCH(QStringList, clips);
        QFETCH(QStringList, section);
        TrayRig rig;
        QHash<QString, QUuid> ids;
        // Stores a repeated name once, so that both of its slots are completed with the same clip
        // id.
        for (const QString &name : clips)
            if (!name.isEmpty() && !ids.contains(name))
                ids.insert(name, rig.add(name, 100 + ids.size()));
        if (running)
            rig.store->multiClip().begin();
        // Each name takes a slot in order. For an empty name the ticket is reserved and not
        // completed, which leaves that slot pending. The row without a session has no names, so
        // nothing is reserved there.
        for (const QString &name : clips) {
            const auto ticket = rig.store->multiClip().reserve();
            QVERIFY(ticket);
            if (!name.isEmpty())
                rig.store->multiClip().complete(ticket, ids.value(name));
        }
        const QStringList items = rig.shown();
        // Skips "Favorites" itself and the separator after it. Checking that "Quick note" comes
        // right after the section shows that the section has no further items.
        const qsizetype start = items.indexOf(QStringLiteral("Favorites")) + 2;
        QCOMPARE(items.mid(start, section.size()), section);
        QCOMPARE(items.at(start + section.size()), QStringLiteral("Quick note"));
    }

    void multiClipActions()
    {
        TrayRig rig;
        rig.add(QStringLiteral("one"), 100);
        rig.add(QStringLiteral("two"), 200);
        rig.choose(QStringLiteral("Start Multi-Clip"));
        QVERIFY(rig.store->multiClip().running());
        rig.choose(QStringLiteral("Cancel Multi-Clip"));
        QVERIFY(!rig.store->multiClip().running());

        rig.choose(QStringLiteral("Start Multi-Clip"));
        // Reserves and completes a slot in one go for both clips, so nothing is pending and Finish
        // is enabled when chosen.
        for (const Clip &clip : rig.store->clips())
            rig.store->multiClip().complete(rig.store->multiClip().reserve(), clip.id);
        rig.choose(QStringLiteral("Finish Multi-Clip"));
        // The end of the session is waited for with the event loop running, as finishing need not
        // be over when the action returns.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.store->multiClip().running(), 10'000);
        // The two source clips stay and the combined one is added in front of them, which makes
        // three.
        QCOMPARE(rig.store->clips().size(), 3);
        QVERIFY(rig.store->clips().at(0).text.contains(QStringLiteral("one")));
        QVERIFY(rig.store->clips().at(0).text.contains(QStringLiteral("two")));
    }

    // Pausing flips the stored flag, shows "Resume capture" the next time, and survives a
    // restart; resuming flips the flag as it is stored when chosen.
    void pausePersists()
    {
        TrayRig rig;
        rig.choose(QStringLiteral("Pause capture"));
        QVERIFY(rig.store->snapshot().preferences.paused);
        QVERIFY(rig.shown().contains(QStringLiteral("Resume capture")));
        // Has the change written out before the runtime goes; the second store below reads what is
        // on disk.
        QVERIFY(rig.store->flush());
        // Taken while the store is still there. The runtime is then released so that the folder is
        // not open twice when it is read again.
        const QString folder = rig.store->directory();
        rig.runtime.reset();
        {
            ClipStore reopened(folder);
            QVERIFY(reopened.isLoaded());
            QVERIFY(reopened.snapshot().preferences.paused);
        }

        TrayRig stale;
        // Makes the items while capture is running, so the one kept below says "Pause capture"
        // even after the flag has changed.
        stale.shown();
        QAction *pause = stale.item(QStringLiteral("Pause capture"));
        QVERIFY(pause);
        // Paused from the settings after the menu was made: the stale item resumes.
        stale.store->updatePreferences([](Preferences &p) { p.paused = true; });
        // The flag is already true, so flipping it gives false. An item that set the flag
        // according to its own text would leave it true.
        pause->trigger();
        QVERIFY(!stale.store->snapshot().preferences.paused);
    }

    void itemActions_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("Open Library") << QStringLiteral("Open Library") << QStringList{QStringLiteral("open library")};
        QTest::newRow("Quick Paste") << QStringLiteral("Quick Paste   Ctrl+Super+V") << QStringList{QStringLiteral("panel")};
        QTest::newRow("Show shelf") << QStringLiteral("Show shelf") << QStringList{QStringLiteral("shelf")};
        QTest::newRow("Quit") << QStringLiteral("Quit Ondrel") << QStringList{QStringLiteral("quit")};
    }
    void itemActions()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, calls);
        TrayRig rig;
        rig.choose(item);
        // Compares the whole list, so an extra call or a repeated one fails as well.
        QCOMPARE(rig.calls, calls);
    }

    // Items of windows this build does not have are disabled; choosing one anyway changes nothing.
    void itemsOfMissingWindows_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("Quick note") << QStringLiteral("Quick note");
        QTest::newRow("Settings") << QStringLiteral("Settings…");
    }
    void itemsOfMissingWindows()
    {
        QFETCH(QString, item);
        TrayRig rig;
        // Has to come before the menu is shown, since the items are enabled or disabled when they
        // are made.
        for (auto window : {SheetRouter::Window::settings, SheetRouter::Window::editor, SheetRouter::Window::preview})
            rig.runtime->sheets().setWindowAvailable(window, false);
        rig.shown();
        QVERIFY(rig.item(item));
        QVERIFY(!rig.item(item)->isEnabled());
        // Triggered directly because choose() would report the disabled item as a failure.
        rig.item(item)->trigger();
        QVERIFY(!rig.runtime->sheets().editor());
        QVERIFY(!rig.runtime->sheets().settings());
    }

    // The window comes up first, then the note editor opens on it.
    void quickNote()
    {
        TrayRig rig;
        rig.choose(QStringLiteral("Quick note"));
        // The missing "+editor" is the check of the order: no editor was open when the window was
        // asked for.
        QCOMPARE(rig.calls, QStringList{QStringLiteral("open library")});
        QVERIFY(rig.runtime->sheets().editor());
        QCOMPARE(rig.runtime->sheets().editor()->kind, ClipKind::text);
        QVERIFY(rig.runtime->sheets().editor()->text.isEmpty());
        QVERIFY(!rig.store->clip(rig.runtime->sheets().editor()->id)); // not stored until saved
        QVERIFY(!rig.runtime->sheets().editor()->collectionID);
    }

    // Settings open on the tab shown last, after the window came up.
    void settings()
    {
        TrayRig rig;
        // Set before choosing, to see that opening the settings keeps the tab and does not go back
        // to a default one.
        rig.runtime->sheets().setSettingsTab(QStringLiteral("Shortcuts"));
        rig.choose(QStringLiteral("Settings…"));
        QCOMPARE(rig.calls, QStringList{QStringLiteral("open library")});
        QVERIFY(rig.runtime->sheets().settings());
        QCOMPARE(rig.runtime->sheets().settingsTab(), QStringLiteral("Shortcuts"));
    }

    // Without an open-library hook the items use the one the library window installs.
    void openLibraryFallsBack()
    {
        TrayRig rig;
        // The hook is cleared after the menu was constructed, so the fallback has to be picked
        // when an item is shown or chosen, not at construction.
        rig.menu.deps.openLibrary = nullptr;
        int opened = 0;
        rig.runtime->sheets().openLibraryWindow = [&opened] { ++opened; };
        rig.choose(QStringLiteral("Open Library"));
        rig.choose(QStringLiteral("Settings…"));
        // Settings bring up the library window as well, so the two choices make two openings.
        QCOMPARE(opened, 2);
    }

    void saveCurrentClipboard()
    {
        TrayRig rig;
        rig.board.copyFromOtherApplication({{QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("saved from the tray")}});
        rig.choose(QStringLiteral("Save Current Clipboard"));
        // The clip and the toast are both waited for, since saving need not be finished when the
        // action returns.
        QTRY_COMPARE_WITH_TIMEOUT(rig.clipTexts(), QStringList{QStringLiteral("saved from the tray")}, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->toast(), QStringLiteral("Clipboard saved"), 10'000);
    }

    // A clip item pastes the clip as the library holds it when chosen; a clip deleted since the
    // menu was made pastes nothing.
    void clipItemsPaste()
    {
        TrayRig rig;
        const QUuid older = rig.add(QStringLiteral("older"), 100, true);
        const QUuid newer = rig.add(QStringLiteral("newer"), 200);
        rig.history();
        QAction *first = rig.item(QStringLiteral("newer   Ctrl+Super+0"), rig.menu.historyMenu());
        QVERIFY(first);
        // Changes the text but not the title and does not show the menu again, so the action still
        // stands for the old state. Pasting the edited text proves that the clip is looked up when
        // chosen.
        QVERIFY(rig.store->update(newer, [](Clip &c) { c.text = QStringLiteral("newer, edited"); }).applied());
        first->trigger();
        QCOMPARE(rig.clipboardText(), QStringLiteral("newer, edited"));

        rig.favorites();
        // The same clip is first among the favourites, with label 1, and second in the history,
        // also with label 1 because counting starts at 0 there.
        QAction *favorite = rig.item(QStringLiteral("older   Ctrl+Alt+Super+1"), rig.menu.favoritesMenu());
        QVERIFY(favorite);
        favorite->trigger();
        QCOMPARE(rig.clipboardText(), QStringLiteral("older"));

        QList<Clip> pasted;
        // The clipboard already holds "older", so pasting the deleted clip could not be told from
        // pasting nothing. Recording the calls makes the difference visible.
        rig.menu.deps.paste = [&pasted](const Clip &clip) { pasted.append(clip); };
        rig.history();
        QAction *gone = rig.item(QStringLiteral("older   Ctrl+Super+1"), rig.menu.historyMenu());
        QVERIFY(gone);
        // Deleted after its item was fetched and without another showing, so the action is left
        // with a clip the library no longer has.
        QVERIFY(rig.store->remove({older}).applied());
        gone->trigger();
        QVERIFY(pasted.isEmpty());
    }

    // The screen tools are offered once their hooks are set, and call them.
    void screenTools()
    {
        TrayRig rig;
        // Set after construction but before the next showing, which is when the items become
        // enabled.
        rig.menu.deps.captureScreenText = [&rig] { rig.calls.append(QStringLiteral("screen text")); };
        rig.menu.deps.pickColor = [&rig] { rig.calls.append(QStringLiteral("color")); };
        rig.choose(QStringLiteral("Capture screen text"));
        rig.choose(QStringLiteral("Pick a color"));
        QCOMPARE(rig.calls, (QStringList{QStringLiteral("screen text"), QStringLiteral("color")}));
    }
    void screenshots_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << QStringLiteral("Light");
        QTest::newRow("dark") << QStringLiteral("Dark");
    }
    // The menu as the tray pops it up, with its History submenu.
    void screenshots()
    {
        QFETCH(QString, scheme);
        TrayRig rig;
        rig.add(QStringLiteral("Meeting notes: agenda, owners & next steps for the launch review"), 100, true);
        rig.add(QStringLiteral("https://example.org/docs/getting-started"), 200);
        rig.add(QStringLiteral("#2878FF"), 300, true);
        rig.add(QStringLiteral("git log --oneline --graph"), 400);
        // A running session puts the longer Multi-Clip section into the picture.
        rig.store->multiClip().begin();
        ui::Appearance::apply(&rig.menu, scheme);
        // The submenu is a window of its own and is given the scheme separately, so that both
        // pictures match.
        ui::Appearance::apply(rig.menu.historyMenu(), scheme);
        // A real popup emits aboutToShow by itself, so the items are made without the rig's
        // shown().
        rig.menu.popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(&rig.menu));
        QVERIFY(rig.item(QStringLiteral("Cancel Multi-Clip")));
        QVERIFY(rig.menu.grab().save(screenshotFolder() + QStringLiteral("/tray-menu-") + scheme.toLower() + QStringLiteral(".png")));
        rig.menu.historyMenu()->popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(rig.menu.historyMenu()));
        // Saving returns false when the file cannot be written, for instance when the folder is
        // missing, and that fails the test.
        QVERIFY(rig.menu.historyMenu()->grab().save(screenshotFolder() + QStringLiteral("/tray-history-") + scheme.toLower()
                                                      + QStringLiteral(".png")));
        rig.menu.historyMenu()->hide();
        rig.menu.hide();
    }
};

// The include after this line brings in the generated meta-object code, which a Q_OBJECT class
// defined in a source file needs.
ONDREL_TEST(TestTrayMenu)
#include "TestTrayMenu.moc"
