/*
 * Runs the application runtime over a test rig and follows a clip from opening in the editor to
 * what the store holds after the save. Opening an editor keeps a copy of the clip; saving compares
 * the edited clip with that copy and writes the differences onto the clip now in the store, which
 * may have changed in between. Most tests therefore open first, change the store second and save
 * last, and that order matters. New notes, a library that needs recovery and reminders tied to a
 * source application are checked through the same runtime.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"
#include "RuntimeRig.h"
#include "reminders/ReminderService.h"
#include "runtime/AppRuntime.h"
#include "store/MultiClip.h"
#include "transfer/TransferService.h"
#include "ui/SheetRouter.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Dereferences the optional identifier, so the insertion has to succeed. The fixed source matters
// to the test on duplicates, which gives its note the same one.
QUuid insertText(ClipStore &store, const QString &text)
{
    return *store.insert(Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"),
                                      QStringLiteral("org.example.Editor")),
                         false)
                .id;
}

} // namespace

// The end of the editing flow: what an editor's save writes, and where a new note goes.
class TestRuntimeActions : public QObject {
    Q_OBJECT
private slots:
    // The editor works on the copy taken when it opened; what happened to the stored clip
    // meanwhile (a use, a favourite mark, a fired reminder) survives the save, while every field
    // the editor changed is written.
    void saveAppliesTheEditorsChangesOntoTheCurrentClip_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::newRow("library window editor") << true;
        QTest::newRow("called without an open editor") << false;
    }

    void saveAppliesTheEditorsChangesOntoTheCurrentClip()
    {
        QFETCH(bool, editorOpen);
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        const QUuid id = insertText(*rig.store, QStringLiteral("draft"));
        // Set before the editor opens, so the opened copy carries a reminder that the store loses
        // later.
        rig.store->update(id, [](Clip &c) { c.reminder = Date(1.0e9); });
        // Has to be a copy: the store's own clip changes below, while this must stay as it was at
        // opening.
        const Clip opened = *rig.store->clip(id);
        if (editorOpen)
            runtime.sheets().edit(opened);
        QCOMPARE(runtime.sheets().editor().has_value(), editorOpen);

        // Meanwhile: pasted twice, marked favourite, its reminder fired.
        rig.store->used(id);
        rig.store->used(id);
        rig.store->toggleFavorite(id);
        // Three versions now differ: the opened and the edited clip hold the date, the stored one
        // does not. As the editor did not change it, the save must not bring it back.
        rig.store->update(id, [](Clip &c) { c.reminder.reset(); });

        // Starts from the opened copy, not from the store, so it still has no favourite mark and
        // still has the old reminder, as a real editor would.
        Clip edited = opened;
        edited.title = QStringLiteral("Final title");
        edited.text = QStringLiteral("final text");
        edited.kind = ClipKind::code;
        edited.trigger = QStringLiteral(";final");
        edited.pinned = true;
        edited.customShortcut = Shortcut(QString(), 3, Shortcut::kControl, true);
        // Saving is a task; finish() waits for its outcome, so the store can be read right after
        // it.
        finish(runtime.sheets().save(edited));

        const Clip &stored = *rig.store->clip(id);
        QCOMPARE(stored.title, QStringLiteral("Final title"));
        QCOMPARE(stored.text, QStringLiteral("final text"));
        QCOMPARE(stored.kind, ClipKind::code);
        QCOMPARE(stored.trigger, QStringLiteral(";final"));
        QVERIFY(stored.pinned);
        QCOMPARE(stored.customShortcut->key, 3u);
        // The two uses survive in both rows, because the use count is not an editor field, with or
        // without an opened copy.
        QCOMPARE(stored.useCount, 2);
        if (!editorOpen) {
            // Without the opened copy every editor field is the editor's.
            QVERIFY(!stored.favorite);
            // With no copy to compare with, the stale date in the edited clip counts as the
            // editor's wish and overwrites the cleared one.
            QCOMPARE(stored.reminder, std::optional<Date>(Date(1.0e9)));
        } else {
            QVERIFY(stored.favorite);
            QVERIFY(!stored.reminder.has_value());
        }
        // The save updates the clip in place and does not add a second one.
        QCOMPARE(rig.store->clips().size(), 1);
        QVERIFY(!runtime.sheets().editor());
        QVERIFY(!runtime.sheets().panelEditor());
    }

    void savingAnEditedTextDropsItsFormatting()
    {
        RuntimeRig rig;
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("bold"), QStringLiteral("Editor"), QString());
        clip.richText = QByteArray("{\\rtf1 {\\b bold}}");
        const QUuid id = *rig.store->insert(clip, false).id;
        rig.runtime->sheets().edit(*rig.store->clip(id));
        // The text is the same as at opening, so the formatting still describes it and has to be
        // kept.
        Clip retitled = *rig.store->clip(id);
        retitled.title = QStringLiteral("Only the title");
        finish(rig.runtime->sheets().save(retitled));
        QVERIFY(rig.store->clip(id)->richText.has_value());
        Clip rewritten = *rig.store->clip(id);
        rig.runtime->sheets().edit(rewritten);
        // The clip still carries its old rich text at this point. The changed plain text is what
        // makes the save drop it, or the two would disagree.
        rewritten.text = QStringLiteral("plain now");
        finish(rig.runtime->sheets().save(rewritten));
        QVERIFY(!rig.store->clip(id)->richText.has_value());
    }

    void collectionChangesMoveTheColumnAlong()
    {
        RuntimeRig rig;
        rig.store->addCollection(QStringLiteral("Work"));
        const ClipCollection work = rig.store->snapshot().collections.first();
        const QUuid id = insertText(*rig.store, QStringLiteral("filed"));
        const Clip opened = *rig.store->clip(id);
        rig.runtime->sheets().edit(opened);
        Clip edited = opened;
        edited.collectionID = work.id;
        // The column is changed together with the collection here, and both differ from the opened
        // copy.
        edited.column = QStringLiteral("Saved");
        finish(rig.runtime->sheets().save(edited));
        QCOMPARE(rig.store->clip(id)->collectionID, std::optional<QUuid>(work.id));

        // The board moved it to another column while the editor was open; saving a title edit
        // keeps that column.
        const Clip reopened = *rig.store->clip(id);
        rig.runtime->sheets().edit(reopened);
        // From here on the stored column is "Done", while the opened and the edited copy both say
        // "Saved". Equal copies mean no edit, so "Done" has to stay.
        rig.store->move({id}, work.id, QStringLiteral("Done"));
        Clip retitled = reopened;
        retitled.title = QStringLiteral("Filed note");
        finish(rig.runtime->sheets().save(retitled));
        QCOMPARE(rig.store->clip(id)->column, QStringLiteral("Done"));
        QCOMPARE(rig.store->clip(id)->title, QStringLiteral("Filed note"));
    }

    void noteIsSavedAsANewClip_data()
    {
        // The columns are those of the collection, the last field is the one expected on the note:
        // the collection's first column, or "Saved" when there is none to take.
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<bool>("collection");
        QTest::addColumn<QString>("column");
        QTest::newRow("no collection") << QStringList() << false << QStringLiteral("Saved");
        QTest::newRow("collection without columns") << QStringList() << true << QStringLiteral("Saved");
        QTest::newRow("collection with columns") << QStringList{QStringLiteral("Ideas"), QStringLiteral("Later")} << true
                                                 << QStringLiteral("Ideas");
    }

    void noteIsSavedAsANewClip()
    {
        QFETCH(QStringList, columns);
        QFETCH(bool, collection);
        QFETCH(QString, column);
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        std::optional<ClipCollection> target;
        if (collection) {
            // The collection is handed to the note directly and is not added to the store; the
            // saved clip must carry its identifier all the same.
            ClipCollection c = ClipCollection::create(QStringLiteral("Notes"));
            c.columns = columns;
            target = c;
        }
        // A Multi-Clip session takes the new note; the existing clip updated meanwhile does not
        // join it.
        const QUuid existing = insertText(*rig.store, QStringLiteral("older"));
        // Begun after the older clip was inserted, so that clip can join the session only if a
        // later save wrongly adds it.
        rig.store->multiClip().begin();
        runtime.sheets().note(target);
        QVERIFY(runtime.sheets().editor());
        Clip draft = *runtime.sheets().editor();
        // Opening a note does not store it yet; the draft lives in the editor until it is saved.
        QVERIFY(!rig.store->clip(draft.id));
        QCOMPARE(draft.column, column);
        QCOMPARE(draft.source, QStringLiteral("Ondrel"));
        QCOMPARE(draft.sourceBundleID, QStringLiteral("local.ondrel.app"));
        draft.text = QStringLiteral("a quick note");
        finish(runtime.sheets().save(draft));
        QVERIFY(!runtime.sheets().editor());
        // Points into the store, so it is read before the next save changes the library.
        const Clip *saved = rig.store->clip(draft.id);
        QVERIFY(saved);
        QCOMPARE(saved->text, QStringLiteral("a quick note"));
        QCOMPARE(saved->column, column);
        QCOMPARE(saved->collectionID, target ? std::optional<QUuid>(target->id) : std::nullopt);
        Clip older = *rig.store->clip(existing);
        runtime.sheets().edit(older);
        older.title = QStringLiteral("older, edited");
        finish(runtime.sheets().save(older));
        // Both saves went through the same call, but just the one that created a clip may add to
        // the session.
        QCOMPARE(rig.store->multiClip().session()->clipIDs(), QList<QUuid>{draft.id});
    }

    // A note with the text of a stored clip is a clip of its own.
    void noteIsNotDeduplicated()
    {
        RuntimeRig rig;
        insertText(*rig.store, QStringLiteral("same words"));
        rig.runtime->sheets().note();
        Clip draft = *rig.runtime->sheets().editor();
        draft.text = QStringLiteral("same words");
        // Source and identifier are set to those of insertText(), so text and origin both match
        // the stored clip and nothing else could explain two clips.
        draft.source = QStringLiteral("Editor");
        draft.sourceBundleID = QStringLiteral("org.example.Editor");
        finish(rig.runtime->sheets().save(draft));
        QCOMPARE(rig.store->clips().size(), 2);
    }

    void nothingIsSavedWhileTheLibraryNeedsRecovery()
    {
        RuntimeRig rig(RuntimeRig::Library::unreadable);
        AppRuntime &runtime = *rig.runtime;
        QVERIFY(rig.store->needsRecovery());
        runtime.sheets().note();
        // A note can be opened even in this state; the refusal comes at saving, so the typed text
        // is not lost.
        Clip draft = *runtime.sheets().editor();
        draft.text = QStringLiteral("lost?");
        const EditOutcome outcome = finish(runtime.sheets().save(draft));
        QCOMPARE(outcome.status, EditOutcome::Status::refused);
        QCOMPARE(outcome.error, QStringLiteral("Recover your library in Settings first."));
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(runtime.sheets().editor()); // the editor stays open
        // The commands that change the library do nothing.
        runtime.transfer().importFiles();
        // An empty list means the import stopped before it asked for a file.
        QVERIFY(rig.dialogs->asked.isEmpty());
        runtime.transfer().exportLibrary();
        // Export gives its reason through the store's error text, and it too stops before showing
        // a dialog.
        QCOMPARE(rig.store->error(), QStringLiteral("Recover your library in Settings before exporting a backup."));
        QVERIFY(rig.dialogs->asked.isEmpty());
    }

    void returnRemindersNeedAnInstalledSource_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("installed application") << QStringLiteral("org.example.Editor") << true << true;
        QTest::newRow("not installed") << QStringLiteral("org.example.Editor") << false << false;
        // The entry is installed in this row, so the empty identifier alone must cause the
        // refusal. The same holds for the application's own identifier and for "unknown".
        QTest::newRow("no identity") << QString() << true << false;
        QTest::newRow("ourselves") << QStringLiteral("local.ondrel.app") << true << false;
        // Desktop-file ids often have no dot: the installed entry is enough.
        QTest::newRow("installed desktop id without a dot") << QStringLiteral("firefox") << true << true;
        QTest::newRow("desktop id without a dot, not installed") << QStringLiteral("firefox") << false << false;
        QTest::newRow("unknown application, even if an entry had that name") << QStringLiteral("unknown") << true << false;
    }

    void returnRemindersNeedAnInstalledSource()
    {
        QFETCH(QString, bundle);
        QFETCH(bool, installed);
        QFETCH(bool, allowed);
        RuntimeRig rig;
        if (installed)
            rig.workspace.setInstalled(bundle, QStringLiteral("/usr/share/applications/") + bundle + QStringLiteral(".desktop"));
        const QUuid id = *rig.store->insert(Clip::create(ClipKind::text, QString(), QStringLiteral("remind me"),
                                                         QStringLiteral("Source"), bundle),
                                            false)
                              .id;
        const Clip clip = *rig.store->clip(id);
        QCOMPARE(rig.runtime->reminders().canRemindOnReturn(clip), allowed);
        // No date and the flag set: a reminder for the return to the source application alone. It
        // is called in the refused rows as well, because schedule() has to check for itself and
        // not rely on the caller having asked first.
        rig.runtime->reminders().schedule(clip, std::nullopt, true);
        QCOMPARE(rig.store->clip(id)->remindOnReturn, allowed);
        // A refusal leaves the flag unset and tells the user why; an accepted reminder shows no
        // toast here.
        QCOMPARE(rig.store->toast(), allowed ? QString() : QStringLiteral("App reminders need a clip copied from an installed app"));
    }
};

ONDREL_TEST(TestRuntimeActions)
#include "TestRuntimeActions.moc"
