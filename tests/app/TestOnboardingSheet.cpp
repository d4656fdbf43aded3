/*
 * Checks the onboarding card against a real runtime, store and fake clipboard built afresh by a
 * rig in the tests. An answer goes in by a button click or a direct call; its effect is read back
 * from the store's snapshot, from the library file, from the sheet router's flag and from what a
 * later clipboard poll saves. Clipboard tests must copy, then poll, then read the clip texts,
 * because the copy is looked at only when the poll runs. The layout test also changes the
 * application-wide appearance, which is put back after each test.
 */
#include "Screenshots.h"
#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "model/LibraryCoding.h"
#include "onboarding/OnboardingSheet.h"
#include "runtime/AppRuntime.h"
#include "ui/Appearance.h"
#include "ui/SheetRouter.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The preferences as the library file on disk has them.
Preferences savedPreferences(RuntimeRig &rig)
{
    // The flush comes before the read so that the file is compared in the state the store holds
    // now. If the file cannot be opened the caller gets default preferences, not an error, so a
    // failure shows up in the comparisons that follow.
    rig.store->flush();
    QFile file(rig.store->libraryPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return coding::decodeLibrary(file.readAll()).preferences;
}

// Polls once and waits until the capture it started is over.
bool poll(RuntimeRig &rig)
{
    // A poll that starts no capture counts as finished at once, so true means only that nothing is
    // running any more, not that a clip was saved. False means a capture was still going after 20
    // seconds. Callers therefore check the clip texts as well.
    rig.service->poll();
    return QTest::qWaitFor([&] { return !rig.service->isCapturing(); }, 20000);
}

void copy(RuntimeRig &rig, const QString &text)
{
    rig.board.copyFromOtherApplication({{QStringLiteral("text/plain"), text.toUtf8()}});
}

} // namespace

class TestOnboardingSheet : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row too. Without it the scheme set by layoutAndScheme would leak into
    // whatever runs next in the same process.
    void cleanup() { ui::Appearance::apply(QStringLiteral("Light")); }

    // The two answers leave the preferences in one of two states, in memory and on disk,
    // whatever was set before (a second showing through "Quick start" overwrites the first).
    void answersSetAndSaveThePreferences_data()
    {
        // The first three columns are the button to click and the state before it; the last two
        // are the state expected afterwards.
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("wasApproved");
        QTest::addColumn<bool>("wasPaused");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("paused");
        QTest::newRow("first run, start") << true << false << false << true << false;
        QTest::newRow("first run, without capture") << false << false << false << false << false;
        // Starting sets approved and clears paused: (approved, paused) goes from (true, true) to
        // (true, false).
        QTest::newRow("again while paused, start resumes") << true << true << true << true << false;
        // Declining clears only the approval and leaves the pause as it was: (true, true) becomes
        // (false, true), while the next row goes from (true, false) to (false, false).
        QTest::newRow("again while paused, without keeps the pause") << false << true << true << false << true;
        QTest::newRow("again while approved, without turns capture off") << false << true << false << false << false;
    }
    void answersSetAndSaveThePreferences()
    {
        QFETCH(bool, start);
        QFETCH(bool, wasApproved);
        QFETCH(bool, wasPaused);
        QFETCH(bool, approved);
        QFETCH(bool, paused);
        RuntimeRig rig(RuntimeRig::Library::fresh);
        // The first-run rows skip this write, so they test the untouched preferences of a fresh
        // library.
        if (wasApproved || wasPaused)
            rig.store->updatePreferences([&](Preferences &p) {
                p.onboardingCompleted = true;
                p.captureApproved = wasApproved;
                p.paused = wasPaused;
            });
        // Set by hand because the sheet is built directly here; the check after the click needs a
        // flag that was true before it.
        rig.runtime->sheets().setShowingOnboarding(true);
        QWidget window;
        window.show();
        auto *sheet = new OnboardingSheet(rig.runtime->deps(), &window);
        // The sheet may be deleted by its own closing, so after the click it is reached only
        // through the guarded pointer, which turns null on deletion.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<OnboardingSheet> guard(sheet);
        sheet->open();
        QVERIFY(sheet->isVisible());

        // Counting starts after the setup write, so that only the answer's own publishing is
        // counted. Exactly one is expected: observers must not see a half-applied answer, such as
        // approved but still paused.
        int publishes = 0;
        connect(rig.store, &ClipStore::snapshotChanged, this, [&] { ++publishes; });
        QTest::mouseClick(start ? sheet->startButton() : sheet->withoutButton(), Qt::LeftButton);

        const Preferences &now = rig.store->snapshot().preferences;
        QVERIFY(now.onboardingCompleted);
        QCOMPARE(now.captureApproved, approved);
        QCOMPARE(now.paused, paused);
        QCOMPARE(publishes, 1);
        QVERIFY(!rig.runtime->sheets().showingOnboarding());
        // Hiding and deletion may need the event loop, so this retries and accepts either outcome.
        QTRY_VERIFY(!guard || !guard->isVisible());

        const Preferences saved = savedPreferences(rig);
        QVERIFY(saved.onboardingCompleted);
        QCOMPARE(saved.captureApproved, approved);
        QCOMPARE(saved.paused, paused);
    }

    // What was on the clipboard before the user agreed is never saved; the next copy is.
    void startKeepsOutWhatWasCopiedBefore()
    {
        RuntimeRig rig(RuntimeRig::Library::fresh);
        // Copied while capture is not yet approved, and still on the clipboard when the answer is
        // given. The first poll after the answer must not pick it up.
        copy(rig, QStringLiteral("copied before the answer"));
        OnboardingSheet sheet(rig.runtime->deps());
        sheet.startSaving();
        QVERIFY(poll(rig));
        QVERIFY(rig.clipTexts().isEmpty());

        // This second half proves that capture really is on; otherwise the empty list above could
        // simply mean that nothing is ever saved.
        copy(rig, QStringLiteral("copied after the answer"));
        QVERIFY(poll(rig));
        QCOMPARE(rig.clipTexts(), QStringList{QStringLiteral("copied after the answer")});
    }

    void withoutCaptureSavesNoCopies()
    {
        RuntimeRig rig(RuntimeRig::Library::fresh);
        OnboardingSheet sheet(rig.runtime->deps());
        sheet.useWithoutCapture();
        // Copied after the answer, so an empty list here comes from the missing approval and not
        // from the rule about earlier copies.
        copy(rig, QStringLiteral("a later copy"));
        QVERIFY(poll(rig));
        QVERIFY(rig.clipTexts().isEmpty());
    }

    // Only the two answers close the card: not Escape, not the window's close request, not a
    // rejection from outside.
    void onlyTheAnswersCloseIt()
    {
        RuntimeRig rig(RuntimeRig::Library::fresh);
        rig.runtime->sheets().setShowingOnboarding(true);
        QWidget window;
        window.show();
        // On the stack and without delete-on-close, so it can still be examined after closing. It
        // is declared after its parent window and so destroyed first; in the opposite order the
        // window would try to delete it.
        OnboardingSheet sheet(rig.runtime->deps(), &window);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));

        // QDialog turns Escape into reject(), the same route that is called directly below. Events
        // are processed before the check so that a queued close would be noticed.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(sheet.isVisible());
        // close() returns false when the close event is ignored.
        QVERIFY(!sheet.close());
        QVERIFY(sheet.isVisible());
        sheet.reject();
        QVERIFY(sheet.isVisible());
        QVERIFY(!(sheet.windowFlags() & Qt::WindowCloseButtonHint));
        // The refused attempts must not count as an answer either.
        QVERIFY(!rig.store->snapshot().preferences.onboardingCompleted);

        // The runtime no longer showing the card (the window hides it) closes it too.
        rig.runtime->sheets().setShowingOnboarding(false);
        QTRY_VERIFY(!sheet.isVisible());
        // The result is Accepted although no button was clicked, so it cannot be used to tell
        // whether the user answered.
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    void layoutAndScheme_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("application");
        QTest::addColumn<int>("scheme");
        // The application is given the opposite scheme to the preference, so a sheet that merely
        // inherited the application's colours would fail. The scheme travels as an int and is cast
        // back for the comparison.
        QTest::newRow("Light on a dark application") << "Light" << "Dark" << int(ui::Scheme::light);
        QTest::newRow("Dark on a light application") << "Dark" << "Light" << int(ui::Scheme::dark);
    }
    void layoutAndScheme()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, application);
        QFETCH(int, scheme);
        ui::Appearance::apply(application);
        RuntimeRig rig(RuntimeRig::Library::fresh);
        // Set before the sheet is built, so the sheet finds the preference in place from the
        // start.
        rig.store->updatePreferences([&](Preferences &p) { p.appearance = appearance; });
        OnboardingSheet sheet(rig.runtime->deps());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));

        QCOMPARE(sheet.width(), OnboardingSheet::kWidth);
        QCOMPARE(sheet.findChild<QPushButton *>(QStringLiteral("enable-clipboard")), sheet.startButton());
        QCOMPARE(sheet.startButton()->text(), QStringLiteral("Start saving my clipboard"));
        QCOMPARE(sheet.withoutButton()->text(), QStringLiteral("Use without clipboard capture"));
        // Labels without text are left out. The comparison covers order as well as wording, so
        // adding or rearranging labels means changing the list.
        QStringList texts;
        for (const QLabel *label : sheet.findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        QCOMPARE(texts, (QStringList{QStringLiteral("Keep the good bits."), QStringLiteral("A quiet home for everything you copy."),
                                     QStringLiteral("Stored on this computer"), QStringLiteral("Sensitive clips are skipped"),
                                     QStringLiteral("Pause whenever you like")}));

        // Drawn on the sidebar colour of the preference's scheme.
        const QImage image = sheet.grab().toImage();
        // A pixel close to the corner, where the background shows and no child is expected.
        QCOMPARE(QColor(image.pixel(4, 4)), ui::Theme::sidebar(ui::Scheme(scheme)));
        // Everything fits inside the card: nothing is cut at the edges.
        for (QWidget *child : sheet.findChildren<QWidget *>())
            if (child->isVisible() && child->parentWidget() == &sheet)
                QVERIFY2(sheet.rect().contains(child->geometry()), qPrintable(child->objectName()));
        image.save(screenshotFolder() + QStringLiteral("/onboarding-%1.png").arg(appearance.toLower()));
    }
};

// QtTest finds the slots through the meta-object, and a Q_OBJECT class defined in a .cpp needs its
// .moc file included at the end.
ONDREL_TEST(TestOnboardingSheet)
#include "TestOnboardingSheet.moc"
