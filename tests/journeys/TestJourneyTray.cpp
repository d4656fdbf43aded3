/*
 * Runs the program against a seeded library and works through its tray menu, one entry after
 * another, in a single session. Each step opens the menu, chooses an entry and waits for an effect
 * outside the menu: a preference or clip in the library, a text on the clipboard, a change in the
 * number of windows, or the end of the process. The steps build on each other, since the pause
 * state, the clipboard and the open windows carry over to the next one. A new step therefore has
 * to close what it opened and belongs before Quit.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"
#include "OtherApplication.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// Reads the state from the library rather than from the menu, so a wait on it ends once the choice
// has reached the stored preferences. A missing key reads as false, that is, as not paused.
bool preferencePaused(const Journey &user)
{
    return user.library().value(QStringLiteral("preferences")).toObject().value(QStringLiteral("paused")).toBool();
}

} // namespace

// The user reaches Ondrel through its tray icon: each entry of its menu does what it says.
class TestJourneyTray : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this first and then runs everyTrayEntry once for each row, with the row's
    // value fetched as "appearance".
    void everyTrayEntry_data() { appearanceRows(); }
    void everyTrayEntry()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        QVERIFY2(user.desktop().hasSystemTray(), "no tray host");
        // The two clips carry different texts so that the clipboard checks below can tell them
        // apart. The starred one is built by hand because its favorite flag has to be set before
        // it is inserted.
        user.seed([](ClipStore &store) {
            addClips(store, {{QStringLiteral("the recent clip")}});
            Clip starred = Clip::create(ClipKind::text, QString(), QStringLiteral("the starred clip"), QStringLiteral("Gedit"),
                                        QStringLiteral("org.example.gedit"));
            starred.favorite = true;
            store.insert(starred);
        });
        QVERIFY2(user.launch(), user.whyText());
        // With the window still open, finding the card after Open Library would prove nothing.
        QVERIFY2(user.closeLibraryWindow(), user.whyText());

        // Open Library brings the window back.
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        user.shootScreen(QStringLiteral("tray-menu"));
        QVERIFY2(user.choose({QStringLiteral("Open Library")}), user.whyText());
        QVERIFY2(user.waitFind(card(QStringLiteral("the recent clip"))), user.whyText());

        // Pause and resume capture.
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Pause capture")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return preferencePaused(user); }), "capture was not paused");
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        user.shootScreen(QStringLiteral("tray-menu-paused"));
        // The test expects the same entry under its other label here, so choosing it also shows
        // that the menu follows the paused state.
        QVERIFY2(user.choose({QStringLiteral("Resume capture")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return !preferencePaused(user); }), "capture was not resumed");

        // History and Favorites copy their clip.
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        // The list is a path: first the submenu, then the entry inside it, which is labelled with
        // the clip's title.
        QVERIFY2(user.choose({QStringLiteral("History"), QStringLiteral("the recent clip")}), user.whyText());
        QVERIFY2(user.waitUntil([] { return Journey::clipboardText() == QLatin1String("the recent clip"); }, 10000),
                 qPrintable(Journey::clipboardText()));
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        // The clipboard still holds "the recent clip" at this point, so the wait below can end
        // only when this choice has replaced it.
        QVERIFY2(user.choose({QStringLiteral("Favorites"), QStringLiteral("the starred clip")}), user.whyText());
        QVERIFY2(user.waitUntil([] { return Journey::clipboardText() == QLatin1String("the starred clip"); }, 10000),
                 qPrintable(Journey::clipboardText()));

        // Save Current Clipboard keeps what another application copied while capture was off.
        OtherApplication editor(OtherApplication::Kind::copier);
        QVERIFY(editor.start());
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Pause capture")}), user.whyText());
        // The copy must not come before the pause has taken effect: ordinary capture could then
        // store the text, and the check on Save Current Clipboard would pass without that entry
        // doing anything.
        QVERIFY2(user.waitUntil([&] { return preferencePaused(user); }), "capture was not paused");
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());
        QVERIFY(editor.copy({{QStringLiteral("text/plain"), "copied while paused"}}));
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Save Current Clipboard")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, QStringLiteral("copied while paused")); }),
                 "Save Current Clipboard saved nothing");

        // Multi-Clip starts and is cancelled.
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        // No library check here: that Multi-Clip started shows in the next menu, which has to
        // offer Cancel Multi-Clip.
        QVERIFY2(user.choose({QStringLiteral("Start Multi-Clip")}), user.whyText());
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        user.shootScreen(QStringLiteral("tray-menu-multi-clip"));
        QVERIFY2(user.choose({QStringLiteral("Cancel Multi-Clip")}), user.whyText());

        // Quick Paste opens the panel; Escape closes it.
        const qsizetype windows = user.windows().size();
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Quick Paste")}), user.whyText());
        // Windows are counted against the number taken just before. With one window open at that
        // time, the panel makes it two and Escape has to bring it back to one. The loops below
        // compare with the same number, so a window left open here would upset them too.
        QVERIFY2(user.waitUntil([&] { return user.windows().size() == windows + 1; }), "the panel did not open");
        user.shoot(QStringLiteral("tray-quick-paste"));
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitUntil([&] { return user.windows().size() == windows; }), "Escape left the panel open");

        // The shelf and the screen tools open over the screen; Escape closes them.
        for (const QString &entry : {QStringLiteral("Show shelf"), QStringLiteral("Capture screen text"), QStringLiteral("Pick a color")}) {
            QVERIFY2(openTrayMenu(user), "the tray menu did not open");
            QVERIFY2(user.choose({entry}), user.whyText());
            QVERIFY2(user.waitUntil([&] { return user.windows().size() == windows + 1; }),
                     qPrintable(entry + QStringLiteral(" showed nothing")));
            // The entry's label becomes the picture's name: "Pick a color" gives
            // "tray-pick-a-color".
            user.shootScreen(QStringLiteral("tray-") + entry.toLower().replace(u' ', u'-'));
            user.press(QStringLiteral("Escape"));
            QVERIFY2(user.waitUntil([&] { return user.windows().size() == windows; }),
                     qPrintable(QStringLiteral("Escape left ") + entry + QStringLiteral(" open")));
        }

        // An entry to a window is there and enabled only when choosing it shows that window.
        for (const QString &entry : {QStringLiteral("Quick note"), QStringLiteral("Settings…")}) {
            QVERIFY2(openTrayMenu(user), "the tray menu did not open");
            const std::optional<AccessibleNode> item = user.menuItem(entry);
            // A missing or disabled entry is accepted and not a failure. Escape closes the menu
            // before the loop goes on, so that the next round opens it afresh.
            if (!item || !item->isEnabled()) {
                user.press(QStringLiteral("Escape"));
                continue;
            }
            // The item was already looked up to read its state, so it is clicked directly at its
            // center instead of going through choose().
            user.input().click(item->extents().center());
            QVERIFY2(user.waitUntil([&] { return user.windows().size() == windows + 1; }, 10000),
                     qPrintable(entry + QStringLiteral(" is offered but shows nothing")));
            // Here the ellipsis is dropped as well: "Settings…" gives "tray-settings".
            user.shoot(QStringLiteral("tray-") + entry.toLower().replace(u' ', u'-').remove(u'…'));
            user.press(QStringLiteral("Escape"));
            QVERIFY2(user.waitUntil([&] { return user.windows().size() == windows; }),
                     qPrintable(QStringLiteral("Escape left ") + entry + QStringLiteral(" open")));
        }
        // "Help & support" hands a web address to the desktop's browser: outside this desktop.

        // Quit ends the application with status 0.
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Quit Ondrel")}), user.whyText());
        // The exit status and code mean something only once the process has ended, and the code
        // only after a normal exit, hence this order of checks.
        QVERIFY2(user.waitUntil([&] { return user.process().state() == QProcess::NotRunning; }, 20000), "Quit did not end Ondrel");
        QCOMPARE(user.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(user.process().exitCode(), 0);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
ONDREL_TEST(TestJourneyTray)
#include "TestJourneyTray.moc"
