/*
 * Opens the clip editor on a temporary library, works its controls by object name and checks the
 * sheet, the store and the files on disk. The usual path is `insert()`, `open()`, `typeText()`,
 * `save()` and then `storedOnDisk()`, with `EditorRig` owning the sheet so that it can still be
 * inspected after it closes. `FakeConnections` takes the place of the connections hub: writing
 * answers and shares stay pending until a test releases them, which makes the states in between
 * visible. Tests that depend on time override the clock before they build the rig.
 */
#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "Screenshots.h"
#include "WritingFakes.h"
#include "connections/Integrations.h"
#include "editor/ClipEditor.h"
#include "editor/ClipEditorRules.h"
#include "editor/ClipShortcutValidation.h"
#include "editor/EditorConnections.h"
#include "hotkeys/ShortcutRecorder.h"
#include "hotkeys/ShortcutService.h"
#include "panel/PanelService.h"
#include "io/AtomicFile.h"
#include "reminders/ReminderScheduler.h"
#include "reminders/ReminderService.h"
#include "store/ChangeJournal.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/SignalWait.h"
#include "util/Uuid.h"
#include "writing/WritingPreviewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Its description is the text that the failure row of `shareLinks` expects to read in the sheet.
class ShareFailed final : public Error {
public:
    QString description() const override { return QStringLiteral("The upload was refused."); }
};

// The hub's states as a test sets them, and a share that answers when the test says so.
class FakeConnections final : public EditorConnections {
    Q_OBJECT
public:
    // Assigning these fields tells nobody. A sheet that is already open learns of a change through
    // `set()`, which emits `changed` after updating both flags.
    bool available = false;
    QString state = QStringLiteral("Writing tools need a local model server on this computer.");
    bool canShare = false;
    QString reason = QStringLiteral("Connect your Dropbox account in Settings → Connections");
    // Counts the requests to look for the writing tools again. Opening a sheet is expected to make
    // exactly one.
    int refreshes = 0;
    // The writing requests, answered when the test releases them.
    GatedBackend writer;
    // What the next share gives: a link, or a failure.
    std::optional<QUrl> link;
    QList<Clip> shared;

    bool aiAvailable() const override { return available; }
    QString aiState() const override { return state; }
    bool canShareDropbox() const override { return canShare; }
    QString dropboxUnavailableReason() const override { return reason; }
    void refreshAI() override { ++refreshes; }
    // The clip is taken by value, so the coroutine keeps its own copy while it is suspended, even
    // if the sheet that passed it is destroyed.
    QCoro::Task<QUrl> share(Clip clip) override
    {
        // Recorded before the first suspension, so a test can look at the clip as soon as the
        // click that started the share returns.
        shared.append(clip);
        SignalWait answered(this, &FakeConnections::answer);
        co_await answered;
        // `link` is read after the answer has arrived, so it counts as it stands at that moment.
        // Without one the error is thrown to whoever awaits the share.
        if (!link)
            throw ShareFailed();
        co_return *link;
    }
    QCoro::Task<QString> write(QString text, QString mode, CancellationToken token) override
    {
        // The gated backend records the text, mode and token of the call and holds the answer
        // until `release()` is called with the call's index.
        return writer.generation()(std::move(text), std::move(mode), std::move(token));
    }
    void set(bool ai, bool dropbox)
    {
        available = ai;
        canShare = dropbox;
        emit changed();
    }

signals:
    void answer();
};

// The title is passed empty, yet the `header` test expects a stored clip to show one, so it has to
// be derived from the text on the way.
Clip textClip(const QString &text, const QString &bundleID = QStringLiteral("org.example.Editor"))
{
    return Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), bundleID);
}

// The runtime on a temporary library, and the editor sheet opened as the runtime opens it.
struct EditorRig {
    // `approved` gives a library that takes writes. `unreadable` gives a store that needs
    // recovery, where a save is refused.
    explicit EditorRig(RuntimeRig::Library library = RuntimeRig::Library::approved) : rig(library) {}

    ClipStore &store() { return *rig.store; }
    const AppDeps &app() { return rig.runtime->deps(); }
    SheetRouter &sheets() { return rig.runtime->sheets(); }

    QUuid insert(Clip clip)
    {
        // The returned id is used unchecked, so this is for libraries that accept the clip. The
        // flush puts the clip on disk before a sheet opens on it.
        const auto id = store().insert(std::move(clip), false).id;
        store().flush();
        return *id;
    }
    // Opens the editor on a stored clip (by id) or on a new note, through the sheet router.
    ClipEditor &open(std::optional<QUuid> id = std::nullopt)
    {
        // The router has to be told first, because the sheet below is built from the state it then
        // holds in `editor()`. An id must belong to a stored clip.
        if (id)
            sheets().edit(*store().clip(*id));
        else
            sheets().note();
        // The new sheet replaces the one the rig held and destroys it, so references and widget
        // pointers from an earlier `open()` must not be used after this.
        editor = std::make_unique<ClipEditor>(app(), hub, *sheets().editor());
        editor->open();
        return *editor;
    }
    template <typename T>
    T *find(const char *name)
    {
        // Matches both the type and the object name, and gives null when there is no such widget.
        // Some widgets, such as the generated text, exist only at times, and tests rely on that
        // null.
        return editor->findChild<T *>(QString::fromLatin1(name));
    }
    QString typeText(const QString &text)
    {
        auto *field = find<QPlainTextEdit>("clip-text");
        // Insertion over a full selection replaces the old text and raises the field's change
        // signal, as typing would. An empty string clears the field.
        field->setFocus();
        field->selectAll();
        field->insertPlainText(text);
        return field->toPlainText();
    }
    // Save, and the write it starts.
    void save()
    {
        // The click only starts the write, so the end of `saving()` is awaited. That says nothing
        // about success: after a failed write this returns too, with the sheet still open.
        find<QPushButton>("editor-save")->click();
        QTRY_VERIFY(!editor->saving());
    }
    Clip storedOnDisk(const QUuid &id)
    {
        // The folder is read afresh after the flush, past the store's memory, so a change that was
        // never written is noticed. An unknown id gives a default `Clip`, which makes the caller's
        // comparisons fail without a crash.
        store().flush();
        for (const Clip &clip : changejournal::readFolder(store().directory()).clips)
            if (clip.id == id)
                return clip;
        return Clip();
    }

    RuntimeRig rig;
    FakeConnections hub;
    // Declared last and so destroyed first, while the runtime and the hub it refers to are still
    // alive.
    std::unique_ptr<ClipEditor> editor;
};

} // namespace

// The clip editor sheet on a real store: what it shows, what Save writes and when it closes,
// the shortcut recorder's hold on the hot keys, and the writing-tools and Dropbox controls.
class TestClipEditor : public QObject {
    Q_OBJECT

private slots:
    void header_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("header");
        QTest::newRow("a stored clip") << true << ClipEditor::kEditTitle;
        QTest::newRow("a quick note") << false << ClipEditor::kNoteTitle;
    }

    void header()
    {
        QFETCH(bool, stored);
        QFETCH(QString, header);
        EditorRig r;
        ClipEditor &editor = stored ? r.open(r.insert(textClip(QStringLiteral("words")))) : r.open();
        QCOMPARE(r.find<QLabel>("editor-header")->text(), header);
        // A note starts empty, title too.
        QCOMPARE(r.find<QLineEdit>("clip-title")->text().isEmpty(), !stored);
        QCOMPARE(editor.width(), ClipEditor::kWidth);
        // Asking again on every open keeps a sheet from showing an old answer, and asking once
        // avoids needless requests.
        QCOMPARE(r.hub.refreshes, 1);
    }

    // The kinds in their order, any kind for any clip; the collections after "None", in stored
    // order. The choices reach the library with Save.
    void pickers()
    {
        EditorRig r;
        const QUuid id = r.insert(textClip(QStringLiteral("file me")));
        r.open(id);
        auto *collections = r.find<QComboBox>("clip-collection");
        QCOMPARE(collections->count(), 1);
        QCOMPARE(collections->itemText(0), QStringLiteral("None"));
        // The first sheet is closed before the collections are added, so the second `open()` shows
        // the picker as built from the changed store.
        r.editor->reject();

        r.store().addCollection(QStringLiteral("Work"));
        r.store().addCollection(QStringLiteral("Home"));
        r.open(id);
        collections = r.find<QComboBox>("clip-collection");
        QStringList names;
        for (int i = 0; i < collections->count(); ++i)
            names.append(collections->itemText(i));
        QCOMPARE(names, (QStringList{QStringLiteral("None"), QStringLiteral("Work"), QStringLiteral("Home")}));
        auto *kinds = r.find<QComboBox>("clip-kind");
        QStringList labels;
        for (int i = 0; i < kinds->count(); ++i)
            labels.append(kinds->itemText(i));
        QCOMPARE(labels, (QStringList{"Text", "Link", "Image", "Code", "Color", "File", "SVG", "Video", "Combined"}));

        // Setting the index from code does not raise `activated`, which Qt keeps for a choice by
        // the user. It is emitted by hand here and for the collections.
        kinds->setCurrentIndex(labels.indexOf(QStringLiteral("Image")));
        emit kinds->activated(kinds->currentIndex());
        // "None" takes index 0, so index 2 is "Home", which is number 1 in the store's own list.
        collections->setCurrentIndex(2);
        emit collections->activated(2);
        r.find<QCheckBox>("clip-pin")->setChecked(true);
        r.save();
        const Clip saved = r.storedOnDisk(id);
        // The clip holds text and no attachment, yet is saved as an image: the kind is a free
        // choice and is not checked against the content.
        QCOMPARE(saved.kind, ClipKind::image);
        QCOMPARE(saved.collectionID, std::optional<QUuid>(r.store().snapshot().collections.at(1).id));
        QVERIFY(saved.pinned);
    }

    // Save needs text that is not only white space, or an attachment.
    void saveNeedsContent()
    {
        EditorRig r;
        ClipEditor &note = r.open();
        auto *save = r.find<QPushButton>("editor-save");
        QVERIFY(!save->isEnabled());
        // A space, a line feed and a tab: the field is not empty, but it holds nothing beyond
        // white space.
        r.typeText(QStringLiteral(" \n\t"));
        QVERIFY(!save->isEnabled());
        r.typeText(QStringLiteral(" a"));
        QVERIFY(save->isEnabled());
        note.reject();

        Clip image = Clip::create(ClipKind::image, QString(), QString(), QStringLiteral("Files"), QString());
        // The clip has no text at all, so the attachment path alone has to enable Save.
        image.assetPaths = {QStringLiteral("Assets/5C3E4C59-4E2B-4E4D-8B33-9D2C8E0B6C11/a.png")};
        r.open(r.insert(image));
        QVERIFY(r.find<QPushButton>("editor-save")->isEnabled());
    }

    // A note typed and saved lands in the library with its title taken from the text; Cancel
    // writes nothing.
    void noteIsSavedOnlyBySave()
    {
        EditorRig r;
        ClipEditor &cancelled = r.open();
        r.typeText(QStringLiteral("never kept"));
        // Escape goes to the sheet itself and must close it as Cancel does, without storing the
        // typed text.
        QTest::keyClick(&cancelled, Qt::Key_Escape);
        QVERIFY(!cancelled.isVisible());
        QVERIFY(r.store().clips().isEmpty());

        ClipEditor &note = r.open();
        // A note has its id before it is stored, so the saved clip can be looked up by it
        // afterwards.
        const QUuid id = note.clip().id;
        r.typeText(QStringLiteral("first line of the note"));
        r.save();
        QVERIFY(!note.isVisible());
        // Closing has to clear the router's state too. Otherwise the router would still report an
        // open editor.
        QVERIFY(!r.sheets().editor());
        const Clip saved = r.storedOnDisk(id);
        QCOMPARE(saved.text, QStringLiteral("first line of the note"));
        QCOMPARE(saved.title, QStringLiteral("first line of the note"));
        QCOMPARE(saved.source, QStringLiteral("Ondrel"));
    }

    // The picker starts an hour after the sheet was made and reaches back no further than now;
    // a clip with a reminder shows it with the switch on.
    void remindMe()
    {
        // A fixed time makes the expected dates exact. With a running clock, "an hour from now"
        // would drift between opening the sheet and checking it.
        Clock::Override clock(Date::fromUnix(1'900'000'000));
        EditorRig r;
        ClipEditor &note = r.open();
        auto *remind = r.find<QCheckBox>("remind-me");
        auto *date = r.find<QDateTimeEdit>("reminder-date");
        QVERIFY(!remind->isChecked());
        // `isHidden()` asks whether the field itself was hidden, whatever its parents do, so the
        // check speaks of the switch and not of the window.
        QVERIFY(date->isHidden());
        QVERIFY(note.reminderDate() == Clock::now().addingSeconds(3600));
        QCOMPARE(date->minimumDateTime().toMSecsSinceEpoch(), Clock::now().toMSecsSinceEpoch());
        remind->setChecked(true);
        QVERIFY(!date->isHidden());
        r.typeText(QStringLiteral("call back"));
        r.save();
        const Clip saved = *r.store().clip(note.clip().id);
        // Equal to the second: the reminder is the clock's time plus 3600 seconds, not rounded to
        // a whole minute.
        QVERIFY(saved.reminder == std::optional<Date>(Clock::now().addingSeconds(3600)));

        Clip dated = textClip(QStringLiteral("dated"));
        // A day ahead of the fixed clock, so the reminder is not yet due when the sheet opens on
        // it.
        dated.reminder = Clock::now().addingSeconds(86'400);
        ClipEditor &reopened = r.open(r.insert(dated));
        QVERIFY(r.find<QCheckBox>("remind-me")->isChecked());
        QVERIFY(reopened.reminderDate() == *dated.reminder);
        // Off again: Save clears it.
        r.find<QCheckBox>("remind-me")->setChecked(false);
        r.save();
        QVERIFY(!r.store().clip(dated.id)->reminder);
    }

    // The reminder takes a typed date and time as any date-time field does: a click selects the
    // section under it and the arrows move between sections; the digits replace the section and
    // move on to the next once it is full.
    void reminderTakesTypedDigits_data()
    {
        // `clickedAt` is the text to the left of the click, so it decides the section that is hit:
        // "2030-03-17 1" ends inside the hour 18. `keys` holds steps split by spaces, where ">"
        // and "<" are arrow keys and the rest is typed.
        QTest::addColumn<QString>("clickedAt");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        // The field opens at "2030-03-17 18:46".
        QTest::newRow("a click on the hour") << QStringLiteral("2030-03-17 1") << QStringLiteral("2130")
                                             << QStringLiteral("2030-03-17 21:30");
        // Two steps right lead from the year over the month to the day. "200915" then fills three
        // sections in turn: day 20, hour 09, minute 15.
        QTest::newRow("arrows from the year to the day") << QStringLiteral("20") << QStringLiteral("> > 200915")
                                                         << QStringLiteral("2030-03-20 09:15");
        // Three steps left lead from the minutes over the hour and the day to the month. "11"
        // changes that section and leaves the others as they were.
        QTest::newRow("back from the minutes to the month") << QStringLiteral("2030-03-17 18:4")
                                                            << QStringLiteral("< < < 11") << QStringLiteral("2030-11-17 18:46");
    }
    void reminderTakesTypedDigits()
    {
        QFETCH(QString, clickedAt);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        // This is 2030-03-17 17:46:40 UTC. The picker starts an hour later, at 18:46:40, so the
        // expected texts suppose that local time is UTC.
        Clock::Override clock(Date::fromUnix(1'900'000'000));
        EditorRig r;
        ClipEditor &note = r.open();
        r.find<QCheckBox>("remind-me")->setChecked(true);
        auto *date = r.find<QDateTimeEdit>("reminder-date");
        QVERIFY(QTest::qWaitForWindowExposed(date));
        QCOMPARE(date->text(), QStringLiteral("2030-03-17 18:46"));
        auto *line = date->findChild<QLineEdit *>();
        // The width of the text before the target plus the left margin gives the edge of the next
        // character. Four more pixels put the click inside it, whatever the font.
        const int x = line->fontMetrics().horizontalAdvance(clickedAt) + line->textMargins().left() + 4;
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(x, line->height() / 2));
        QCoreApplication::processEvents();
        for (const QString &step : keys.split(u' ')) {
            if (step == u">")
                QTest::keyClick(date, Qt::Key_Right);
            else if (step == u"<")
                QTest::keyClick(date, Qt::Key_Left);
            else
                QTest::keyClicks(date, step);
        }
        QCOMPARE(date->text(), shown);
        // The field's text alone is not enough: the editor's own reminder date, which Save uses,
        // must have followed the typing.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(note.reminderDate().toMSecsSinceEpoch()).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 shown);
    }

    // What happened to the stored clip while the sheet was open survives Save, and a reminder
    // that fired meanwhile is not set again.
    void saveKeepsWhatChangedMeanwhile()
    {
        Clock::Override clock(Date::fromUnix(1'900'000'000));
        EditorRig r;
        Clip clip = textClip(QStringLiteral("ring"));
        // Due in 60 seconds, so that advancing the clock by 120 below makes it fire while the
        // sheet is open.
        clip.reminder = Clock::now().addingSeconds(60);
        const QUuid id = r.insert(clip);
        ClipEditor &editor = r.open(id);
        QVERIFY(r.find<QCheckBox>("remind-me")->isChecked());

        // Changes the stored clip behind the sheet's back. The sheet still holds the clip as it
        // was opened, so writing that back whole would reset the use count to 0.
        r.store().used(id);
        clock.advance(120);
        // Called directly, so the test need not wait for a timer. The store drops the reminder
        // while the sheet's switch may still be on from before.
        r.rig.runtime->reminders().checkDue();
        QVERIFY(!r.store().clip(id)->reminder);

        // "Renamed" alone is expected below, so these keys have to replace the title the field
        // opened with. The edit also gives Save something to write.
        QTest::keyClicks(r.find<QLineEdit>("clip-title"), QStringLiteral("Renamed"));
        r.save();
        QVERIFY(!editor.isVisible());
        const Clip saved = r.storedOnDisk(id);
        QCOMPARE(saved.title, QStringLiteral("Renamed"));
        QCOMPARE(saved.useCount, 1);
        // Checked on disk and, in the next line, in memory: the fired reminder must not come back
        // in either place.
        QVERIFY(!saved.reminder);
        QVERIFY(!r.store().clip(id)->reminder);
    }

    // A save that cannot be written keeps the sheet open with its text and the reason, and sets
    // no reminder.
    void needsRecoveryKeepsTheSheet()
    {
        // Only a new note can be opened here, because `insert()` relies on a library that takes
        // writes.
        EditorRig r(RuntimeRig::Library::unreadable);
        QVERIFY(r.store().needsRecovery());
        ClipEditor &note = r.open();
        r.typeText(QStringLiteral("keep me"));
        r.find<QCheckBox>("remind-me")->setChecked(true);
        r.save();
        QVERIFY(note.isVisible());
        QCOMPARE(note.message(), SheetRouter::kRecoverFirst);
        QVERIFY(r.find<QLabel>("editor-message")->isVisible());
        QCOMPARE(r.find<QPlainTextEdit>("clip-text")->toPlainText(), QStringLiteral("keep me"));
        QVERIFY(r.find<QCheckBox>("remind-me")->isChecked());
        QVERIFY(r.store().clips().isEmpty());
        // The switch was on at Save, but a reminder for a note that was not stored would point at
        // no clip.
        QVERIFY(r.rig.runtime->reminders().reminderScheduler().desired().isEmpty());
        QVERIFY(r.store().toast().isEmpty());
        QVERIFY(r.sheets().editor());
        // Save has to be available again, so that the user can retry with the text still in place.
        QVERIFY(r.find<QPushButton>("editor-save")->isEnabled());
    }

    void failingWriteKeepsTheSheet()
    {
        EditorRig r;
        const QUuid id = r.insert(textClip(QStringLiteral("before")));
        ClipEditor &editor = r.open(id);
        r.typeText(QStringLiteral("after"));
        {
            // The disk is full.
            AtomicFile::WriteOverride full([](int, const char *, qint64) -> qint64 {
                // Follows the convention of POSIX `write`: -1 for failure, with the cause in
                // `errno`.
                errno = ENOSPC;
                return -1;
            });
            // `save()` waits for the write to finish, so the failure falls within this block. When
            // the block ends the override goes away and writing works again.
            r.save();
        }
        QVERIFY(editor.isVisible());
        // Only the start is compared, since the reason that follows it comes from the failure
        // itself.
        QVERIFY(editor.message().startsWith(ClipStore::kSaveFailedPrefix));
        QCOMPARE(r.find<QPlainTextEdit>("clip-text")->toPlainText(), QStringLiteral("after"));
        QVERIFY(r.sheets().editor());

        // With room again the same Save writes it and closes.
        r.store().clearError();
        r.save();
        QVERIFY(!editor.isVisible());
        QCOMPARE(r.storedOnDisk(id).text, QStringLiteral("after"));
    }

    void refusedEditsKeepTheSheet_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("message");
        // The two rows fail for different reasons: this trigger breaks the pattern by itself,
        // while the next is well formed but already belongs to another clip.
        QTest::newRow("trigger with a line feed") << QStringLiteral(";abc\n") << ClipEditorRules::kTriggerPattern;
        QTest::newRow("another clip's trigger") << QStringLiteral(";taken") << ClipEditorRules::kTriggerInUse;
    }

    void refusedEditsKeepTheSheet()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, message);
        EditorRig r;
        Clip other = textClip(QStringLiteral("other"));
        other.trigger = QStringLiteral(";taken");
        r.insert(other);
        const QUuid id = r.insert(textClip(QStringLiteral("mine")));
        ClipEditor &editor = r.open(id);
        auto *field = r.find<QLineEdit>("inline-trigger");
        field->setText(trigger);
        // `setText()` does not raise `textEdited`, which Qt keeps for edits by the user. Emitting
        // it by hand also hands over the trigger exactly as given, line feed included.
        emit field->textEdited(trigger);
        // The button is clicked without `save()`, because the refusal is expected at once, before
        // any write has started.
        r.find<QPushButton>("editor-save")->click();
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.message(), message);
        QVERIFY(r.store().clip(id)->trigger.isEmpty());
        // The form grows with the message line: nothing below it is pushed out of sight.
        auto *form = r.find<QScrollArea>("editor-form");
        // Polled, since the layout may settle only after the message has appeared. A form as high
        // as its content needs no scroll bar.
        QTRY_COMPARE(form->height(), form->widget()->sizeHint().height());
        QVERIFY(!form->verticalScrollBar()->isVisible());
    }

    // The recorder lets go of the hot keys while it shows, however it goes.
    void recorderHoldsTheHotKeys_data()
    {
        // The branches below compare with these words. An ending without a branch of its own falls
        // into the last one and destroys the sheet.
        QTest::addColumn<QString>("ending");
        QTest::newRow("a combination recorded") << QStringLiteral("record");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("its Cancel button") << QStringLiteral("cancel");
        QTest::newRow("the sheet closed") << QStringLiteral("close");
        QTest::newRow("the sheet destroyed") << QStringLiteral("destroy");
    }

    void recorderHoldsTheHotKeys()
    {
        QFETCH(QString, ending);
        EditorRig r;
        ShortcutService &shortcuts = r.rig.runtime->shortcuts();
        // Registers the hot keys first and checks that there are some. Without that, the empty
        // registration seen during recording would prove nothing.
        shortcuts.applyShortcuts();
        QVERIFY(!r.rig.services->registrations.last().isEmpty());
        Clip clip = textClip(QStringLiteral("with a shortcut"));
        // Key 3 with modifiers 0x1100 is the combination that the button spells "Ctrl+Super+F"
        // below.
        clip.customShortcut = Shortcut(uuidText(clip.id), 3, 0x1100, true);
        ClipEditor &editor = r.open(r.insert(clip));
        auto *button = r.find<QPushButton>("clip-shortcut");
        QCOMPARE(button->text(), QStringLiteral("Ctrl+Super+F"));
        button->click();
        QVERIFY(editor.recordingShortcut());
        // The service counts the recordings under way. The count has to be back at 0 at the end,
        // or the hot keys would stay released.
        QCOMPARE(shortcuts.shortcutRecordingDepth(), 1);
        QVERIFY(r.rig.services->registrations.last().isEmpty());
        QTRY_VERIFY(editor.recorder()->hasFocus());

        if (ending == QLatin1String("record")) {
            // Sent straight to the recorder and handled before the call returns, so the button can
            // be checked in the next line. The sheet has not been saved at that point.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
            QApplication::sendEvent(editor.recorder(), &press);
            QCOMPARE(button->text(), QStringLiteral("Ctrl+Alt+K"));
        } else if (ending == QLatin1String("escape")) {
            // Escape must end the recording even with a modifier held. It closes the recorder and
            // not the sheet, and the old shortcut stays.
            QTest::keyClick(editor.recorder(), Qt::Key_Escape, Qt::MetaModifier);
            QVERIFY(editor.isVisible());
            QCOMPARE(button->text(), QStringLiteral("Ctrl+Super+F"));
        } else if (ending == QLatin1String("cancel")) {
            r.find<QPushButton>("shortcut-cancel")->click();
        } else if (ending == QLatin1String("close")) {
            r.find<QPushButton>("editor-cancel")->click();
            QVERIFY(!editor.isVisible());
        } else {
            // Destroys the sheet in the middle of a recording. From here on the reference `editor`
            // is dangling, which is why the last check first asks whether `r.editor` still holds a
            // sheet.
            r.editor.reset();
        }
        QCOMPARE(shortcuts.shortcutRecordingDepth(), 0);
        QVERIFY(!r.rig.services->registrations.last().isEmpty());
        if (r.editor)
            QVERIFY(!editor.recordingShortcut());
    }

    // Over the quick panel the sheet is the same editor; closing the panel mid-recording gives
    // the hot keys back.
    void panelEditorClosesWithThePanel()
    {
        EditorRig r;
        const QUuid id = r.insert(textClip(QStringLiteral("from the panel")));
        r.rig.runtime->panel().showPanel(false);
        QVERIFY(r.rig.runtime->panel().panelShowing());
        r.sheets().edit(*r.store().clip(id));
        // The router keeps the panel's editor apart from the library window's, so exactly one of
        // the two is set.
        QVERIFY(r.sheets().panelEditor());
        QVERIFY(!r.sheets().editor());
        // The rig does not build this sheet, the application does, so it is sought among the
        // visible top-level windows. The pointer turns null by itself once the sheet is deleted.
        QPointer<ClipEditor> editor;
        QTRY_VERIFY((editor = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *sheet = qobject_cast<ClipEditor *>(widget); sheet && sheet->isVisible())
                    return sheet;
            return static_cast<ClipEditor *>(nullptr);
        }()));
        QCOMPARE(editor->headerTitle(), ClipEditor::kEditTitle);
        editor->setRecordingShortcut(true);
        QCOMPARE(r.rig.runtime->shortcuts().shortcutRecordingDepth(), 1);
        r.rig.runtime->panel().closePanel();
        // Required as soon as the panel has closed. The sheet object itself may go a little later,
        // so the end of the test polls for it.
        QCOMPARE(r.rig.runtime->shortcuts().shortcutRecordingDepth(), 0);
        QVERIFY(!r.sheets().panelEditor());
        QTRY_VERIFY(!editor);
    }

    // A refused combination keeps the recorder with the reason; the new shortcut and "Remove"
    // reach the library only with Save.
    void recordedShortcutIsSavedWithTheClip()
    {
        EditorRig r;
        const QUuid id = r.insert(textClip(QStringLiteral("paste me")));
        ClipEditor &editor = r.open(id);
        QCOMPARE(r.find<QPushButton>("clip-shortcut")->text(), QStringLiteral("Set shortcut\u2026"));
        QVERIFY(r.find<QPushButton>("clip-shortcut-remove")->isHidden());
        editor.setRecordingShortcut(true);
        // `record()` is called directly, past the key events. This first combination is refused
        // because the system uses it, and the recorder stays open for another try.
        editor.record(12, 0x100);
        QCOMPARE(editor.message(), ClipShortcutValidation::kUsedBySystem);
        QVERIFY(editor.recordingShortcut());
        // Ctrl+Super+V is the quick panel's.
        editor.record(9, 0x1100);
        QCOMPARE(editor.message(), ClipShortcutValidation::kUsedByCommand);
        // The same key with other modifiers is free. Accepting it has to clear the earlier refusal
        // and close the recorder, but the store must not change before Save.
        editor.record(9, 0x1900);
        QVERIFY(editor.message().isEmpty());
        QVERIFY(!editor.recordingShortcut());
        QVERIFY(!r.store().clip(id)->customShortcut);
        r.save();
        const Clip saved = r.storedOnDisk(id);
        QVERIFY(saved.customShortcut);
        // The shortcut carries the clip's id as text, which ties the registered key to the clip it
        // belongs to.
        QCOMPARE(saved.customShortcut->id, uuidText(id));
        QCOMPARE(saved.customShortcut->key, 9u);
        QCOMPARE(saved.customShortcut->modifiers, 0x1900u);

        ClipEditor &again = r.open(id);
        r.find<QPushButton>("clip-shortcut-remove")->click();
        QCOMPARE(r.find<QPushButton>("clip-shortcut")->text(), QStringLiteral("Set shortcut\u2026"));
        // "Remove" has changed the sheet's draft and its button, while the stored clip keeps the
        // shortcut until Save.
        QVERIFY(r.store().clip(id)->customShortcut);
        r.save();
        QVERIFY(!again.isVisible());
        QVERIFY(!r.storedOnDisk(id).customShortcut);
    }

    void writingToolsFollowTheHub_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("help");
        const QString unavailable = QStringLiteral("Writing tools need a local model server on this computer.");
        const QString ready = QStringLiteral("Edit this text on your computer");
        QTest::newRow("no model server") << false << QStringLiteral("words") << false << unavailable;
        QTest::newRow("available") << true << QStringLiteral("words") << true << ready;
        // With no text there is nothing to work on, but the tools themselves are ready, so the
        // help stays the same as for an enabled menu.
        QTest::newRow("empty text") << true << QString() << false << ready;
        // One space counts as text here, unlike for Save, which asks for more than white space.
        QTest::newRow("a single space") << true << QStringLiteral(" ") << true << ready;
    }

    void writingToolsFollowTheHub()
    {
        QFETCH(bool, available);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, help);
        EditorRig r;
        r.open();
        r.typeText(text);
        // Set after typing, so the controls have to react to the hub's `changed` signal with the
        // text already in place.
        r.hub.set(available, false);
        auto *menu = r.find<QToolButton>("writing-tools");
        QCOMPARE(menu->isEnabled(), enabled);
        QCOMPARE(menu->toolTip(), help);
        QCOMPARE(r.find<QLabel>("writing-availability")->isVisible(), !available);
        QStringList items;
        // Separators become "-", so the comparison covers the grouping of the menu as well as the
        // order of its entries.
        for (QAction *action : menu->menu()->actions())
            items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(items, (QStringList{QStringLiteral("Rewrite"), QStringLiteral("Summary"), QStringLiteral("-"),
                                     QStringLiteral("Friendly"), QStringLiteral("Professional"), QStringLiteral("Concise")}));
    }

    // A writing run: busy while it runs (Save, the menu and the Dropbox control disabled,
    // "Cancel writing" shown), then the answer above the draft; apply puts it into the text,
    // revert puts the earlier text back, and an edit after the apply keeps the edit.
    void writingRunAppliesAndReverts()
    {
        EditorRig r;
        // Set before the sheet opens, so it starts with a Dropbox connection. Without one, the
        // button would lead to the settings instead.
        r.hub.canShare = true;
        ClipEditor &editor = r.open(r.insert(textClip(QStringLiteral("teh draft"))));
        r.hub.set(true, true);
        auto *save = r.find<QPushButton>("editor-save");
        auto *cancel = r.find<QPushButton>("writing-cancel");
        auto *menu = r.find<QToolButton>("writing-tools");
        auto *dropbox = r.find<QPushButton>("dropbox-share");
        auto *status = r.find<QLabel>("writing-status");
        QVERIFY(save->isEnabled() && menu->isEnabled() && !cancel->isVisible());

        editor.writing(QStringLiteral("Rewrite"));
        // The request has to be made within the call above, with the text as the sheet holds it at
        // that moment.
        QCOMPARE(r.hub.writer.calls.size(), 1);
        QCOMPARE(r.hub.writer.calls.first().text, QStringLiteral("teh draft"));
        QCOMPARE(r.hub.writer.calls.first().mode, QStringLiteral("Rewrite"));
        QVERIFY(editor.writingController().busy());
        QVERIFY(!save->isEnabled());
        QVERIFY(!menu->isEnabled());
        QVERIFY(!dropbox->isEnabled());
        QVERIFY(cancel->isVisible());
        QVERIFY(r.find<QWidget>("editor-progress")->isVisible());
        // A second choice while one runs starts nothing.
        editor.writing(QStringLiteral("Summary"));
        QCOMPARE(r.hub.writer.calls.size(), 1);

        // The index is the position among the recorded calls, so 0 answers "Rewrite". The state is
        // polled afterwards because the answer may take a turn of the event loop to reach the
        // sheet.
        r.hub.writer.release(0, QStringLiteral("The draft, rewritten."));
        QTRY_VERIFY(!editor.writingController().busy());
        QVERIFY(save->isEnabled() && !cancel->isVisible());
        QTRY_VERIFY(r.find<QLabel>("writing-generated-text"));
        QCOMPARE(r.find<QLabel>("writing-generated-text")->text(), QStringLiteral("The draft, rewritten."));
        QVERIFY(r.find<QLabel>("writing-draft-caption")->isVisible());
        // The draft itself is untouched until the answer is applied.
        QCOMPARE(editor.clip().text, QStringLiteral("teh draft"));

        // Applying changes the field and the draft together, so both are compared. They must not
        // drift apart, because Save writes the draft.
        r.find<QPushButton>("writing-apply")->click();
        QCOMPARE(r.find<QPlainTextEdit>("clip-text")->toPlainText(), QStringLiteral("The draft, rewritten."));
        QCOMPARE(editor.clip().text, QStringLiteral("The draft, rewritten."));
        QCOMPARE(status->text(), WritingPreviewController::kApplied);
        auto *revert = r.find<QPushButton>("writing-revert");
        QVERIFY(revert->isVisible());
        // The preview may be removed a little later than the text is applied, so its absence is
        // polled.
        QTRY_VERIFY(!r.find<QLabel>("writing-generated-text"));

        revert->click();
        QCOMPARE(editor.clip().text, QStringLiteral("teh draft"));
        QCOMPARE(status->text(), WritingPreviewController::kReverted);
        QVERIFY(!revert->isVisible());

        // Applied again, then edited: the edit stays and revert is gone.
        editor.writing(QStringLiteral("Concise"));
        // Index 1, because the refused "Summary" never reached the hub: "Concise" is its second
        // call.
        r.hub.writer.release(1, QStringLiteral("Draft."));
        QTRY_VERIFY(r.find<QPushButton>("writing-apply"));
        r.find<QPushButton>("writing-apply")->click();
        QCOMPARE(editor.clip().text, QStringLiteral("Draft."));
        // After this edit a revert would throw away the user's own words, so the offer has to go.
        r.typeText(QStringLiteral("Draft, mine."));
        QCOMPARE(status->text(), WritingPreviewController::kDraftEdited);
        QVERIFY(!revert->isVisible());
        QCOMPARE(editor.clip().text, QStringLiteral("Draft, mine."));

        // Save stores the text as the draft holds it.
        const QUuid id = editor.clip().id;
        r.save();
        QCOMPARE(r.storedOnDisk(id).text, QStringLiteral("Draft, mine."));
    }

    // "Cancel writing" and closing the sheet both stop the request; the text stays.
    void writingStopsWithCancelAndClose_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("Cancel writing") << false;
        QTest::newRow("closing the sheet") << true;
    }
    void writingStopsWithCancelAndClose()
    {
        QFETCH(bool, close);
        EditorRig r;
        ClipEditor &editor = r.open(r.insert(textClip(QStringLiteral("keep this"))));
        r.hub.set(true, false);
        editor.writing(QStringLiteral("Friendly"));
        QCOMPARE(r.hub.writer.calls.size(), 1);
        if (close)
            r.find<QPushButton>("editor-cancel")->click();
        else
            r.find<QPushButton>("writing-cancel")->click();
        // The token given to the writer is the same one that the sheet cancels, so the request can
        // stop at its source.
        QVERIFY(r.hub.writer.calls.first().token.isCancelled());
        QVERIFY(!editor.writingController().busy());
        // Valid in both rows: a closed sheet is still owned by the rig and keeps its draft.
        QCOMPARE(editor.clip().text, QStringLiteral("keep this"));
        if (close) {
            QVERIFY(!editor.isVisible());
        } else {
            QCOMPARE(r.find<QLabel>("writing-status")->text(), QStringLiteral("Writing cancelled. Your text is unchanged."));
            QVERIFY(!r.find<QPushButton>("writing-cancel")->isVisible());
            QVERIFY(r.find<QPushButton>("editor-save")->isEnabled());
        }
        // Nothing arrives later: the run is over.
        r.hub.writer.release(0, QStringLiteral("too late"));
        // Gives the late answer a chance to arrive. Without this turn of the event loop the check
        // below would pass even if the answer were still on its way.
        QCoreApplication::processEvents();
        QVERIFY(!r.find<QLabel>("writing-generated-text"));
    }

    // Without a Dropbox connection the control leads to the settings where it is made.
    void dropboxSetupOpensConnections()
    {
        EditorRig r;
        r.open(r.insert(textClip(QStringLiteral("share me"))));
        auto *dropbox = r.find<QPushButton>("dropbox-share");
        QCOMPARE(dropbox->text(), QStringLiteral("Dropbox setup\u2026"));
        QCOMPARE(dropbox->toolTip(), r.hub.reason);
        dropbox->click();
        QVERIFY(r.sheets().settings());
        QCOMPARE(r.sheets().settingsTab(), QStringLiteral("Connections"));
        // The click has to lead to the settings alone: without a connection, asking whether to
        // upload would make no sense.
        QVERIFY(!r.editor->shareConfirmation());

        // A build without the settings window offers no way there.
        r.sheets().setWindowAvailable(SheetRouter::Window::settings, false);
        // The router's change must reach the open sheet, since a button that leads nowhere should
        // not look usable.
        QVERIFY(!dropbox->isEnabled());

        // The settings window is still unavailable here. With a connection the button shares
        // instead, so it no longer depends on that window.
        r.hub.set(false, true);
        QCOMPARE(dropbox->text(), QStringLiteral("Share through Dropbox\u2026"));
        QVERIFY(dropbox->isEnabled());
    }

    // The hub as the application makes it: a build without a Dropbox key, no model server asked.
    void realHubStates()
    {
        EditorRig r;
        HubConnections hub(r.app().integrations);
        // Built directly on a clip, without the router, and declared after the hub so that it is
        // destroyed before it.
        ClipEditor editor(r.app(), hub, textClip(QStringLiteral("words")));
        QCOMPARE(editor.findChild<QPushButton *>(QStringLiteral("dropbox-share"))->toolTip(),
                 QStringLiteral("Dropbox sharing isn’t configured for this build. Open Settings → Connections."));
        // The writing tools follow the hub's answer from the local model server's address.
        const Integrations &integrations = r.app().integrations;
        // The answer depends on the computer the test runs on. The test waits until it is there
        // and compares the sheet with it, whichever way it fell.
        QTRY_VERIFY(integrations.aiState() != QLatin1String("Checking availability"));
        QCOMPARE(editor.findChild<QToolButton *>(QStringLiteral("writing-tools"))->isEnabled(), integrations.aiAvailable());
        QCOMPARE(editor.findChild<QLabel *>(QStringLiteral("writing-availability"))->text(), integrations.aiState());
    }

    // The share takes the clip as edited, unsaved; only an https Dropbox link goes to the
    // browser, any other is only shown.
    void shareLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("message");
        const QString shared = ClipEditor::kShared;
        // An opened link leaves only the plain message. Links that are not opened are added to the
        // message, so the user can still read them.
        QTest::newRow("https on Dropbox") << QStringLiteral("https://www.dropbox.com/s/abc/note.txt?dl=0") << true << shared;
        QTest::newRow("http on Dropbox") << QStringLiteral("http://www.dropbox.com/s/abc/note.txt") << false
                                         << shared + QStringLiteral(": http://www.dropbox.com/s/abc/note.txt");
        // The host begins with "dropbox.com" but belongs to example.net, so a check of how the
        // host starts would wrongly let it through.
        QTest::newRow("another host") << QStringLiteral("https://dropbox.com.example.net/s/abc") << false
                                      << shared + QStringLiteral(": https://dropbox.com.example.net/s/abc");
        QTest::newRow("a failure") << QString() << false << QStringLiteral("The upload was refused.");
    }

    void shareLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QFETCH(QString, message);
        EditorRig r;
        r.hub.set(false, true);
        // The failure row has an empty link. The hub's `link` then stays unset, and the share
        // throws.
        if (!link.isEmpty())
            r.hub.link = QUrl(link);
        ClipEditor &editor = r.open(r.insert(textClip(QStringLiteral("saved text"))));
        QList<QUrl> browser;
        // Collects the addresses in a list, so no browser is started during the test.
        editor.setLinkOpener([&browser](const QUrl &url) { browser.append(url); });
        r.typeText(QStringLiteral("unsaved text"));
        r.find<QPushButton>("dropbox-share")->click();
        // The question does not block: the click returns while it is open, which lets the test get
        // hold of it and press its button.
        QMessageBox *confirm = editor.shareConfirmation();
        QVERIFY(confirm);
        QCOMPARE(confirm->text(), ClipEditor::kShareQuestion);
        QPushButton *upload = nullptr;
        for (QAbstractButton *button : confirm->buttons())
            if (button->text() == QLatin1String("Upload and create link"))
                upload = qobject_cast<QPushButton *>(button);
        QVERIFY(upload);
        upload->click();
        QCOMPARE(r.hub.shared.size(), 1);
        // The hub must receive the text as typed, although the store still holds "saved text".
        QCOMPARE(r.hub.shared.first().text, QStringLiteral("unsaved text"));
        auto *dropbox = r.find<QPushButton>("dropbox-share");
        // Disabled until the answer comes, so a second upload cannot be started alongside the
        // first.
        QVERIFY(!dropbox->isEnabled());
        QVERIFY(r.find<QToolButton>("writing-tools") && !r.find<QToolButton>("writing-tools")->isEnabled());
        // Save stays available while the upload runs.
        QVERIFY(r.find<QPushButton>("editor-save")->isEnabled());
        emit r.hub.answer();
        QTRY_VERIFY(dropbox->isEnabled());
        QCOMPARE(editor.message(), message);
        // Compares the whole list, so a link opened twice would fail as well as one opened
        // wrongly.
        QCOMPARE(browser, opened ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
    }

    // The share runs on when the sheet is gone and still opens its link.
    void shareOutlivesTheSheet()
    {
        EditorRig r;
        r.hub.set(false, true);
        r.hub.link = QUrl(QStringLiteral("https://www.dropbox.com/s/abc/x"));
        ClipEditor &editor = r.open(r.insert(textClip(QStringLiteral("x"))));
        // Shared with the opener, which may be called after the sheet it was given to has gone.
        // The opener's copy keeps the list alive.
        auto browser = std::make_shared<QList<QUrl>>();
        editor.setLinkOpener([browser](const QUrl &url) { browser->append(url); });
        // Starts the share directly, without the question. The next lines destroy the sheet while
        // the share is waiting and only then answer it.
        editor.share();
        r.editor.reset();
        emit r.hub.answer();
        QTRY_COMPARE(browser->size(), 1);
    }

    // The sheet in both schemes, for a text clip, a code clip and a quick note.
    void screenshots_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("appearance");
        // Two appearances with three kinds give six rows, named like "text Light".
        for (const char *appearance : {"Light", "Dark"})
            for (const char *kind : {"text", "code", "note"})
                QTest::addRow("%s %s", kind, appearance) << QString::fromLatin1(kind) << QString::fromLatin1(appearance);
    }

    void screenshots()
    {
        QFETCH(QString, kind);
        QFETCH(QString, appearance);
        EditorRig r;
        // Set before the sheet opens, so that it is built in the scheme it is to be shown in.
        r.store().updatePreferences([&](Preferences &p) { p.appearance = appearance; });
        r.store().addCollection(QStringLiteral("Work"));
        // Stays empty for the kind "note", and `open()` then starts a new note.
        std::optional<QUuid> id;
        if (kind == QLatin1String("text")) {
            Clip clip = textClip(QStringLiteral("Meet at the north entrance at 9:30.\nBring the badge."));
            clip.title = QStringLiteral("Meeting place");
            clip.trigger = QStringLiteral(";meet");
            clip.customShortcut = Shortcut(uuidText(clip.id), 46, 0x1100, true);
            id = r.insert(clip);
        } else if (kind == QLatin1String("code")) {
            Clip clip = Clip::create(ClipKind::code, QStringLiteral("Retry loop"),
                                     QStringLiteral("for attempt in range(3):\n    if send():\n        break\n    sleep(2 ** attempt)"),
                                     QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
            clip.favorite = true;
            id = r.insert(clip);
        }
        ClipEditor &editor = r.open(id);
        // Waits for the sheet to be on screen, so that the picture shows it laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QImage shot = editor.grab().toImage();
        QVERIFY(!shot.isNull());
        // Kind and scheme are part of the name, as in "editor-text-light.png", so the rows do not
        // overwrite each other's picture.
        QVERIFY(shot.save(screenshotFolder() + QStringLiteral("/editor-%1-%2.png").arg(kind, appearance.toLower())));
    }
};

ONDREL_TEST(TestClipEditor)
#include "TestClipEditor.moc"
