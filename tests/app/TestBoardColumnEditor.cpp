/*
 * Tests the sheet that edits a board's columns, driving it against a real clip store in a
 * temporary library. A test that needs the store builds its own rig, opens an editor on one of its
 * collections, changes the rows through the editor's methods or buttons, then compares the rows,
 * the notice and the stored collections. Edits stay in the editor's draft rows until a save, so
 * the tests look at the drafts and the store separately. Rows are addressed by id, which stays the
 * same when a row is renamed or moved.
 */
#include "Screenshots.h"
#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "TempLibrary.h"
#include "clips/board/BoardColumnEditor.h"
#include "store/BoardColumns.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"
#include "util/Uuid.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A collection "Work" with the columns A, B and C: "live" sits in A, "stray" names a column the
// board does not list (so it counts as A's), and "gone" sat in B but was deleted and is kept for
// undo. C is empty. "Solo" has one empty column.
struct EditorRig {
    EditorRig() : store(dir.file(QStringLiteral("library"))), f(store)
    {
        f.add({QStringLiteral("live"), ClipKind::text, QStringLiteral("Editor"), false, false, QStringLiteral("Work"),
               QStringLiteral("A")});
        f.add({QStringLiteral("stray"), ClipKind::text, QStringLiteral("Editor"), false, false,
               QStringLiteral("Work"), QStringLiteral("X")});
        f.add({QStringLiteral("gone"), ClipKind::text, QStringLiteral("Editor"), false, false, QStringLiteral("Work"),
               QStringLiteral("B")});
        f.collection(QStringLiteral("Solo"));
        // This only changes collections that already exist, so it has to come after the adds
        // above. Any collection not called "Work" gets the single column "Solo".
        store.updateCollections([](QList<ClipCollection> &collections) {
            for (ClipCollection &c : collections)
                c.columns = c.name == QLatin1String("Work") ? QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                                                          QStringLiteral("C")}
                                                            : QStringList{QStringLiteral("Solo")};
        });
        // Deleted last, once B is a listed column, so that B's only clip is a deleted one.
        store.remove({f.ids.value(QStringLiteral("gone"))});
    }

    // Returns a copy of the collection as stored at this moment, or a default one when the name is
    // unknown. Call it again after a change to see the new state.
    ClipCollection collection(const QString &name) const
    {
        for (const ClipCollection &c : store.snapshot().collections)
            if (c.name == name)
                return c;
        return {};
    }
    // The editor is given the collection as it is now, so a later change in the store leaves it
    // working from older columns. The caller owns the editor and should declare it after the rig,
    // so that it is destroyed before the store.
    std::unique_ptr<BoardColumnEditor> open(const QString &name = QStringLiteral("Work"))
    {
        auto editor = std::make_unique<BoardColumnEditor>(store, collection(name));
        editor->open();
        return editor;
    }
    // Gives the names as typed, in row order and without trimming.
    static QStringList names(const BoardColumnEditor &editor)
    {
        QStringList out;
        for (const BoardColumnDraft &draft : editor.edits())
            out.append(draft.name);
        return out;
    }
    // Looks up by the current draft name, so a renamed row is no longer found under its old one;
    // take the id before renaming. With equal names the first row wins, and no match gives a null
    // id.
    static QUuid row(const BoardColumnEditor &editor, const QString &name)
    {
        for (const BoardColumnDraft &draft : editor.edits())
            if (draft.name == name)
                return draft.id;
        return {};
    }
    // Saves and waits until the sheet closed or showed why not.
    static void save(BoardColumnEditor &editor)
    {
        editor.save();
        // Waiting runs the event loop, which lets the save finish. On a timeout the macro leaves
        // only this helper, so the calling test still goes on to its own checks.
        QTRY_VERIFY_WITH_TIMEOUT(!editor.isSaving(), 10'000);
    }

    // The order of these members matters: the store opens a path inside the directory and the
    // fixture uses the store. Destruction runs in reverse, so the store is gone before its
    // directory.
    TempLibrary dir;
    ClipStore store;
    LibraryFixture f;
};

} // namespace

class TestBoardColumnEditor : public QObject {
    Q_OBJECT
private slots:
    // The rows start as the stored columns; the ends cannot move further out.
    void freshSheetListsTheColumns()
    {
        EditorRig r;
        auto editor = r.open();
        // The parentheses around the list keep the macro from splitting it at its commas.
        QCOMPARE(EditorRig::names(*editor), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QCOMPARE(editor->originalColumns(), EditorRig::names(*editor));
        const QString first = uuidText(editor->edits().first().id);
        const QString last = uuidText(editor->edits().last().id);
        // The row buttons are found by object name, a fixed prefix followed by the row's id as
        // text.
        QVERIFY(!editor->findChild<QPushButton *>(QStringLiteral("row-up-") + first)->isEnabled());
        QVERIFY(editor->findChild<QPushButton *>(QStringLiteral("row-down-") + first)->isEnabled());
        QVERIFY(!editor->findChild<QPushButton *>(QStringLiteral("row-down-") + last)->isEnabled());
        QVERIFY(editor->message().isEmpty());
        // Checks the label's own hidden state; isVisible() would also be false if just the window
        // around it were not shown.
        QVERIFY(editor->messageLabel()->isHidden());

        // Moving a row swaps it with its neighbour; moves past the ends do nothing.
        editor->move(editor->edits().first().id, -1);
        // From A, B, C the move above changes nothing, and this one gives B, A, C. C is then still
        // last, so the next move has nowhere to go.
        editor->move(r.row(*editor, QStringLiteral("A")), +1);
        QCOMPARE(EditorRig::names(*editor), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
        editor->move(r.row(*editor, QStringLiteral("C")), +1);
        QCOMPARE(EditorRig::names(*editor), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    }

    // Added rows take the first free "New column" name, compared after trimming, exactly.
    void addedNames_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{QStringLiteral("Saved")} << QStringLiteral("New column");
        QTest::newRow("taken") << QStringList{QStringLiteral("New column")} << QStringLiteral("New column 2");
        QTest::newRow("2 taken") << QStringList{QStringLiteral("New column"), QStringLiteral("New column 2")}
                                 << QStringLiteral("New column 3");
        // The lowest free number is taken: with 1 and 3 in use the answer is 2, not 4.
        QTest::newRow("gap") << QStringList{QStringLiteral("New column"), QStringLiteral("New column 3")}
                             << QStringLiteral("New column 2");
        QTest::newRow("padded") << QStringList{QStringLiteral(" New column\n")} << QStringLiteral("New column 2");
        QTest::newRow("other case") << QStringList{QStringLiteral("new column")} << QStringLiteral("New column");
    }
    void addedNames()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, expected);
        // The name is worked out from the drafts alone, so no store or open editor is needed here.
        QCOMPARE(BoardColumnEditor::nextColumnName(BoardColumnDraft::existing(rows)), expected);
    }

    // "Add column" twice, then a row renamed to the second name: the next addition skips it.
    void addColumnButton()
    {
        EditorRig r;
        auto editor = r.open();
        editor->addButton()->click();
        editor->addButton()->click();
        // Skips the three stored columns, leaving the added rows.
        QCOMPARE(EditorRig::names(*editor).mid(3), (QStringList{QStringLiteral("New column"), QStringLiteral("New column 2")}));
        // A row without an original name is one that was added in the sheet and has no stored
        // column behind it.
        QVERIFY(!editor->edits().last().originalName.has_value());
        editor->setName(r.row(*editor, QStringLiteral("C")), QStringLiteral("New column 3"));
        editor->addButton()->click();
        QCOMPARE(EditorRig::names(*editor).last(), QStringLiteral("New column 4"));
    }

    // Twelve rows at most: the button is disabled there and adding does nothing; removing a row
    // enables it again.
    void twelveColumnLimit()
    {
        EditorRig r;
        auto editor = r.open();
        // Starts at three rows and ends after nine clicks; the loop relies on the button being
        // disabled at the limit.
        while (editor->addButton()->isEnabled())
            editor->addButton()->click();
        QCOMPARE(editor->edits().size(), 12);
        // Called directly because a click on a disabled button does nothing, which would leave the
        // method's own limit untested.
        editor->add();
        QCOMPARE(editor->edits().size(), 12);
        editor->remove(editor->edits().last().id);
        QCOMPARE(editor->edits().size(), 11);
        QVERIFY(editor->addButton()->isEnabled());
        QVERIFY(editor->message().isEmpty());
    }

    // Removing refuses the last row and a stored column that holds clips (live, stray or kept
    // for undo), under its stored name even after a rename.
    void removal_data()
    {
        // An empty "rename" leaves the row as it is, and an empty "message" means the removal must
        // succeed.
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("rename"); // typed into the row first
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("message");
        const QString occupiedA = BoardColumnEditor::occupiedMessage(QStringLiteral("A"));
        QTest::newRow("empty column") << "Work" << QString() << "C" << QString();
        QTest::newRow("live and stray clips") << "Work" << QString() << "A" << occupiedA;
        QTest::newRow("renamed, stored name counts") << "Work" << "Alpha" << "A" << occupiedA;
        QTest::newRow("only clips kept for undo") << "Work" << QString() << "B"
                                                  << BoardColumnEditor::occupiedMessage(QStringLiteral("B"));
        // "Solo" holds no clips, so only the rule about the last row can refuse this.
        QTest::newRow("last row") << "Solo" << QString() << "Solo" << BoardColumnEditor::kKeepOne;
    }
    void removal()
    {
        QFETCH(QString, collection);
        QFETCH(QString, rename);
        QFETCH(QString, column);
        QFETCH(QString, message);
        EditorRig r;
        auto editor = r.open(collection);
        // Fetched before the rename, as the lookup goes by the current name.
        const QUuid row = r.row(*editor, column);
        if (!rename.isEmpty())
            editor->setName(row, rename);
        // Copied after the rename, so the comparison below also proves that a refusal keeps the
        // typed name.
        const QList<BoardColumnDraft> before = editor->edits();
        editor->remove(row);
        QCOMPARE(editor->message(), message);
        QCOMPARE(editor->messageLabel()->isVisible(), !message.isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(editor->edits().size(), before.size() - 1);
        } else {
            QCOMPARE(editor->edits(), before);
            // A successful move clears the notice.
            if (editor->edits().size() > 1) {
                // Skipped for "Solo", where a single row has nowhere to move.
                editor->move(editor->edits().first().id, +1);
                QVERIFY(editor->message().isEmpty());
            }
        }
    }

    // A refused save shows the store's reason after "Couldn’t save columns. ", stays open and
    // keeps the rows; the library is unchanged.
    void refusedSave_data()
    {
        // The fault is a key that refusedSave() compares literally; a key it doesn't know would
        // change nothing and the save would not be refused.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("same names") << "duplicate" << "Use a different name for each column.";
        QTest::newRow("same after trimming") << "trimmed duplicate" << "Use a different name for each column.";
        QTest::newRow("empty name") << "empty" << "Give every column a name of 1–40 characters on one line.";
        QTest::newRow("41 characters") << "long" << "Give every column a name of 1–40 characters on one line.";
        QTest::newRow("changed meanwhile") << "changed" << "The board changed. Reopen Edit columns and try again.";
        QTest::newRow("collection removed") << "removed" << "This collection is no longer available.";
    }
    void refusedSave()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        EditorRig r;
        auto editor = r.open();
        const QUuid b = r.row(*editor, QStringLiteral("B"));
        // The first four faults edit the draft row B; the last two change the store behind the
        // open editor.
        if (fault == QLatin1String("duplicate"))
            editor->setName(b, QStringLiteral("A"));
        else if (fault == QLatin1String("trimmed duplicate"))
            editor->setName(b, QStringLiteral("  A "));
        else if (fault == QLatin1String("empty"))
            editor->setName(b, QStringLiteral("   "));
        else if (fault == QLatin1String("long"))
            editor->setName(b, QString(41, u'w'));
        else if (fault == QLatin1String("changed"))
            r.store.updateCollections([](QList<ClipCollection> &collections) {
                // The store now has A, B, C, D while the editor was opened on A, B, C.
                for (ClipCollection &c : collections)
                    if (c.name == QLatin1String("Work"))
                        c.columns.append(QStringLiteral("D"));
            });
        else if (fault == QLatin1String("removed"))
            r.store.removeCollection(r.collection(QStringLiteral("Work")).id);
        // Both copies are taken after the fault is in place, so a difference later can only come
        // from the save.
        const QList<BoardColumnDraft> rows = editor->edits();
        const QList<ClipCollection> collections = r.store.snapshot().collections;
        QSignalSpy saved(editor.get(), &BoardColumnEditor::saved);

        EditorRig::save(*editor);
        QCOMPARE(editor->message(), BoardColumnEditor::kSavePrefix + reason);
        QVERIFY(editor->messageLabel()->isVisible());
        QVERIFY(editor->isVisible());
        QCOMPARE(saved.size(), 0);
        QCOMPARE(editor->edits(), rows);
        QCOMPARE(r.store.snapshot().collections, collections);
    }

    // A rename, a new column and a new order are saved in one go; the clips follow the renamed
    // column (the stray clip into the first column's new name) and the sheet closes.
    void saveRenamesAndCloses()
    {
        EditorRig r;
        auto editor = r.open();
        QSignalSpy saved(editor.get(), &BoardColumnEditor::saved);
        // The padding is trimmed on saving: the stored name is "Alpha".
        editor->setName(r.row(*editor, QStringLiteral("A")), QStringLiteral(" Alpha "));
        editor->remove(r.row(*editor, QStringLiteral("C")));
        editor->add();
        // The rows go from Alpha, B, C to Alpha, B, then Alpha, B, New column, and this move makes
        // them B, Alpha, New column.
        editor->move(r.row(*editor, QStringLiteral("B")), -1);
        editor->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 10'000);
        QVERIFY(!editor->isVisible());
        QCOMPARE(r.collection(QStringLiteral("Work")).columns,
                 (QStringList{QStringLiteral("B"), QStringLiteral("Alpha"), QStringLiteral("New column")}));
        QCOMPARE(r.store.clip(r.f.ids.value(QStringLiteral("live")))->column, QStringLiteral("Alpha"));
        // The stray clip counted as A's, so it follows A to "Alpha" even though B is now the first
        // column.
        QCOMPARE(r.store.clip(r.f.ids.value(QStringLiteral("stray")))->column, QStringLiteral("Alpha"));
    }

    // Cancel and Escape throw the edits away.
    void cancelKeepsTheLibrary()
    {
        EditorRig r;
        auto editor = r.open();
        const QList<ClipCollection> collections = r.store.snapshot().collections;
        editor->setName(r.row(*editor, QStringLiteral("A")), QStringLiteral("Alpha"));
        editor->add();
        editor->cancelButton()->click();
        QVERIFY(!editor->isVisible());
        QCOMPARE(r.store.snapshot().collections, collections);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << "Light";
        QTest::newRow("dark") << "Dark";
    }
    void screenshots()
    {
        QFETCH(QString, scheme);
        EditorRig r;
        QWidget host;
        ui::Appearance::apply(&host, scheme);
        host.resize(600, 500);
        host.show();
        // Declared after its parent, so it is destroyed first and the host never tries to delete
        // an object on the stack.
        BoardColumnEditor editor(r.store, r.collection(QStringLiteral("Work")), &host);
        ui::Appearance::apply(&editor, scheme);
        editor.open();
        editor.add();
        // A holds clips, so this is refused and the picture shows the notice along with the added
        // row.
        editor.remove(r.row(editor, QStringLiteral("A")));
        // The grab waits until the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QString path = screenshotFolder() + QStringLiteral("/board-column-editor-") + scheme.toLower() + ".png";
        QVERIFY(editor.grab().save(path));
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file.
ONDREL_TEST(TestBoardColumnEditor)
#include "TestBoardColumnEditor.moc"
