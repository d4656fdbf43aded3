#include "TestRegistry.h"

#include "JourneySteps.h"
#include "OtherApplication.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// Ondrel started over two clips, its library window closed: it waits in the tray while the
// user works in another application's text field.
bool workingElsewhere(Journey &user, OtherApplication &field)
{
    user.seed([](ClipStore &store) {
        addClips(store, {{QStringLiteral("an older clip")}, {QStringLiteral("the address to paste")}});
    });
    return user.launch() && user.closeLibraryWindow() && field.start() && user.bringToFront(field.pid());
}

// The quick panel, called with Ctrl+Super+V, lists the clip titled `newest`, and every card
// in its results (at least `atLeast` of them) is drawn on the screen; Escape closes it again.
// False with the reason in `why`.
bool panelShowsEveryCard(Journey &user, const QString &newest, int atLeast, const QString &shot, QString &why)
{
    user.press(QStringLiteral("Ctrl+Super+V"));
    const std::optional<AccessibleNode> results = user.waitFind(named(QStringLiteral("quick-results")));
    if (!results) {
        why = QStringLiteral("no panel: ") + user.why();
        return false;
    }
    const auto isCard = [](const AccessibleNode &node) { return node.role() == QLatin1String("list item"); };
    QStringList undrawn;
    const bool drawn = user.waitUntil(
        [&] {
            const QRect area = results->extents();
            const QList<AccessibleNode> cards = results->findAll(isCard);
            undrawn.clear();
            if (std::none_of(cards.cbegin(), cards.cend(), [&](const AccessibleNode &node) { return node.name().contains(newest); }))
                undrawn.append(QStringLiteral("\"") + newest + QStringLiteral("\" not listed"));
            int inView = 0;
            for (const AccessibleNode &node : cards) {
                // A sliver at the edge of the results is too thin to tell.
                const QRect seen = node.extents().intersected(area).adjusted(3, 3, -3, -3);
                if (seen.width() < 10 || seen.height() < 10)
                    continue;
                ++inView;
                if (!drawnOnScreen(seen))
                    undrawn.append(node.name());
            }
            if (inView < atLeast)
                undrawn.append(QStringLiteral("only %1 cards in view").arg(inView));
            return undrawn.isEmpty();
        },
        10000);
    user.shoot(shot);
    if (!drawn) {
        why = QStringLiteral("not drawn: ") + undrawn.join(QStringLiteral("; "));
        return false;
    }
    user.press(QStringLiteral("Escape"));
    if (!user.waitGone(named(QStringLiteral("quick-results")))) {
        why = QStringLiteral("Escape left the panel open");
        return false;
    }
    return true;
}

} // namespace

// The user works in another application's text field, calls the quick panel with
// Ctrl+Super+V, picks a clip and finds it pasted into the field.
class TestJourneyQuickPanel : public QObject {
    Q_OBJECT
private slots:
    void pasteIntoAnotherApplication_data() { appearanceRows(); }
    void pasteIntoAnotherApplication()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        OtherApplication field(OtherApplication::Kind::textField);
        QVERIFY2(workingElsewhere(user, field), user.whyText());

        user.press(QStringLiteral("Ctrl+Super+V"));
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("Text, an older clip"))), user.whyText());
        user.shoot(QStringLiteral("panel-open"));
        user.type(QStringLiteral("older"));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, the address to paste"))), user.whyText());
        user.shoot(QStringLiteral("panel-search"));
        user.press(QStringLiteral("Return"));
        QVERIFY2(user.waitUntil([&] { return field.fieldText() == QLatin1String("an older clip"); }, 10000),
                 qPrintable(QStringLiteral("the field holds \"") + field.fieldText() + u'"'));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, an older clip"))), "the panel stayed open after the paste");
        QVERIFY2(user.quit(), user.whyText());
    }

    // The user works elsewhere a while after the start (Ondrel makes the panel meanwhile),
    // then calls the panel: it shows the library, searches, closes with Escape, and the next
    // call starts afresh.
    void calledOnceTheStartSettled_data() { appearanceRows(); }
    void calledOnceTheStartSettled()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        OtherApplication field(OtherApplication::Kind::textField);
        QVERIFY2(workingElsewhere(user, field), user.whyText());
        QTest::qWait(3500);

        user.press(QStringLiteral("Ctrl+Super+V"));
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("Text, an older clip"))), user.whyText());
        QVERIFY2(user.find(nameStartsWith(QStringLiteral("Text, the address to paste"))), user.whyText());
        user.shoot(QStringLiteral("panel-after-start"));
        user.type(QStringLiteral("older"));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, the address to paste"))), user.whyText());
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, an older clip"))), "Escape left the panel open");

        user.press(QStringLiteral("Ctrl+Super+V"));
        QVERIFY2(user.waitFind(nameStartsWith(QStringLiteral("Text, the address to paste"))), user.whyText());
        const auto search = user.find(named(QStringLiteral("quick-search")));
        QVERIFY2(search, user.whyText());
        QCOMPARE(search->text(), QString());
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(nameStartsWith(QStringLiteral("Text, the address to paste"))), "Escape left the panel open");
        QVERIFY2(user.quit(), user.whyText());
    }
    // The user copies in another application, imports a library and imports files, calling
    // the quick panel after each (Ondrel made it ahead meanwhile): each time every card in view
    // is drawn, the newest first.
    void everyCardDrawnAfterChanges_data() { appearanceRows(); }
    void everyCardDrawnAfterChanges()
    {
        QFETCH(QString, appearance);
        QTemporaryDir outside;
        const QString backup = outside.filePath(QStringLiteral("other-clips.ondrel"));
        {
            Journey before(appearance);
            before.seed([](ClipStore &store) {
                addClips(store, {{QStringLiteral("imported one")}, {QStringLiteral("imported two")}});
            });
            QVERIFY2(before.launch(), before.whyText());
            QVERIFY2(before.choose({QStringLiteral("File"), QStringLiteral("Export library…")}), before.whyText());
            QVERIFY2(before.click(named(QStringLiteral("Export unencrypted"), QStringLiteral("push button"))), before.whyText());
            QVERIFY2(before.waitFind(named(QStringLiteral("Export library"))), before.whyText());
            QVERIFY2(chooseFile(before, backup), before.whyText());
            QVERIFY2(before.waitUntil([&] { return QFileInfo(backup).size() > 0; }), "no backup was written");
            QVERIFY2(before.quit(), before.whyText());
        }
        QFile note(outside.filePath(QStringLiteral("meeting-notes.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("Notes of the Tuesday meeting\n");
        note.close();

        Journey user(appearance);
        user.seed([](ClipStore &store) {
            QList<Seed> seeds;
            for (int i = 1; i <= 12; ++i)
                seeds.append({QStringLiteral("clip number %1").arg(i)});
            addClips(store, seeds);
        });
        QVERIFY2(user.launch(), user.whyText());
        OtherApplication editor(OtherApplication::Kind::copier);
        QVERIFY(editor.start());
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());
        // Ondrel makes the panel ahead once the start has settled.
        QTest::qWait(3500);
        QString why;

        QVERIFY(editor.copy({{QStringLiteral("text/plain"), QByteArray("a fresh copy")}}));
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, QStringLiteral("a fresh copy")); }), "the copy was not kept");
        QVERIFY2(panelShowsEveryCard(user, QStringLiteral("a fresh copy"), 6, QStringLiteral("panel-after-copy"), why), qPrintable(why));

        QVERIFY2(user.choose({QStringLiteral("File"), QStringLiteral("Import library…")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Import library"))), user.whyText());
        QVERIFY2(chooseFile(user, backup), user.whyText());
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, QStringLiteral("imported two")); }, 20000), "the import added nothing");
        QVERIFY2(panelShowsEveryCard(user, QStringLiteral("a fresh copy"), 6, QStringLiteral("panel-after-import"), why), qPrintable(why));

        QVERIFY2(user.choose({QStringLiteral("File"), QStringLiteral("Import files…")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Import files"))), user.whyText());
        QVERIFY2(chooseFile(user, note.fileName()), user.whyText());
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, QStringLiteral("meeting-notes")); }, 20000), "the file was not imported");
        QVERIFY2(panelShowsEveryCard(user, QStringLiteral("meeting-notes.txt"), 6, QStringLiteral("panel-after-import-files"), why),
                 qPrintable(why));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyQuickPanel)
#include "TestJourneyQuickPanel.moc"
