/*
 * Drives the settings sheet through its own buttons, fields and pickers, on a runtime made of
 * fakes over temporary folders. A test builds a SettingsRig, opens the sheet on a tab, acts on
 * widgets found by object name, and then compares what the widgets show, what the store holds in
 * memory and what the library file holds. The rig's write counter tells changes saved at once from
 * those held back until Done. Reopening the sheet replaces the old one, so widgets have to be
 * looked up again afterwards.
 */
#include "Screenshots.h"
#include "TestRegistry.h"

#include "BuildInfo.h"
#include "RuntimeRig.h"
#include "hotkeys/ShortcutRecorder.h"
#include "hotkeys/ShortcutService.h"
#include "library/LibraryWindow.h"
#include "model/LibraryCoding.h"
#include "settings/AppearanceTab.h"
#include "settings/LoginItem.h"
#include "settings/PrivacyTab.h"
#include "settings/RulesTab.h"
#include "settings/SettingsSession.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsTab.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/SheetRouter.h"
#include "update/InstallLocation.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The runtime on fakes over a temporary library, its pending writes done, with the settings'
// autostart folder in a temporary home; counts the library writes from here on.
struct SettingsRig {
    // The preferences are changed and flushed before the spy exists, so the writes of the setup
    // itself are not counted and a test starts from zero.
    explicit SettingsRig(RuntimeRig::Library library = RuntimeRig::Library::approved,
                         const std::function<void(Preferences &)> &preferences = {})
        : rig(library, setup(home))
    {
        // An empty function means the library's own preferences are used as they are.
        if (preferences)
            rig.store->updatePreferences(preferences);
        rig.store->flush();
        writes = std::make_unique<QSignalSpy>(rig.store, &ClipStore::writeFinished);
    }
    // Static, because it runs while the rig is still being constructed: it may use only the home
    // passed in, no other member.
    static AppRuntime::Deps setup(const TempLibrary &home)
    {
        AppRuntime::Deps deps;
        deps.autostartFolder = home.file(QStringLiteral("config/autostart"));
        return deps;
    }

    const AppDeps &app() const { return rig.runtime->deps(); }
    SheetRouter &sheets() const { return rig.runtime->sheets(); }
    // The store's state in memory, which can be ahead of the file. Compare with onDisk() to see
    // that a change was really saved.
    const Preferences &preferences() const { return rig.store->snapshot().preferences; }
    // How many recordings hold the hot keys off: 0 when none is running, 1 while a shortcut is
    // being recorded. A recording that ended without giving its count back would leave this above
    // 0.
    int depth() const { return rig.runtime->shortcuts().shortcutRecordingDepth(); }

    // The router gets the tab first, because the new view starts on the tab the router holds. On a
    // second call the new view is built before the old one is destroyed, and pointers to the old
    // view's widgets are dead from then on.
    SettingsView &open(const QString &tab = QStringLiteral("General"))
    {
        sheets().setSettingsTab(tab);
        view = std::make_unique<SettingsView>(app());
        view->show();
        return *view;
    }
    template <typename T>
    T *find(const QString &name) const
    {
        // Searches only the view that is open now, so open() has to come first. A wrong name or
        // type gives null, and the warning then names the widget before the caller goes on to use
        // it.
        T *found = view->findChild<T *>(name);
        if (!found)
            qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return found;
    }
    // click() works at once, without the event loop, and does nothing on a disabled button.
    void click(const QString &name) const { find<QAbstractButton>(name)->click(); }
    // Takes the lower-case identifier, such as "privacy", whereas open() takes the title,
    // "Privacy".
    void tab(const QString &name) const { click(QStringLiteral("settings-tab-") + name); }
    void done() const { click(QStringLiteral("settings-done")); }

    // The writes settled so far: first up to a few seconds for the `expected` ones (a loaded
    // machine may take long to write), then a moment more for any further ones that were asked for.
    int settledWrites(int expected = 0) const
    {
        // The result of the wait is ignored: if too few writes come, the count returned is too low
        // and the caller's comparison reports it. `expected` is the total since the spy was made
        // or cleared, not an increase. With 0 the condition holds at once and only the short
        // second wait is left.
        QTest::qWaitFor([&] { return writes->count() >= expected; }, 5000);
        QTest::qWait(150);
        return int(writes->count());
    }
    // The preferences as the library file holds them.
    Preferences onDisk() const
    {
        // Pending writes are finished first, so the file is as new as the store. A file that can't
        // be opened gives default preferences, which fail against a test's changed values.
        rig.store->flush();
        QFile file(rig.store->libraryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return coding::decodeLibrary(file.readAll()).preferences;
    }

    // The order of these members matters. `home` comes before `rig`, whose construction reads it,
    // and since destruction runs backwards the view goes first, then the spy, then the runtime
    // both depend on, then the folder.
    TempLibrary home;
    RuntimeRig rig;
    std::unique_ptr<QSignalSpy> writes;
    // Null until open(), and again after a test resets it to delete the sheet.
    std::unique_ptr<SettingsView> view;
};

// The button texts in the order the children are found. isVisibleTo() asks whether a button would
// show if the tab did, so buttons hidden on their own account are left out, while those merely
// scrolled out of view are kept.
QStringList labelsOf(const QWidget *tab, const QString &name)
{
    QStringList labels;
    for (const QPushButton *button : tab->findChildren<QPushButton *>(name))
        if (button->isVisibleTo(tab))
            labels.append(button->text());
    return labels;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot it
// is named after, which then runs once for each row, and cleanup() runs after each of these runs.
// finishTask() is no slot, so it is not taken for a test.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // The appearance belongs to the whole process, and several tests leave it dark. It is put back
    // after a failed test too, so the next one doesn't inherit it.
    void cleanup() { ui::Appearance::apply(QStringLiteral("Light")); }

    void defaultShortcutRows()
    {
        SettingsRig s;
        SettingsView &view = s.open(QStringLiteral("Shortcuts"));
        // The order is that of the stored list, which the tests elsewhere index by position: 5
        // single shortcuts, then 10 for the digits 0 to 9, then 5 for 1 to 5, which makes 20.
        QStringList expected = {QStringLiteral("Ctrl+Super+V"), QStringLiteral("Ctrl+Shift+Super+C"),
                                QStringLiteral("Shift+Super+C"), QStringLiteral("Ctrl+Super+S"), QStringLiteral("Super+Down")};
        for (int i = 0; i <= 9; ++i)
            expected.append(QStringLiteral("Ctrl+Super+%1").arg(i));
        for (int i = 1; i <= 5; ++i)
            expected.append(QStringLiteral("Ctrl+Alt+Super+%1").arg(i));
        QCOMPARE(labelsOf(view.body(), QStringLiteral("shortcut-label")), expected);
        QList<bool> ticked;
        // The boxes come in row order, so an index here is the same as the row number in
        // "shortcut-row-4".
        for (const QCheckBox *box : view.body()->findChildren<QCheckBox *>(QStringLiteral("shortcut-enabled")))
            ticked.append(box->isChecked());
        QCOMPARE(ticked.size(), 20);
        QCOMPARE(ticked.count(false), 1);
        // Row 4, Super+Down, is the one shortcut that starts switched off. It still shows its
        // keys. recordingAShortcut() relies on this row to see that recording switches a shortcut
        // on.
        QVERIFY(!ticked.at(4));
    }

    void versionLabel_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("label");
        QTest::newRow("version and build") << QStringLiteral("2.1") << QStringLiteral("57") << QStringLiteral("Ondrel 2.1 (57)");
        QTest::newRow("no build number") << QStringLiteral("1.0") << QString() << QStringLiteral("Ondrel 1.0");
        QTest::newRow("neither") << QString() << QString() << QStringLiteral("Ondrel Development");
    }
    void versionLabel()
    {
        // The label is worked out from the two strings alone, so no rig or sheet is needed.
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, label);
        QCOMPARE(SettingsSession::versionLabel(version, build), label);
    }

    // The footer shows the version installed: bundle.json's in a directory install (the one an
    // update compares), the build's anywhere else.
    void footerShowsTheInstalledVersion()
    {
        // Builds the smallest directory install: bundle.json at the top and the program under bin.
        // The program is an empty file, as only its place matters and nothing runs it.
        QTemporaryDir bundle;
        QVERIFY(QDir(bundle.path()).mkpath(QStringLiteral("bin")));
        QFile info(bundle.filePath(QStringLiteral("bundle.json")));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(R"({"identifier": "local.ondrel.app", "shortVersion": "7.8.9"})");
        info.close();
        QFile program(bundle.filePath(QStringLiteral("bin/ondrel")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        // bundle.json as written here gives no build number, so the build's own number is expected
        // beside the version 7.8.9.
        const QString build = QString::fromUtf8(buildinfo::buildNumber);
        const auto installed = update::InstallLocation::forExecutable(bundle.filePath(QStringLiteral("bin/ondrel")));
        QCOMPARE(installed.kind, update::InstallLocation::Kind::directory);
        QCOMPARE(SettingsView::versionLabel(installed), SettingsSession::versionLabel(QStringLiteral("7.8.9"), build));
        // A program in a build folder is no directory install, so the label falls back to the
        // version compiled in.
        const auto tree = update::InstallLocation::forExecutable(QStringLiteral("/home/someone/src/ondrel/build/ondrel"));
        QCOMPARE(SettingsView::versionLabel(tree),
                 SettingsSession::versionLabel(QString::fromUtf8(buildinfo::version), build));

        // The sheet's own label is compared with the result for the running test program, not with
        // a fixed text, so the check holds wherever the tests are started from.
        SettingsRig s;
        s.open();
        QCOMPARE(s.find<QLabel>(QStringLiteral("settings-version"))->text(),
                 SettingsView::versionLabel(update::InstallLocation::current()));
    }

    // The library is written at the sheet's moments only when the preferences differ from what
    // was last written: never for an untouched sheet, once for one change, once for Restore.
    void writesOnlyWhatChanged_data()
    {
        // `steps` is a list of words separated by spaces, which the test turns into clicks. The
        // two numbers are running totals: 1 and 1 means one write before Done and no further one
        // after it.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("beforeDone");
        QTest::addColumn<int>("afterDone");
        QTest::newRow("untouched") << QString() << 0 << 0;
        QTest::newRow("one switch, then Done") << QStringLiteral("sound") << 0 << 1;
        // Two clicks bring the switch back to its first state, so at Done the preferences equal
        // those last written and there is nothing to save.
        QTest::newRow("a switch turned and back") << QStringLiteral("sound sound") << 0 << 0;
        QTest::newRow("capture approval at once, Done adds none") << QStringLiteral("capture") << 1 << 1;
        // Approval writes the whole preferences at once, and the pending sound change goes with
        // it. Done then finds no difference, so the total stays 1 instead of becoming 2.
        QTest::newRow("capture approval and a switch") << QStringLiteral("sound capture") << 1 << 1;
        QTest::newRow("restore") << QStringLiteral("restore") << 1 << 1;
        QTest::newRow("appearance tab looked at") << QStringLiteral("appearance") << 0 << 0;
        QTest::newRow("saved kinds at once") << QStringLiteral("privacy link") << 1 << 1;
    }
    void writesOnlyWhatChanged()
    {
        QFETCH(QString, steps);
        QFETCH(int, beforeDone);
        QFETCH(int, afterDone);
        // Both values differ from the defaults, so the restore row has something to change and its
        // one write is a real one.
        SettingsRig s(RuntimeRig::Library::approved, [](Preferences &p) {
            p.appearance = QStringLiteral("Light");
            p.limitEnabled = true;
        });
        s.open();
        // Empty parts are skipped, so the row without steps runs no step at all.
        for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
            if (step == u"sound")
                s.click(QStringLiteral("capture-sound"));
            else if (step == u"capture")
                s.click(QStringLiteral("capture-toggle"));
            else if (step == u"appearance")
                s.tab(QStringLiteral("appearance"));
            else if (step == u"privacy")
                s.tab(QStringLiteral("privacy"));
            else if (step == u"link")
                s.click(QStringLiteral("capture-kind-link"));
            else if (step == u"restore") {
                // The click returns while the question is still open, so the test can reach the
                // alert and press its button in the ordinary flow.
                s.click(QStringLiteral("restore-preferences"));
                QVERIFY(s.view->restoreAlert());
                s.view->restoreAlert()->findChild<QPushButton *>(QStringLiteral("restore-confirm"))->click();
            }
        }
        QCOMPARE(s.settledWrites(beforeDone), beforeDone);
        s.done();
        QCOMPARE(s.settledWrites(afterDone), afterDone);
        // Deleting the sheet after Done is a second chance to save. The total must not rise, so
        // the end of the sheet has to notice that nothing changed since Done.
        s.view.reset();
        QCOMPARE(s.settledWrites(afterDone), afterDone);
        // The hover delay's default lies off the slider's grid: shown, never written back.
        QCOMPARE(s.preferences().shelfHoverDelay, 0.35);
        QCOMPARE(s.onDisk(), s.preferences());
    }

    // Restore resets how the program looks and behaves, but keeps the choices about capture: the
    // approval, the ignored applications and the allowed kinds. The setup changes both groups, so
    // that a value wrongly kept and a value wrongly reset would both show.
    void restoreDefaults()
    {
        const QStringList ignored = {QStringLiteral("org.example.Vault")};
        SettingsRig s(RuntimeRig::Library::approved, [&](Preferences &p) {
            p.appearance = QStringLiteral("Light");
            // 12 days is none of the picker's presets, so the sheet opens with the custom row
            // showing, and the restore has to hide it again.
            p.retentionDays = 12;
            p.menuBarOnly = true;
            p.ignoredApps = ignored;
            p.allowedCaptureKinds = {ClipKind::text, ClipKind::link};
            p.shortcuts[0].key = 40;
            p.shelfWidth = 900;
        });
        s.open();
        QVERIFY(s.find<QWidget>(QStringLiteral("retention-custom-days"))->isVisible());

        // Cancel changes nothing.
        s.click(QStringLiteral("restore-preferences"));
        // The guarded pointer turns null when the alert is deleted. That happens some time after
        // the click, so the check below keeps trying while events are handled.
        QPointer<QMessageBox> alert = s.view->restoreAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Restore default preferences?"));
        alert->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY(!alert);
        QCOMPARE(s.preferences().appearance, QStringLiteral("Light"));
        QCOMPARE(s.settledWrites(), 0);

        s.click(QStringLiteral("restore-preferences"));
        s.view->restoreAlert()->findChild<QPushButton *>(QStringLiteral("restore-confirm"))->click();
        const Preferences &p = s.preferences();
        QCOMPARE(p.appearance, QStringLiteral("Dark"));
        // The open sheet has to change its colours together with the stored value, without being
        // opened again.
        QCOMPARE(ui::Theme::schemeOf(s.view.get()), ui::Scheme::dark);
        QCOMPARE(p.retentionDays, 0);
        // The session's own note that a custom number is being entered must be cleared too. With
        // only the days reset, the row would stay open beside "Never".
        QVERIFY(!s.view->session().customRetention());
        QVERIFY(!s.find<QWidget>(QStringLiteral("retention-custom-days"))->isVisible());
        QCOMPARE(s.find<QComboBox>(QStringLiteral("retention-picker"))->currentText(), QStringLiteral("Never"));
        QVERIFY(!p.menuBarOnly);
        QCOMPARE(p.shortcuts, Shortcut::defaults());
        QCOMPARE(p.shelfWidth, 740.0);
        // From here on the kept group: approval, ignored applications and allowed kinds are as the
        // setup left them.
        QVERIFY(p.captureApproved);
        QCOMPARE(p.ignoredApps, ignored);
        QCOMPARE(p.allowedCaptureKinds, (QList<ClipKind>{ClipKind::text, ClipKind::link}));
        // One write for the whole restore, however many values it resets. Done is not needed for
        // it.
        QCOMPARE(s.settledWrites(1), 1);
        QCOMPARE(s.onDisk(), p);
    }

    void openingDerivesRetention_data()
    {
        // The store holds only a number of days, and the sheet works out the rest: 0 is "Never", a
        // number with a preset shows that preset, and another one, such as 45, shows "Custom…"
        // with the extra row.
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("field");
        QTest::newRow("45 days") << qint64(45) << QStringLiteral("Custom…") << true << QStringLiteral("45");
        QTest::newRow("30 days") << qint64(30) << QStringLiteral("30 days") << false << QStringLiteral("30");
        // The custom field can't hold 0, so for "Never" it is prepared with 1, the lowest number
        // of days it accepts.
        QTest::newRow("never") << qint64(0) << QStringLiteral("Never") << false << QStringLiteral("1");
        QTest::newRow("1 year") << qint64(365) << QStringLiteral("1 year") << false << QStringLiteral("365");
    }
    void openingDerivesRetention()
    {
        QFETCH(qint64, days);
        QFETCH(QString, shown);
        QFETCH(bool, custom);
        QFETCH(QString, field);
        SettingsRig s(RuntimeRig::Library::approved, [&](Preferences &p) { p.retentionDays = days; });
        s.open();
        QCOMPARE(s.find<QComboBox>(QStringLiteral("retention-picker"))->currentText(), shown);
        QCOMPARE(s.find<QWidget>(QStringLiteral("retention-custom-days"))->isVisible(), custom);
        // The field is filled even while its row is hidden, so that choosing "Custom…" later
        // starts from the days stored now.
        QCOMPARE(s.find<QLineEdit>(QStringLiteral("retention-custom-days"))->text(), field);
    }

    // A wheel turned over the retention picker, or a limit typed and switched off again, deletes
    // nothing: the window closes with every clip in place and on disk.
    void retentionAndLimitTakenBackLoseNothing()
    {
        SettingsRig s;
        // A copy of the library, changed here and put back whole with replaceLibrary().
        LibrarySnapshot library = s.rig.store->snapshot();
        for (int i = 0; i < 60; ++i) {
            Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("old %1").arg(i), QStringLiteral("Editor"),
                                     QStringLiteral("org.example.editor"));
            // The three dates are set alike, so the test doesn't hang on which of them a clean-up
            // would go by, and the added i keeps the 60 clips apart.
            clip.createdAt = clip.lastUsedAt = clip.modifiedAt = Date(1.0e8 + i);
            library.clips.append(clip);
        }
        // Waits until the clips are stored before the sheet opens, so that everything after this
        // starts from 60 clips.
        QVERIFY(s.rig.store->wait(s.rig.store->replaceLibrary(library)));
        s.open();
        auto *picker = s.find<QComboBox>(QStringLiteral("retention-picker"));
        QCOMPARE(picker->currentText(), QStringLiteral("Never"));
        const QPoint centre = picker->rect().center();
        // An angle of -120 is one notch of a common wheel, turned downwards, which moves the
        // picker one entry on, from "Never" to "7 days". The event goes straight to the picker,
        // with no real pointer needed.
        QWheelEvent wheel(centre, picker->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &wheel);
        QCOMPARE(picker->currentText(), QStringLiteral("7 days"));
        QCOMPARE(s.preferences().retentionDays, 7);
        // The new retention is stored already, yet no clip may go while the sheet is open: the
        // user can still take the choice back.
        QCOMPARE(s.rig.store->clips().size(), 60);

        s.click(QStringLiteral("limit-enabled"));
        auto *limit = s.find<QLineEdit>(QStringLiteral("history-limit"));
        // The lowest limit there is, under the 60 clips held.
        limit->setText(QStringLiteral("50"));
        // setText() doesn't count as an edit by the user and sends no editingFinished(), so the
        // signal is sent by hand to make the sheet take the number.
        emit limit->editingFinished();
        QCOMPARE(s.preferences().limit, 50);
        QVERIFY(s.preferences().limitEnabled);
        QCOMPARE(s.rig.store->clips().size(), 60);

        // Both choices are taken back before Done. Only the values that hold when the sheet closes
        // may decide about clips.
        s.click(QStringLiteral("limit-enabled"));
        picker->setCurrentIndex(picker->findText(QStringLiteral("Never")));
        s.done();
        QCOMPARE(s.preferences().retentionDays, 0);
        QVERIFY(!s.preferences().limitEnabled);
        QCOMPARE(s.rig.store->clips().size(), 60);
        QVERIFY(s.rig.store->snapshot().tombstones.isEmpty());
        QCOMPARE(s.onDisk(), s.preferences());
        // onDisk() returns the preferences only, so the file is read here directly to count its
        // clips.
        QFile file(s.rig.store->libraryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(coding::decodeLibrary(file.readAll()).clips.size(), 60);
    }

    void customRetention()
    {
        SettingsRig s(RuntimeRig::Library::approved, [](Preferences &p) { p.retentionDays = 30; });
        s.open();
        auto *picker = s.find<QComboBox>(QStringLiteral("retention-picker"));
        auto *days = s.find<QLineEdit>(QStringLiteral("retention-custom-days"));
        // Choosing "Custom…" only opens the row. The stored 30 days stay until a number is
        // submitted, so the choice alone can't change what is kept.
        picker->setCurrentIndex(picker->findText(QStringLiteral("Custom…")));
        QCOMPARE(s.preferences().retentionDays, 30);
        QVERIFY(days->isVisible());
        QCOMPARE(days->text(), QStringLiteral("30"));

        days->setFocus();
        days->selectAll();
        QTest::keyClicks(days, QStringLiteral("5000"));
        // Typing alone stores nothing. Otherwise the first digits of a longer number, such as 5 on
        // the way to 5000, would count as a retention of their own.
        QCOMPARE(s.preferences().retentionDays, 30);
        QTest::keyClick(days, Qt::Key_Return);
        // Return submits the field; the sheet stays.
        QVERIFY(s.view->isVisible());
        // 5000 is over the upper bound and becomes 3650. The field writes it as the locale does,
        // with a group separator where that is the custom, so the expected text is made the same
        // way.
        QCOMPARE(days->text(), QLocale().toString(3650));
        QCOMPARE(s.preferences().retentionDays, 3650);

        // No Return this time: Done has to submit what is still in the field. The 0 is raised to
        // 1, because a stored 0 would mean "Never".
        days->selectAll();
        QTest::keyClicks(days, QStringLiteral("0"));
        s.done();
        QCOMPARE(s.preferences().retentionDays, 1);
        QCOMPARE(s.onDisk().retentionDays, 1);

        // A preset hides the row and applies at once; reopening shows it.
        s.open();
        // open() has replaced the sheet, so the picker is looked up again. The one found earlier
        // went with the old view.
        picker = s.find<QComboBox>(QStringLiteral("retention-picker"));
        picker->setCurrentIndex(picker->findText(QStringLiteral("1 year")));
        QCOMPARE(s.preferences().retentionDays, 365);
        QVERIFY(!s.find<QWidget>(QStringLiteral("retention-custom-days"))->isVisible());
        s.done();
        s.open();
        QCOMPARE(s.find<QComboBox>(QStringLiteral("retention-picker"))->currentText(), QStringLiteral("1 year"));
    }

    void historyLimitIsBroughtIntoRange_data()
    {
        // The limit is held between 50 and 50000: 10 is raised to 50, 90000 is lowered to 50000,
        // and 2000 lies between them and is kept.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("10") << QStringLiteral("10") << qint64(50);
        QTest::newRow("90000") << QStringLiteral("90000") << qint64(50000);
        QTest::newRow("2000") << QStringLiteral("2000") << qint64(2000);
    }
    void historyLimitIsBroughtIntoRange()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        SettingsRig s;
        s.open();
        // The field is disabled until the limit is switched on. The switch has to come first, as a
        // disabled field takes no focus and no typing.
        QVERIFY(!s.find<QLineEdit>(QStringLiteral("history-limit"))->isEnabled());
        s.click(QStringLiteral("limit-enabled"));
        auto *limit = s.find<QLineEdit>(QStringLiteral("history-limit"));
        QVERIFY(limit->isEnabled());
        limit->setFocus();
        limit->selectAll();
        QTest::keyClicks(limit, typed);
        // Return must submit the number without also pressing Done, so the sheet is checked to be
        // still there afterwards.
        QTest::keyClick(limit, Qt::Key_Return);
        QVERIFY(s.view->isVisible());
        s.done();
        QCOMPARE(s.onDisk().limit, stored);
    }

    void ignoredAppsAreSavedTrimmed()
    {
        SettingsRig s;
        s.open(QStringLiteral("Privacy"));
        auto *text = s.find<QPlainTextEdit>(QStringLiteral("ignored-apps"));
        // Four lines, two of them blank, with spaces and tabs around the names. Two names are
        // left: blank lines are dropped and each name is trimmed, while the order is kept.
        text->setPlainText(QStringLiteral("  org.example.One \n\n\tcom.example.Two\t\n"));
        // Capture keeps the stored list until the sheet saves.
        QCOMPARE(s.preferences().ignoredApps, Preferences().ignoredApps);
        s.done();
        QCOMPARE(s.onDisk().ignoredApps, (QStringList{QStringLiteral("org.example.One"), QStringLiteral("com.example.Two")}));
    }

    // A sheet that never touched the ignored applications leaves them as they are now, even
    // when they changed elsewhere while it showed.
    void untouchedIgnoredAppsKeepOtherEdits()
    {
        SettingsRig s;
        s.open(QStringLiteral("Privacy"));
        // Stands for a change made from elsewhere while the sheet shows. The sheet's text field
        // was filled before it.
        s.rig.store->updatePreferences([](Preferences &p) { p.ignoredApps = {QStringLiteral("org.example.Elsewhere")}; });
        // Done has to know that the field was not edited. Saving its text regardless would put the
        // older list back over this change.
        s.done();
        QCOMPARE(s.onDisk().ignoredApps, QStringList{QStringLiteral("org.example.Elsewhere")});
    }

    void oneSheetAtATime()
    {
        SettingsRig s;
        // A real library window takes part here, and by existing it becomes the router's window
        // for settings. open() is not used, so the rig's view stays null and widgets are looked up
        // in the window's sheet instead.
        LibraryWindow window(s.app());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SheetRouter &sheets = s.sheets();
        QVERIFY(sheets.hasWindow(SheetRouter::Window::settings));
        sheets.showSettings(QStringLiteral("General"));
        QTRY_VERIFY(window.sheet(LibraryWindow::Sheet::settings));
        auto *view = qobject_cast<SettingsView *>(window.sheet(LibraryWindow::Sheet::settings));
        QVERIFY(view);
        view->findChild<QPushButton *>(QStringLiteral("settings-tab-appearance"))->click();
        QCOMPARE(view->session().tab(), QStringLiteral("Appearance"));
        // The router keeps the tab that was asked for, the session the tab that is showing. A
        // click in the sheet moves only the second, so the two differ here on purpose.
        QCOMPARE(sheets.settingsTab(), QStringLiteral("General"));

        // The panel shows now: the request goes to the sheet already open.
        sheets.panelShowing = [] { return true; };
        sheets.showSettings(QStringLiteral("Privacy"));
        QVERIFY(!sheets.panelSettings());
        QCOMPARE(window.sheet(LibraryWindow::Sheet::settings), view);
        QCOMPARE(view->session().tab(), QStringLiteral("Privacy"));
        // The user moves away and the same tab is asked for a second time. The request has to take
        // effect although it equals the one before, so the router can't simply pass on changes of
        // its stored tab.
        view->findChild<QPushButton *>(QStringLiteral("settings-tab-shortcuts"))->click();
        sheets.showSettings(QStringLiteral("Privacy"));
        QCOMPARE(view->session().tab(), QStringLiteral("Privacy"));

        view->findChild<QPushButton *>(QStringLiteral("settings-done"))->click();
        // The window lets go of its sheet a little after the click, so this waits for it before
        // the router's state is checked.
        QTRY_VERIFY(!window.sheet(LibraryWindow::Sheet::settings));
        QVERIFY(!sheets.settings());
        // Closing also resets the requested tab, so the next opening starts at "General" and not
        // at the last request.
        QCOMPARE(sheets.settingsTab(), QStringLiteral("General"));
        sheets.panelShowing = nullptr;
    }

    void recordingAShortcut()
    {
        SettingsRig s;
        SettingsView &view = s.open(QStringLiteral("Shortcuts"));
        auto *tab = qobject_cast<ShortcutsTab *>(view.body());
        QVERIFY(tab);
        // Finds the button anew on every call, so that no pointer is kept across a change that may
        // rebuild the row.
        auto label = [&](int row) {
            return view.findChild<QWidget *>(QStringLiteral("shortcut-row-%1").arg(row))
                ->findChild<QPushButton *>(QStringLiteral("shortcut-label"));
        };
        label(0)->click();
        // The hot keys are off as soon as the click returns, before the recorder itself appears.
        // Otherwise a quickly pressed combination could still set off the shortcut it belongs to.
        QCOMPARE(s.depth(), 1);
        QTRY_VERIFY(tab->recorder());
        // Another row's button moves the recorder there; the hot keys stay off.
        label(4)->click();
        QCOMPARE(s.view->session().recording(), std::optional<QString>(QStringLiteral("Sequential paste")));
        // Moving to another row is still one recording. If the depth went up to 2, the single end
        // below would leave the hot keys off for good.
        QCOMPARE(s.depth(), 1);
        QTRY_VERIFY(tab->recorder());
        // Qt's Meta modifier is the key the labels call Super. The recorder stores its own codes
        // for the keys: K gives 40, and Alt with Super gives 0x900.
        QTest::keyClick(tab->recorder(), Qt::Key_K, Qt::AltModifier | Qt::MetaModifier);
        QCOMPARE(s.depth(), 0);
        const Shortcut &recorded = s.preferences().shortcuts.at(4);
        QCOMPARE(recorded.key, 40u);
        QCOMPARE(recorded.modifiers, 0x900u);
        // This row is off by default, so recording new keys has also switched the shortcut on.
        QVERIFY(recorded.enabled);
        QTRY_COMPARE(label(4)->text(), QStringLiteral("Alt+Super+K"));
        s.done();
        QCOMPARE(s.onDisk().shortcuts.at(4), recorded);
    }

    // However a recording ends, the shortcut stays as it was and the hot keys come back.
    // Recording a shortcut leaves the list where it was, and the row's label keeps the keys.
    // Changing one row far down a list (recording a shortcut, deleting a rule) leaves the sheet
    // scrolled where it was, and the rows below take their new places.
    void changingARowKeepsTheListInPlace_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("appearance");
        QTest::newRow("shortcut near the top") << QStringLiteral("Shortcuts") << 4 << QStringLiteral("Light");
        QTest::newRow("shortcut in the middle") << QStringLiteral("Shortcuts") << 10 << QStringLiteral("Dark");
        QTest::newRow("rule in the middle") << QStringLiteral("Smart rules") << 10 << QStringLiteral("Dark");
        // 18 is the last row that can be tested this way: after the deletion the test looks for
        // the rule from row + 1, and 19 is the last index of the 20 rules.
        QTest::newRow("rule near the end") << QStringLiteral("Smart rules") << 18 << QStringLiteral("Light");
    }
    void changingARowKeepsTheListInPlace()
    {
        QFETCH(QString, tab);
        QFETCH(int, row);
        QFETCH(QString, appearance);
        SettingsRig s(RuntimeRig::Library::approved, [&](Preferences &p) { p.appearance = appearance; });
        const bool rules = tab == u"Smart rules";
        QList<QUuid> ids;
        if (rules) {
            // Each rule carries its own number as text, and its id is kept, so the rows can be
            // told apart after one of them is gone.
            s.rig.store->updateRules([&](QList<SmartRule> &list) {
                for (int i = 0; i < 20; ++i) {
                    SmartRule rule = SmartRule::create();
                    rule.contains = QStringLiteral("rule %1").arg(i);
                    list.append(rule);
                    ids.append(rule.id);
                }
            });
            s.rig.store->flush();
        }
        SettingsView &view = s.open(tab);
        view.activateWindow();
        // A widget reports keyboard focus only in the active window, and the focus is checked
        // below, so the test waits for the window to become active.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("settings-scroll"));
        QScrollBar *bar = scroll->verticalScrollBar();
        // The scroll range is known only after the layout has run. Before that the maximum is 0
        // and no position could be lost.
        QTRY_VERIFY(bar->maximum() > 0);
        // Returns whatever is in that place at the time of the call: before a deletion the rule to
        // delete, afterwards the one that moved up. value() gives null if there are too few rows.
        auto line = [&]() -> QWidget * {
            if (rules)
                return view.findChildren<QWidget *>(QStringLiteral("rule-row")).value(row);
            return view.findChild<QWidget *>(QStringLiteral("shortcut-row-%1").arg(row));
        };
        auto label = [&] { return line()->findChild<QPushButton *>(QStringLiteral("shortcut-label")); };
        scroll->ensureWidgetVisible(line());
        const int at = bar->value();
        // At the very end of the range a shorter list would push the position back by itself, and
        // the comparison below would fail for the wrong reason.
        QVERIFY(at < bar->maximum());
        if (rules) {
            // The row's first button is the one that deletes its rule. The count of 19 right after
            // it confirms that.
            line()->findChild<QAbstractButton *>()->click();
            QCOMPARE(s.rig.store->snapshot().rules.size(), 19);
            // The store changes at once, the rows only after events are handled, so this waits for
            // the widgets to catch up.
            QTRY_COMPARE(view.findChildren<QWidget *>(QStringLiteral("rule-row")).size(), 19);
        } else {
            label()->click();
            auto *shortcuts = qobject_cast<ShortcutsTab *>(view.body());
            QTRY_VERIFY(shortcuts->recorder());
            // Keys reach the recorder only once it has the focus, which it gets after it appears.
            QTRY_VERIFY(shortcuts->recorder()->hasFocus());
            QTest::keyClick(shortcuts->recorder(), Qt::Key_K, Qt::AltModifier | Qt::MetaModifier);
            QTRY_COMPARE(label()->text(), QStringLiteral("Alt+Super+K"));
        }
        // Lets layout and scrolling that are still waiting take place first. A jump that comes
        // late would otherwise be missed.
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), at);
        if (rules) {
            // The rows below have moved up by one: with row 10 deleted, place 10 now shows "rule
            // 11", and the store has the same rule there.
            QCOMPARE(line()->findChild<QLabel *>(QStringLiteral("rule-summary"))->text(), QStringLiteral("rule %1").arg(row + 1));
            QCOMPARE(s.rig.store->snapshot().rules.at(row).id, ids.at(row + 1));
        } else {
            // The recorder had the focus and is gone. If the focus went elsewhere instead of back
            // to the label, the keyboard user would lose the place and the list could scroll.
            QVERIFY(label()->hasFocus());
        }
        // The file name holds tab, row and appearance, so the rows of the table don't overwrite
        // each other's pictures, as in settings-shortcuts-changed-row-4-light.png.
        QVERIFY(view.grab().save(screenshotFolder() + QStringLiteral("/settings-%1-changed-row-%2-%3.png")
                                                          .arg(ui::ToolButton::identifier(tab))
                                                          .arg(row)
                                                          .arg(appearance.toLower())));
    }

    void recordingEnds_data()
    {
        // The ways a recording can end without new keys. The same checks follow for each, so a new
        // way of closing the recorder only needs a row here and a branch in the test.
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("Cancel") << QStringLiteral("cancel");
        QTest::newRow("another tab") << QStringLiteral("tab");
        QTest::newRow("the router's tab") << QStringLiteral("router");
        QTest::newRow("Done") << QStringLiteral("done");
        QTest::newRow("the sheet deleted") << QStringLiteral("deleted");
        QTest::newRow("restore defaults of a longer list") << QStringLiteral("restore");
    }
    void recordingEnds()
    {
        QFETCH(QString, how);
        // Adds a 21st shortcut behind the 20 defaults. It is the one recorded below, so in the
        // restore row the very entry being recorded disappears from the list.
        SettingsRig s(RuntimeRig::Library::approved,
                      [](Preferences &p) { p.shortcuts.append(Shortcut(QStringLiteral("Extra"), 9, 0x900, true)); });
        SettingsView &view = s.open(QStringLiteral("Shortcuts"));
        auto *tab = qobject_cast<ShortcutsTab *>(view.body());
        view.findChild<QWidget *>(QStringLiteral("shortcut-row-20"))->findChild<QPushButton *>(QStringLiteral("shortcut-label"))->click();
        QTRY_VERIFY(tab->recorder());
        QCOMPARE(s.depth(), 1);
        // Escape is sent with Control held, to show that it ends the recording with a modifier too
        // and is not recorded as a combination.
        if (how == u"escape")
            QTest::keyClick(tab->recorder(), Qt::Key_Escape, Qt::ControlModifier);
        else if (how == u"cancel")
            s.click(QStringLiteral("shortcut-cancel"));
        else if (how == u"tab")
            s.tab(QStringLiteral("privacy"));
        else if (how == u"router")
            s.sheets().setSettingsTab(QStringLiteral("Privacy"));
        else if (how == u"done")
            s.done();
        else if (how == u"deleted")
            s.view.reset();
        else if (how == u"restore")
            s.click(QStringLiteral("restore-shortcuts"));
        // Checked without waiting: the hot keys have to be back by the time the action returns.
        QCOMPARE(s.depth(), 0);
        // In the "deleted" row there is no view left to ask. The depth above is the only trace of
        // its recording.
        if (s.view)
            QVERIFY(!s.view->session().recording());
        if (how == u"restore") {
            QCOMPARE(s.preferences().shortcuts, Shortcut::defaults());
        } else {
            // The list still has the extra entry with its old keys, so nothing of the broken-off
            // recording was stored.
            QCOMPARE(s.preferences().shortcuts.size(), 21);
            QCOMPARE(s.preferences().shortcuts.last(), Shortcut(QStringLiteral("Extra"), 9, 0x900, true));
        }
        // Ending again never takes the depth below zero.
        s.view.reset();
        QCOMPARE(s.depth(), 0);
    }

    void generalTab()
    {
        SettingsRig s;
        s.open();
        auto *note = s.find<QLabel>(QStringLiteral("capture-mode-note"));
        QVERIFY(note->text().startsWith(QStringLiteral("Save eligible content as you copy.")));
        // Entry 1 of the picker is manual capture. The note below the picker has to change with
        // it.
        s.find<QComboBox>(QStringLiteral("capture-mode"))->setCurrentIndex(1);
        QCOMPARE(s.preferences().captureMode, CaptureMode::manual);
        QVERIFY(note->text().startsWith(QStringLiteral("Save on demand")));
        // Written at once.
        QCOMPARE(s.settledWrites(1), 1);

        // No folder chosen yet and the chooser cancelled: the switch goes back off.
        QCOMPARE(s.find<QPushButton>(QStringLiteral("screenshot-folder"))->text(), QStringLiteral("Choose folder…"));
        s.click(QStringLiteral("watch-screenshots"));
        // The setting is optional, and unset counts as off. The switch goes on first and is taken
        // back after the chooser's answer, so the test waits.
        QTRY_VERIFY(!s.preferences().watchScreenshots.value_or(false));
        QVERIFY(!s.find<QCheckBox>(QStringLiteral("watch-screenshots"))->isChecked());
        // Shows in the fake services' record of calls that the folder was really asked for. A
        // switch that did nothing at all would pass the two checks above.
        QVERIFY(!s.rig.services->calls.filter(QStringLiteral("screenshots")).isEmpty());
        // With a readable library there is nothing to recover, so that button is hidden and export
        // is allowed. The next test checks the opposite.
        QVERIFY(!s.find<QWidget>(QStringLiteral("settings-recover"))->isVisible());
        QVERIFY(s.find<QWidget>(QStringLiteral("settings-library-export"))->isEnabled());
    }

    // A chosen file that is no library leaves everything as it was, with the reason.
    void recoveryFromAFileThatIsNoLibrary()
    {
        SettingsRig s(RuntimeRig::Library::unreadable);
        QVERIFY(s.rig.store->needsRecovery());
        s.open();
        QVERIFY(s.find<QWidget>(QStringLiteral("settings-recover"))->isVisible());
        // While the library can't be read, export and import are both disabled and recovery is the
        // way left open.
        QVERIFY(!s.find<QWidget>(QStringLiteral("settings-library-export"))->isEnabled());
        QVERIFY(!s.find<QWidget>(QStringLiteral("settings-library-import"))->isEnabled());
        // Clears what loading may have reported, so the error checked below can only come from the
        // recovery.
        s.rig.store->clearError();
        // Valid JSON, but an array and not a library, so the refusal has to come from the content
        // and not from the JSON syntax alone.
        s.home.write(QStringLiteral("notes.json"), "[1, 2, 3]");
        finishTask(s.view->session().recover(s.home.file(QStringLiteral("notes.json"))));
        QVERIFY2(s.rig.store->error().startsWith(QStringLiteral("Recovery failed. ")), qPrintable(s.rig.store->error()));
        QVERIFY(s.rig.store->needsRecovery());
        QVERIFY(s.find<QWidget>(QStringLiteral("settings-recover"))->isVisible());
        // The unreadable file is still there byte for byte. It may be the user's only copy, so a
        // failed recovery must not write over it.
        QCOMPARE(s.rig.dir.read(QStringLiteral("library/library.json")), QByteArray("{ not a library"));
    }

    void launchAtLogin()
    {
        SettingsRig s;
        s.open();
        auto *login = s.find<QCheckBox>(QStringLiteral("launch-at-login"));
        QVERIFY(!login->isChecked());
        login->click();
        QVERIFY(login->isChecked());
        // Built on the same folder as the runtime's, so it looks at the very entry the switch has
        // written.
        const LoginItem item(s.app().autostartFolder);
        QVERIFY(item.isEnabled());
        QFile entry(item.entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The search begins with the line break, so that only a line starting with Exec= matches
        // and not, say, TryExec=. The break and the five characters of "Exec=" make the 6 to skip,
        // and the value runs up to the next line break.
        const qsizetype exec = text.indexOf("\nExec=") + 6;
        const QString value = QString::fromUtf8(text.mid(exec, text.indexOf('\n', exec) - exec));
        // The entry has to start the program that is running, which here is the test program
        // itself.
        QCOMPARE(LoginItem::programOf(value), std::optional<QString>(QCoreApplication::applicationFilePath()));
        // Never in the library.
        QCOMPARE(s.settledWrites(), 0);
        s.done();

        // Reopened, it shows on; off removes the entry.
        s.open();
        // The new sheet has no memory of the old one: it shows the switch on because the entry
        // exists in the folder.
        login = s.find<QCheckBox>(QStringLiteral("launch-at-login"));
        QVERIFY(login->isChecked());
        login->click();
        QVERIFY(!QFileInfo::exists(item.entryPath()));
        QVERIFY(!login->isChecked());
    }

    void launchAtLoginFailureShowsWhyAndGoesBack()
    {
        SettingsRig s;
        // Puts a plain file where the autostart folder would be, so the entry can't be written
        // there and switching on has to fail.
        s.home.write(QStringLiteral("config/autostart"), "a file");
        s.open();
        auto *login = s.find<QCheckBox>(QStringLiteral("launch-at-login"));
        login->click();
        // The switch is back off as soon as the click returns, so it never goes on showing a state
        // that doesn't exist on disk.
        QVERIFY(!login->isChecked());
        QVERIFY2(s.rig.store->error().startsWith(QStringLiteral("Couldn’t update launch at login. ")),
                 qPrintable(s.rig.store->error()));
    }

    void appearanceTab()
    {
        SettingsRig s;
        s.rig.store->updateCollections([](QList<ClipCollection> &c) { c.append(ClipCollection::create(QStringLiteral("Work"))); });
        s.open(QStringLiteral("Appearance"));
        auto text = [&](const QString &name) { return s.find<QComboBox>(name)->currentText(); };
        QCOMPARE(text(QStringLiteral("appearance-picker")), QStringLiteral("Dark"));
        QCOMPARE(text(QStringLiteral("shelf-edge")), QStringLiteral("Top"));
        QCOMPARE(text(QStringLiteral("default-view")), QStringLiteral("Grid"));
        QCOMPARE(text(QStringLiteral("default-collection")), QStringLiteral("All clips"));
        QCOMPARE(text(QStringLiteral("sorting")), QStringLiteral("Newest"));
        QCOMPARE(text(QStringLiteral("click-behavior")), QStringLiteral("Copy"));
        // One collection was made, yet there are three choices: the other two are there without
        // any collection.
        QCOMPARE(s.find<QComboBox>(QStringLiteral("default-collection"))->count(), 3);
        // The label shows one decimal, while the store keeps 0.35. The expected text is made with
        // the same formatting, so rounding and decimal sign agree.
        QCOMPARE(s.find<QLabel>(QStringLiteral("shelf-hover-delay-value"))->text(), QLocale().toString(0.35, 'f', 1));
        QCOMPARE(s.find<QSlider>(QStringLiteral("shelf-width"))->value(), 740);
        QCOMPARE(s.find<QSlider>(QStringLiteral("shelf-card-size"))->value(), 170);

        // The user's step moves by a tenth; the stored value follows.
        auto *delay = s.find<QSlider>(QStringLiteral("shelf-hover-delay"));
        delay->setFocus();
        QTest::keyClick(delay, Qt::Key_Right);
        // The stored value is compared with the slider and not with a fixed number, because 0.35
        // lies between two positions and the step starts from the one the slider settled on.
        QCOMPARE(s.preferences().shelfHoverDelay, (delay->value()) / 10.0);
        QCOMPARE(s.find<QLabel>(QStringLiteral("shelf-hover-delay-value"))->text(), QLocale().toString(delay->value() / 10.0, 'f', 1));

        // Without opening on hover only the delay loses its meaning. The other shelf settings stay
        // usable until the shelf itself is switched off below, which disables the hover switch as
        // well.
        s.click(QStringLiteral("shelf-on-hover"));
        QVERIFY(!delay->isEnabled());
        QVERIFY(s.find<QWidget>(QStringLiteral("shelf-edge"))->isEnabled());
        s.click(QStringLiteral("shelf-enabled"));
        for (const QString &name : {QStringLiteral("shelf-edge"), QStringLiteral("shelf-on-hover"),
                                    QStringLiteral("shelf-hover-delay"), QStringLiteral("shelf-width"),
                                    QStringLiteral("shelf-card-size")})
            QVERIFY2(!s.find<QWidget>(name)->isEnabled(), qPrintable(name));

        // A default collection that no collection is named any more shows no choice.
        s.rig.store->updatePreferences([](Preferences &p) { p.defaultCollection = QStringLiteral("Gone"); });
        // -1 is a picker with nothing chosen. Falling back to the first entry would show "All
        // clips", which is not what is stored. The sheet follows the store here while it is open.
        QCOMPARE(s.find<QComboBox>(QStringLiteral("default-collection"))->currentIndex(), -1);
        s.find<QComboBox>(QStringLiteral("appearance-picker"))->setCurrentIndex(1);
        QCOMPARE(s.preferences().appearance, QStringLiteral("Light"));
        QCOMPARE(ui::Theme::schemeOf(s.view.get()), ui::Scheme::light);
    }

    void privacyTab()
    {
        SettingsRig s;
        // The identifier of the second application, "example", is contained in that of the first,
        // and the first name has an ampersand. Both are needed for the menu checks below.
        s.rig.workspace.setRunningApplications(
            {platform::RunningApplication{200, QStringLiteral("org.example.Notes"), QStringLiteral("Notes & Co"), 3},
             platform::RunningApplication{201, QStringLiteral("example"), QStringLiteral("example"), 4}});
        SettingsView &view = s.open(QStringLiteral("Privacy"));
        auto *tab = qobject_cast<PrivacyTab *>(view.body());
        QVERIFY(tab);
        s.click(QStringLiteral("capture-kinds-clear"));
        QVERIFY(s.preferences().allowedCaptureKinds.isEmpty());
        for (ClipKind kind : clipkind::allKinds())
            QVERIFY(!s.find<QCheckBox>(QStringLiteral("capture-kind-") + QString::fromLatin1(clipkind::rawValue(kind)))->isChecked());
        s.click(QStringLiteral("capture-kinds-all"));
        QCOMPARE(s.preferences().allowedCaptureKinds, clipkind::allKinds());
        // Two clicks take the kind out and put it back. It returns at the end of the list, so the
        // list keeps the order of choosing, and there are nine kinds again without a duplicate.
        s.click(QStringLiteral("capture-kind-link"));
        s.click(QStringLiteral("capture-kind-link"));
        QCOMPARE(s.preferences().allowedCaptureKinds.last(), ClipKind::link);
        QCOMPARE(s.preferences().allowedCaptureKinds.size(), 9);

        auto *text = s.find<QPlainTextEdit>(QStringLiteral("ignored-apps"));
        text->clear();
        // Fills the menu directly, so the test needs no menu popping up on the screen.
        tab->fillRunningApps();
        const QList<QAction *> actions = tab->runningAppsMenu()->actions();
        QCOMPARE(actions.size(), 2);
        // A single ampersand in a menu text marks a shortcut letter and isn't shown, so the name's
        // own one has to be doubled.
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Notes && Co — org.example.Notes"));
        actions.at(0)->trigger();
        // The identifier goes on a new line even when the field is empty, which leaves a blank
        // first line. Saving drops it, as the single name on disk shows at the end.
        QCOMPARE(text->toPlainText(), QStringLiteral("\norg.example.Notes"));
        // Already there, or part of an identifier already there: nothing changes.
        actions.at(0)->trigger();
        tab->fillRunningApps();
        // The actions are read again, because those collected before may not outlive the refill.
        tab->runningAppsMenu()->actions().at(1)->trigger();
        QCOMPARE(text->toPlainText(), QStringLiteral("\norg.example.Notes"));
        s.done();
        QCOMPARE(s.onDisk().ignoredApps, QStringList{QStringLiteral("org.example.Notes")});
    }

    // `kind` is a position in the picker, with 0 for no kind chosen. Text, source or kind are
    // conditions, and one of them is enough to add the rule. A collection or the favorite mark
    // only says what happens to a match, so alone they leave the button disabled.
    void ruleConditions_data()
    {
        QTest::addColumn<QString>("contains");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("collection");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("destination");
        QTest::newRow("empty") << QString() << QString() << 0 << false << false << false << QString() << QStringLiteral("All clips");
        QTest::newRow("collection only") << QString() << QString() << 0 << true << false << false << QString() << QStringLiteral("Work");
        QTest::newRow("favorite only") << QString() << QString() << 0 << false << true << false << QString() << QStringLiteral("Favorites");
        QTest::newRow("kind only") << QString() << QString() << 3 << false << false << true << QStringLiteral("Image") << QStringLiteral("All clips");
        // A space is a condition like other text: it is neither trimmed nor taken for an empty
        // field.
        QTest::newRow("a single space") << QStringLiteral(" ") << QString() << 0 << false << false << true << QStringLiteral(" ") << QStringLiteral("All clips");
        // With both a collection and the favorite mark set, the destination names the collection.
        // "Favorites" shows only when no collection is chosen.
        QTest::newRow("text and image") << QStringLiteral("invoice") << QString() << 3 << true << true << true
                                        << QStringLiteral("invoice · Image") << QStringLiteral("Work");
        QTest::newRow("source alone") << QString() << QStringLiteral("firefox") << 0 << false << true << true
                                      << QStringLiteral("firefox") << QStringLiteral("Favorites");
    }
    void ruleConditions()
    {
        QFETCH(QString, contains);
        QFETCH(QString, source);
        QFETCH(int, kind);
        QFETCH(bool, collection);
        QFETCH(bool, favorite);
        QFETCH(bool, enabled);
        QFETCH(QString, summary);
        QFETCH(QString, destination);
        SettingsRig s;
        s.rig.store->updateCollections([](QList<ClipCollection> &c) { c.append(ClipCollection::create(QStringLiteral("Work"))); });
        s.open(QStringLiteral("Smart rules"));
        auto *containsField = s.find<QLineEdit>(QStringLiteral("rule-contains"));
        QTest::keyClicks(containsField, contains);
        QTest::keyClicks(s.find<QLineEdit>(QStringLiteral("rule-source")), source);
        if (kind > 0) {
            auto *kinds = s.find<QComboBox>(QStringLiteral("rule-kind"));
            kinds->setCurrentIndex(kind);
            // setCurrentIndex() doesn't send activated(), which stands for a choice by the user,
            // so it is sent by hand.
            emit kinds->activated(kind);
        }
        if (collection) {
            auto *collections = s.find<QComboBox>(QStringLiteral("rule-collection"));
            collections->setCurrentIndex(1);
            emit collections->activated(1);
        }
        if (favorite)
            s.click(QStringLiteral("rule-favorite"));
        // A copy, taken before Add is pressed, because the session starts a new rule after that.
        const SmartRule pending = s.view->session().rule();
        QCOMPARE(RulesTab::summary(pending), summary);
        QCOMPARE(RulesTab::destination(pending, s.rig.store->snapshot()), destination);
        auto *add = s.find<QPushButton>(QStringLiteral("rule-add"));
        QCOMPARE(add->isEnabled(), enabled);
        // Rows that can't be added end here. The rest is about storing the rule.
        if (!enabled)
            return;
        add->click();
        QCOMPARE(s.rig.store->snapshot().rules.size(), 1);
        const SmartRule stored = s.rig.store->snapshot().rules.first();
        QCOMPARE(stored.id, pending.id);
        QCOMPARE(stored.contains, contains);
        QVERIFY(stored.enabled);
        QCOMPARE(containsField->text(), QString());
        QVERIFY(!add->isEnabled());
        // The next rule gets an id of its own. With the old one kept, two stored rules would share
        // it and deleteRule() couldn't tell them apart.
        QVERIFY(s.view->session().rule().id != pending.id);
        QCOMPARE(s.view->findChild<QLabel *>(QStringLiteral("rule-summary"))->text(), summary);
        QCOMPARE(s.view->findChild<QLabel *>(QStringLiteral("rule-destination"))->text(), destination);
    }

    void deletingARuleKeepsTheOthersInOrder()
    {
        SettingsRig s;
        QList<QUuid> ids;
        s.rig.store->updateRules([&](QList<SmartRule> &rules) {
            for (const QString &text : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
                SmartRule rule = SmartRule::create();
                rule.contains = text;
                rules.append(rule);
                ids.append(rule.id);
            }
        });
        // The three rules are written and the counter is cleared, in this order, so the writes
        // counted below come after the setup.
        s.rig.store->flush();
        s.writes->clear();
        s.open(QStringLiteral("Smart rules"));
        // Deletes by id and not by place, so the middle rule goes and "a" and "c" keep their
        // order.
        s.view->session().deleteRule(ids.at(1));
        QCOMPARE(s.rig.store->snapshot().rules.size(), 2);
        QCOMPARE(s.rig.store->snapshot().rules.at(0).id, ids.at(0));
        QCOMPARE(s.rig.store->snapshot().rules.at(1).id, ids.at(2));
        QTRY_COMPARE(s.view->findChildren<QWidget *>(QStringLiteral("rule-row")).size(), 2);
        QVERIFY(s.settledWrites(1) >= 1);
    }

    void screenshotsOfEachTab_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("Light");
        QTest::newRow("dark") << QStringLiteral("Dark");
    }
    void screenshotsOfEachTab()
    {
        QFETCH(QString, appearance);
        SettingsRig s(RuntimeRig::Library::approved, [&](Preferences &p) { p.appearance = appearance; });
        s.open();
        for (const QString &tab : SettingsSession::tabs()) {
            // tabs() gives titles and the buttons are named by identifiers, so the title is
            // converted first. Comparing the session's tab with the title shows that the two agree
            // for all the tabs.
            s.tab(ui::ToolButton::identifier(tab));
            QCOMPARE(s.view->session().tab(), tab);
            QTest::qWait(20);
            const QImage image = s.view->grab().toImage();
            // The picture is measured in device pixels, so it equals the sheet's fixed size at a
            // scale factor of 1.
            QCOMPARE(image.size(), SettingsView::kSize);
            QVERIFY(image.save(screenshotFolder() + QStringLiteral("/settings-%1-%2.png")
                                                        .arg(ui::ToolButton::identifier(tab), appearance.toLower())));
        }
    }

private:
    // Runs a coroutine to its end from ordinary code, with an event loop of its own to let its
    // asynchronous steps go on.
    template <typename T>
    static void finishTask(T task)
    {
        QEventLoop loop;
        bool done = false;
        // The captures live in the lambda object and not in the coroutine, so `runner` has to be a
        // named variable that lasts until the task is done. The task itself is moved into the
        // co_await.
        auto runner = [&]() -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
            loop.quit();
        };
        auto running = runner();
        // A task that never has to wait is finished by now, and its quit() came before the loop
        // was running and had no effect. Starting the loop then would wait forever.
        if (!done)
            loop.exec();
    }
};

ONDREL_TEST(TestSettings)
#include "TestSettings.moc"
