/*
 * Fills a menu with the actions of one clip. populate() reads titles, enabled states and submenus
 * once, from the clip value and the application's state at that moment, and connects the items it
 * adds through addClipAction(). A handler carries the clip's identifier, not its value, and looks
 * the clip up again when chosen, so changes made while the menu is open are not overwritten with
 * old values.
 */
#include "ClipMenu.h"

#include "clipboard/ClipboardService.h"
#include "reminders/QuickReminder.h"
#include "reminders/ReminderService.h"
#include "store/ClipStore.h"
#include "ui/AppDeps.h"
#include "ui/SheetRouter.h"
#include "util/Clock.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimeZone>

namespace ondrel {

namespace {

// Connects an item to an action on the clip as the library holds it when the item is chosen;
// nothing happens when the clip (or the library) is gone by then.
template <typename Fn>
QAction *addClipAction(QMenu &menu, const QString &title, const AppDeps &app, const QUuid &id, Fn fn)
{
    QAction *action = menu.addAction(title);
    // The handler outlives this call, so app, id and fn are captured by copy and the store through
    // a QPointer, which turns null when the store is destroyed. With action as the context, the
    // connection ends with the item.
    QObject::connect(action, &QAction::triggered, action, [app, store = QPointer<ClipStore>(&app.store), id, fn] {
        if (!store)
            return;
        if (const ClipRef current = store->clipRef(id))
            fn(app, *current);
    });
    return action;
}

} // namespace

QStringList ClipMenu::copyTransforms()
{
    // These strings are both the menu titles and the transform names handed to the clipboard
    // service, so rewording one here also changes the argument of copy().
    return {QStringLiteral("Plain text"), QStringLiteral("Uppercase"), QStringLiteral("Lowercase"),
            QStringLiteral("Title case")};
}

QString ClipMenu::menuText(QString text)
{
    // "R&D" becomes "R&&D", which Qt draws as "R&D"; a single ampersand would vanish and underline
    // the D.
    return text.replace(u'&', QLatin1String("&&"));
}

void ClipMenu::populate(QMenu &menu, const Clip &clip, const AppDeps &app, const Options &options)
{
    const QUuid id = clip.id;

    addClipAction(menu, QStringLiteral("Copy"), app, id,
                  [](const AppDeps &r, const Clip &c) { r.clipboard.copy(c, QStringLiteral("Original")); });
    if (!clip.text.isEmpty()) {
        QMenu *copyAs = menu.addMenu(QStringLiteral("Copy as"));
        for (const QString &transform : copyTransforms())
            addClipAction(*copyAs, transform, app, id,
                          [transform](const AppDeps &r, const Clip &c) { r.clipboard.copy(c, transform); });
    }
    // The items that open the preview or the editor are there only while those windows are.
    const bool preview = app.sheets.hasWindow(SheetRouter::Window::preview);
    const bool editor = app.sheets.hasWindow(SheetRouter::Window::editor);
    // The enabled state is set once, here: without its window the item keeps its place but is
    // greyed out.
    addClipAction(menu, QStringLiteral("Preview"), app, id, [](const AppDeps &r, const Clip &c) { r.sheets.inspect(c); })
        ->setEnabled(preview);
    addClipAction(menu, QStringLiteral("Edit"), app, id, [](const AppDeps &r, const Clip &c) { r.sheets.edit(c); })
        ->setEnabled(editor);
    addClipAction(menu, clip.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), app, id,
                  [](const AppDeps &r, const Clip &c) { r.store.togglePin(c.id); });
    addClipAction(menu, clip.favorite ? QStringLiteral("Remove favorite") : QStringLiteral("Favorite"), app, id,
                  [](const AppDeps &r, const Clip &c) { r.store.toggleFavorite(c.id); });
    // A shortcut that is stored but switched off counts as none, so the title reads "Set
    // shortcut…"; either title opens the editor.
    const bool hasShortcut = clip.customShortcut && clip.customShortcut->enabled;
    addClipAction(menu, hasShortcut ? QStringLiteral("Change shortcut…") : QStringLiteral("Set shortcut…"), app, id,
                  [](const AppDeps &r, const Clip &c) { r.sheets.edit(c); })
        ->setEnabled(editor);
    if (clip.kind == ClipKind::image) {
        // The caller's tools replace the application's, so at most one set is added.
        if (options.imageTools)
            options.imageTools(menu, clip);
        else if (app.imageTools)
            app.imageTools(menu, clip);
    }

    // Moving keeps to the clip's place fields: "All clips" leaves the column alone, a
    // collection files the clip under its first board column (or "Saved").
    QMenu *moveTo = menu.addMenu(QStringLiteral("Move to"));
    addClipAction(*moveTo, QStringLiteral("All clips"), app, id, [](const AppDeps &r, const Clip &c) {
        r.store.update(c.id, [](Clip &stored) { stored.collectionID.reset(); });
    });
    for (const ClipCollection &collection : app.store.snapshot().collections) {
        // The item runs after the loop has ended, so it keeps its own copy of the identifier
        // rather than a reference to the collection.
        const QUuid collectionID = collection.id;
        addClipAction(*moveTo, menuText(collection.name), app, id, [collectionID](const AppDeps &r, const Clip &c) {
            r.store.move({c.id}, collectionID, std::nullopt);
        });
    }

    QMenu *remind = menu.addMenu(QStringLiteral("Remind me"));
    for (const QuickReminder::Preset preset : QuickReminder::all())
        addClipAction(*remind, QuickReminder::title(preset), app, id, [preset](const AppDeps &r, const Clip &c) {
            // The due time is worked out when the item is chosen, so a menu left open for ten
            // minutes does not skew the reminder; a preset that yields no date schedules nothing.
            if (const std::optional<Date> due = QuickReminder::date(preset, Clock::now(), QTimeZone::systemTimeZone()))
                r.reminders.schedule(c, due, false);
        });
    if (app.reminders.canRemindOnReturn(clip))
        addClipAction(*remind, QStringLiteral("When I return to ") + menuText(clip.source), app, id,
                      [](const AppDeps &r, const Clip &c) { r.reminders.schedule(c, std::nullopt, true); });
    addClipAction(*remind, QStringLiteral("Custom…"), app, id, [](const AppDeps &r, const Clip &c) { r.sheets.edit(c); })
        ->setEnabled(editor);

    menu.addSeparator();
    QAction *remove = addClipAction(menu, QStringLiteral("Delete"), app, id,
                                    [](const AppDeps &r, const Clip &c) { r.store.remove({c.id}); });
    remove->setObjectName(QStringLiteral("clip-delete"));

    if (!options.boardColumns.isEmpty()) {
        QMenu *columns = menu.addMenu(QStringLiteral("Move to column"));
        for (const QString &column : options.boardColumns)
            addClipAction(*columns, menuText(column), app, id, [column](const AppDeps &r, const Clip &c) {
                // The inner lambda borrows column from the outer one, which holds a copy, so
                // update() has to run it before returning.
                r.store.update(c.id, [&column](Clip &stored) { stored.column = column; });
            });
    }
}

} // namespace ondrel
