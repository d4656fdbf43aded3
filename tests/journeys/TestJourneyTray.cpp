#include "TestRegistry.h"

#include "JourneySteps.h"
#include "OtherApplication.h"

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// Opens the tray icon's menu with a right click.
bool openTrayMenu(Journey &user)
{
    std::optional<QRect> icon;
    if (!user.waitUntil([&] { return (icon = user.desktop().trayIconOf(user.process().processId())).has_value(); }, 15000))
        return false;
    user.input().click(icon->center(), 3);
    return user.waitUntil([&] { return !user.desktop().popupsOf(user.process().processId()).isEmpty(); }, 5000);
}

bool preferencePaused(const Journey &user)
{
    return user.library().value(QStringLiteral("preferences")).toObject().value(QStringLiteral("paused")).toBool();
}

} // namespace

// The user reaches Ondrel through its tray icon: each entry of its menu does what it says.
class TestJourneyTray : public QObject {
    Q_OBJECT
private slots:
    void everyTrayEntry_data() { appearanceRows(); }
    void everyTrayEntry()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        QVERIFY2(user.desktop().hasSystemTray(), "no tray host");
        user.seed([](ClipStore &store) {
            addClips(store, {{QStringLiteral("the recent clip")}});
            Clip starred = Clip::create(ClipKind::text, QString(), QStringLiteral("the starred clip"), QStringLiteral("Gedit"),
                                        QStringLiteral("org.example.gedit"));
            starred.favorite = true;
            store.insert(starred);
        });
        QVERIFY2(user.launch(), user.whyText());
        std::optional<xcb_window_t> library;
        QVERIFY(user.waitUntil([&] { return (library = user.desktop().windowTitled(user.process().processId(), QStringLiteral("Ondrel"))).has_value(); }));
        user.desktop().close(*library);
        QVERIFY2(user.waitUntil([&] { return user.windows().isEmpty(); }), "the library window did not close");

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
        QVERIFY2(user.choose({QStringLiteral("Resume capture")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return !preferencePaused(user); }), "capture was not resumed");

        // History and Favorites copy their clip.
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("History"), QStringLiteral("the recent clip")}), user.whyText());
        QVERIFY2(user.waitUntil([] { return Journey::clipboardText() == QLatin1String("the recent clip"); }, 10000),
                 qPrintable(Journey::clipboardText()));
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Favorites"), QStringLiteral("the starred clip")}), user.whyText());
        QVERIFY2(user.waitUntil([] { return Journey::clipboardText() == QLatin1String("the starred clip"); }, 10000),
                 qPrintable(Journey::clipboardText()));

        // Save Current Clipboard keeps what another application copied while capture was off.
        OtherApplication editor(OtherApplication::Kind::copier);
        QVERIFY(editor.start());
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Pause capture")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return preferencePaused(user); }), "capture was not paused");
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());
        QVERIFY(editor.copy({{QStringLiteral("text/plain"), "copied while paused"}}));
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Save Current Clipboard")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, QStringLiteral("copied while paused")); }),
                 "Save Current Clipboard saved nothing");

        // Multi-Clip starts and is cancelled.
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Start Multi-Clip")}), user.whyText());
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        user.shootScreen(QStringLiteral("tray-menu-multi-clip"));
        QVERIFY2(user.choose({QStringLiteral("Cancel Multi-Clip")}), user.whyText());

        // Quick Paste opens the panel; Escape closes it.
        const qsizetype windows = user.windows().size();
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Quick Paste")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return user.windows().size() == windows + 1; }), "the panel did not open");
        user.shoot(QStringLiteral("tray-quick-paste"));
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitUntil([&] { return user.windows().size() == windows; }), "Escape left the panel open");

        // Quit ends the application with status 0.
        QVERIFY2(openTrayMenu(user), "the tray menu did not open");
        QVERIFY2(user.choose({QStringLiteral("Quit Ondrel")}), user.whyText());
        QVERIFY2(user.waitUntil([&] { return user.process().state() == QProcess::NotRunning; }, 20000), "Quit did not end Ondrel");
        QCOMPARE(user.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(user.process().exitCode(), 0);
    }
};

ONDREL_TEST(TestJourneyTray)
#include "TestJourneyTray.moc"
