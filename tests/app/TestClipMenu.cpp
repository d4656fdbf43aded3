#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "clips/ClipMenu.h"
#include "model/LibraryCoding.h"
#include "reminders/ReminderService.h"
#include "ui/Appearance.h"
#include "ui/SheetRouter.h"
#include "util/Clock.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QTimeZone>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString kCopyAs = QStringLiteral("Copy as [Plain text, Uppercase, Lowercase, Title case]");
const QString kRemind =
    QStringLiteral("Remind me [In 15 minutes, In 30 minutes, In 1 hour, In 3 hours, Tomorrow at 9 AM, Custom…]");

// The menu as the user reads it: one entry per item, "-" for a separator, a submenu as
// "Title [item, item]".
QStringList describe(QMenu &menu)
{
    QStringList out;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator())
            out.append(QStringLiteral("-"));
        else if (QMenu *sub = action->menu())
            out.append(action->text() + QStringLiteral(" [") + describe(*sub).join(QStringLiteral(", ")) + u']');
        else
            out.append(action->text());
    }
    return out;
}

// The item at a path of titles ("Move to/All clips"), or null.
QAction *itemAt(QMenu &menu, const QString &path)
{
    QMenu *level = &menu;
    const QStringList steps = path.split(u'/');
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QAction *found = nullptr;
        for (QAction *action : level->actions())
            if (!action->isSeparator() && action->text() == steps[i])
                found = action;
        if (!found || i == steps.size() - 1)
            return found;
        level = found->menu();
        if (!level)
            return nullptr;
    }
    return nullptr;
}

Date at(const char *iso)
{
    return Date::fromMSecsSinceEpoch(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch());
}

// The runtime over a temporary library, with an editor application installed (so its clips may
// get return reminders) and helpers to fill the library and read it back.
struct MenuRig : RuntimeRig {
    MenuRig()
    {
        workspace.setInstalled(QStringLiteral("org.example.Editor"), QStringLiteral("/usr/share/applications/editor.desktop"));
    }

    Clip add(Clip clip)
    {
        const auto inserted = store->insert(std::move(clip), false);
        return *store->clip(inserted.id.value());
    }
    Clip addText(const QString &text, const QString &source = QStringLiteral("Editor"),
                 const QString &bundle = QStringLiteral("org.example.Editor"))
    {
        return add(Clip::create(ClipKind::text, QString(), text, source, bundle));
    }

    QUuid addCollection(const QString &name, const QStringList &columns)
    {
        store->addCollection(name);
        const QUuid id = store->snapshot().collections.constLast().id;
        store->updateCollections([&](QList<ClipCollection> &list) {
            for (ClipCollection &c : list)
                if (c.id == id)
                    c.columns = columns;
        });
        return id;
    }
    QString collectionName(const std::optional<QUuid> &id) const
    {
        if (!id)
            return QString();
        for (const ClipCollection &c : store->snapshot().collections)
            if (c.id == *id)
                return c.name;
        return QStringLiteral("(unknown)");
    }

    // The menu with the image tools only the options give (the application's own are left
    // out unless `appTools`).
    std::unique_ptr<QMenu> menuFor(const Clip &clip, const ClipMenu::Options &options = {}, bool appTools = false)
    {
        auto menu = std::make_unique<QMenu>();
        AppDeps deps = runtime->deps();
        if (!appTools)
            deps.imageTools = nullptr;
        ClipMenu::populate(*menu, clip, deps, options);
        return menu;
    }

    // The clip as the library file holds it after every change so far was written.
    std::optional<Clip> saved(const QUuid &id)
    {
        if (!store->flush())
            return std::nullopt;
        QFile file(store->libraryPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const Clip &clip : coding::decodeLibrary(file.readAll()).clips)
            if (clip.id == id)
                return clip;
        return std::nullopt;
    }

    QByteArray clipboardText() const
    {
        for (const platform::Representation &r : board.contents())
            if (r.type == u"text/plain")
                return r.data;
        return {};
    }
};

} // namespace

class TestClipMenu : public QObject {
    Q_OBJECT
private slots:
    void itemsFollowTheClip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<int>("shortcut"); // 0 none, 1 enabled, 2 switched off
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QStringList>("collections");
        QTest::addColumn<QStringList>("boardColumns");
        QTest::addColumn<bool>("imageTools"); // the image tools hook is installed
        QTest::addColumn<QStringList>("expected");

        const QString editor = QStringLiteral("org.example.Editor");
        const QString notInstalled = QStringLiteral("org.example.Gone");
        QTest::newRow("text from an application that is not installed")
            << "hello" << false << false << false << 0 << "Gone" << notInstalled << QStringList() << QStringList() << false
            << QStringList{"Copy", kCopyAs, "Preview", "Edit", "Pin", "Favorite", "Set shortcut…", "Move to [All clips]",
                           kRemind, "-", "Delete"};
        QTest::newRow("empty text: no Copy as")
            << "" << false << false << false << 0 << "Gone" << notInstalled << QStringList() << QStringList() << false
            << QStringList{"Copy", "Preview", "Edit", "Pin", "Favorite", "Set shortcut…", "Move to [All clips]", kRemind, "-",
                           "Delete"};
        QTest::newRow("pinned favourite with its own shortcut")
            << "hello" << false << true << true << 1 << "Gone" << notInstalled << QStringList() << QStringList() << false
            << QStringList{"Copy",  kCopyAs, "Preview", "Edit", "Unpin", "Remove favorite", "Change shortcut…",
                           "Move to [All clips]", kRemind, "-", "Delete"};
        QTest::newRow("a switched-off shortcut is set anew")
            << "hello" << false << false << true << 2 << "Gone" << notInstalled << QStringList() << QStringList() << false
            << QStringList{"Copy", kCopyAs, "Preview", "Edit", "Pin", "Remove favorite", "Set shortcut…",
                           "Move to [All clips]", kRemind, "-", "Delete"};
        QTest::newRow("from an installed application: return reminder, '&' doubled")
            << "hello" << false << false << false << 0 << "Text & Co" << editor << QStringList() << QStringList() << false
            << QStringList{"Copy", kCopyAs, "Preview", "Edit", "Pin", "Favorite", "Set shortcut…", "Move to [All clips]",
                           "Remind me [In 15 minutes, In 30 minutes, In 1 hour, In 3 hours, Tomorrow at 9 AM, "
                           "When I return to Text && Co, Custom…]",
                           "-", "Delete"};
        QTest::newRow("our own clips get no return reminder")
            << "note" << false << false << false << 0 << "Ondrel" << "local.ondrel.app" << QStringList() << QStringList()
            << false
            << QStringList{"Copy", kCopyAs, "Preview", "Edit", "Pin", "Favorite", "Set shortcut…", "Move to [All clips]",
                           kRemind, "-", "Delete"};
        QTest::newRow("collections in library order, names escaped")
            << "hello" << false << false << false << 0 << "Gone" << notInstalled
            << QStringList{"Work", "R&D", "A && B"} << QStringList() << false
            << QStringList{"Copy", kCopyAs, "Preview", "Edit", "Pin", "Favorite", "Set shortcut…",
                           "Move to [All clips, Work, R&&D, A &&&& B]", kRemind, "-", "Delete"};
        QTest::newRow("on a board: Move to column last")
            << "hello" << false << false << false << 0 << "Gone" << notInstalled << QStringList{"Work"}
            << QStringList{"Saved", "To do & doing", "Done"} << false
            << QStringList{"Copy", kCopyAs, "Preview", "Edit", "Pin", "Favorite", "Set shortcut…",
                           "Move to [All clips, Work]", kRemind, "-", "Delete",
                           "Move to column [Saved, To do && doing, Done]"};
        QTest::newRow("image without image tools")
            << "" << true << false << false << 0 << "Gone" << notInstalled << QStringList() << QStringList() << false
            << QStringList{"Copy", "Preview", "Edit", "Pin", "Favorite", "Set shortcut…", "Move to [All clips]", kRemind, "-",
                           "Delete"};
        QTest::newRow("image with image tools after the shortcut")
            << "" << true << false << false << 0 << "Gone" << notInstalled << QStringList() << QStringList() << true
            << QStringList{"Copy", "Preview", "Edit", "Pin", "Favorite", "Set shortcut…", "Image tools [Extract text]",
                           "Move to [All clips]", kRemind, "-", "Delete"};
        QTest::newRow("text with image tools installed: none")
            << "hello" << false << false << false << 0 << "Gone" << notInstalled << QStringList() << QStringList() << true
            << QStringList{"Copy", kCopyAs, "Preview", "Edit", "Pin", "Favorite", "Set shortcut…", "Move to [All clips]",
                           kRemind, "-", "Delete"};
    }
    void itemsFollowTheClip()
    {
        QFETCH(QString, text);
        QFETCH(bool, image);
        QFETCH(bool, pinned);
        QFETCH(bool, favorite);
        QFETCH(int, shortcut);
        QFETCH(QString, source);
        QFETCH(QString, bundle);
        QFETCH(QStringList, collections);
        QFETCH(QStringList, boardColumns);
        QFETCH(bool, imageTools);
        QFETCH(QStringList, expected);

        MenuRig rig;
        for (const QString &name : collections)
            rig.addCollection(name, {});
        QCOMPARE(rig.store->snapshot().collections.size(), collections.size());
        Clip clip = Clip::create(image ? ClipKind::image : ClipKind::text, QStringLiteral("A clip"), text, source, bundle);
        clip.pinned = pinned;
        clip.favorite = favorite;
        if (shortcut)
            clip.customShortcut = Shortcut(QStringLiteral("clip"), 0x00, 0x100, shortcut == 1);
        clip = rig.add(clip);

        ClipMenu::Options options;
        options.boardColumns = boardColumns;
        QList<QUuid> toolsAskedFor;
        if (imageTools)
            options.imageTools = [&](QMenu &menu, const Clip &c) {
                toolsAskedFor.append(c.id);
                menu.addMenu(QStringLiteral("Image tools"))->addAction(QStringLiteral("Extract text"));
            };
        const auto menu = rig.menuFor(clip, options);
        QCOMPARE(describe(*menu), expected);
        QCOMPARE(toolsAskedFor, image && imageTools ? QList<QUuid>{clip.id} : QList<QUuid>());
        // Without a hook of their own, image clips get the application's image tools; a hook
        // given in the options replaces them.
        const auto withAppTools = rig.menuFor(clip, options, true);
        QCOMPARE(describe(*withAppTools).contains(QStringLiteral("Image tools [Resize image…, Convert image…, Remove background…]")),
                 image && !imageTools);
    }

    // Each item changes only its own fields of the clip as it is when chosen: the title renamed
    // after the menu was built survives, and the other clip stays as it was.
    void placeAndFlags_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("column");
        QTest::newRow("pin") << "Pin" << true << false << "Board" << "In progress";
        QTest::newRow("favourite") << "Favorite" << false << true << "Board" << "In progress";
        QTest::newRow("into a collection: its first column") << "Move to/Plans && Ideas" << false << false
                                                             << "Plans & Ideas" << "Backlog";
        QTest::newRow("into a collection without columns: Saved") << "Move to/Loose" << false << false << "Loose" << "Saved";
        QTest::newRow("its own collection again: the first column, Saved")
            << "Move to/Board" << false << false << "Board" << "Saved";
        QTest::newRow("All clips keeps the old column") << "Move to/All clips" << false << false << "" << "In progress";
        QTest::newRow("another column, same collection") << "Move to column/Done" << false << false << "Board" << "Done";
        QTest::newRow("the column it is in") << "Move to column/In progress" << false << false << "Board" << "In progress";
    }
    void placeAndFlags()
    {
        QFETCH(QString, path);
        QFETCH(bool, pinned);
        QFETCH(bool, favorite);
        QFETCH(QString, collection);
        QFETCH(QString, column);

        Clock::Override clock(at("2024-05-01T12:00:00Z"));
        MenuRig rig;
        const QStringList columns{"Saved", "In progress", "Done"};
        const QUuid board = rig.addCollection(QStringLiteral("Board"), columns);
        rig.addCollection(QStringLiteral("Plans & Ideas"), {QStringLiteral("Backlog"), QStringLiteral("Doing")});
        rig.addCollection(QStringLiteral("Loose"), {});
        const Clip other = rig.addText(QStringLiteral("other"));
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("hello"), QStringLiteral("Editor"),
                                 QStringLiteral("org.example.Editor"));
        clip.collectionID = board;
        clip.column = QStringLiteral("In progress");
        clip = rig.add(clip);

        const auto menu = rig.menuFor(clip, {columns, {}});
        QAction *item = itemAt(*menu, path);
        QVERIFY(item);
        rig.store->update(clip.id, [](Clip &c) { c.title = QStringLiteral("Renamed while the menu was open"); });
        clock.advance(60);
        item->trigger();

        const Clip now = *rig.store->clip(clip.id);
        const std::optional<Clip> onDisk = rig.saved(clip.id);
        QVERIFY(onDisk);
        for (const Clip &c : {now, *onDisk}) {
            QCOMPARE(c.pinned, pinned);
            QCOMPARE(c.favorite, favorite);
            QCOMPARE(rig.collectionName(c.collectionID), collection);
            QCOMPARE(c.column, column);
            QCOMPARE(c.title, QStringLiteral("Renamed while the menu was open"));
            QCOMPARE(c.text, QStringLiteral("hello"));
            QCOMPARE(c.modifiedAt, at("2024-05-01T12:01:00Z"));
        }
        QCOMPARE(*rig.store->clip(other.id), other);
        QCOMPARE(rig.saved(other.id), std::optional(other));
    }

    void deleteIsUndoable()
    {
        Clock::Override clock(at("2024-05-01T12:00:00Z")); // the undo stamps the clip as changed now
        MenuRig rig;
        const Clip kept = rig.addText(QStringLiteral("kept"));
        const Clip clip = rig.addText(QStringLiteral("to delete"));
        const auto menu = rig.menuFor(clip);
        QAction *item = itemAt(*menu, QStringLiteral("Delete"));
        QVERIFY(item);
        item->trigger();

        QVERIFY(!rig.store->clip(clip.id));
        QVERIFY(!rig.saved(clip.id));
        QVERIFY(rig.saved(kept.id));
        QVERIFY(rig.store->canUndoDeletion());
        QCOMPARE(rig.store->deletedBatches().size(), 1);

        QVERIFY(rig.store->undoDeletion().applied());
        QCOMPARE(*rig.store->clip(clip.id), clip);
        QCOMPARE(rig.saved(clip.id), std::optional(clip));
    }

    // The clip is deleted while its menu is open: no item does anything any more.
    void itemsOfADeletedClipDoNothing_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path :
             {"Copy", "Copy as/Uppercase", "Preview", "Edit", "Pin", "Favorite", "Set shortcut…", "Move to/All clips",
              "Move to/Work", "Move to column/Done", "Remind me/In 1 hour", "Remind me/Tomorrow at 9 AM",
              "Remind me/When I return to Editor", "Remind me/Custom…", "Delete"})
            QTest::newRow(path) << QString::fromUtf8(path);
    }
    void itemsOfADeletedClipDoNothing()
    {
        QFETCH(QString, path);
        MenuRig rig;
        rig.addCollection(QStringLiteral("Work"), {QStringLiteral("Saved"), QStringLiteral("Done")});
        const Clip clip = rig.addText(QStringLiteral("going"));
        const auto menu = rig.menuFor(clip, {{QStringLiteral("Saved"), QStringLiteral("Done")}, {}});
        QAction *item = itemAt(*menu, path);
        QVERIFY(item);
        rig.store->remove({clip.id});
        rig.store->flush();
        rig.store->clearToast();
        const LibrarySnapshot before = rig.store->snapshot();
        const qint64 changeCount = rig.board.changeCount();
        int publishes = 0;
        connect(rig.store, &ClipStore::snapshotChanged, this, [&] { ++publishes; });

        item->trigger();

        QCOMPARE(publishes, 0);
        QCOMPARE(rig.store->clips().size(), before.clips.size());
        QCOMPARE(rig.store->deletedBatches().size(), 1);
        QCOMPARE(rig.board.changeCount(), changeCount);
        QVERIFY(rig.store->toast().isNull());
        QVERIFY(!rig.runtime->sheets().editor());
        QVERIFY(!rig.runtime->sheets().preview());
    }

    // Copying takes the clip's text as it is when chosen.
    void copies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("copied");
        QTest::newRow("as is") << "Copy" << QByteArray("hello World");
        QTest::newRow("plain text") << "Copy as/Plain text" << QByteArray("hello World");
        QTest::newRow("uppercase") << "Copy as/Uppercase" << QByteArray("HELLO WORLD");
        QTest::newRow("lowercase") << "Copy as/Lowercase" << QByteArray("hello world");
        QTest::newRow("title case") << "Copy as/Title case" << QByteArray("Hello World");
    }
    void copies()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, copied);
        MenuRig rig;
        const Clip clip = rig.addText(QStringLiteral("old words"));
        const auto menu = rig.menuFor(clip);
        QAction *item = itemAt(*menu, path);
        QVERIFY(item);
        rig.store->update(clip.id, [](Clip &c) { c.text = QStringLiteral("hello World"); });
        item->trigger();
        QCOMPARE(rig.clipboardText(), copied);
        QCOMPARE(rig.store->toast(), QStringLiteral("Copied"));
        QCOMPARE(rig.store->clip(clip.id)->useCount, 1);
    }

    // Preview and the editor open on the clip as it is when chosen.
    void sheets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("editor"); // else the preview
        QTest::newRow("preview") << "Preview" << false;
        QTest::newRow("edit") << "Edit" << true;
        QTest::newRow("set shortcut") << "Set shortcut…" << true;
        QTest::newRow("custom reminder") << "Remind me/Custom…" << true;
    }
    void sheets()
    {
        QFETCH(QString, path);
        QFETCH(bool, editor);
        MenuRig rig;
        const Clip clip = rig.addText(QStringLiteral("hello"));
        const auto menu = rig.menuFor(clip);
        QAction *item = itemAt(*menu, path);
        QVERIFY(item);
        rig.store->update(clip.id, [](Clip &c) { c.title = QStringLiteral("Renamed"); });
        int opened = 0;
        rig.runtime->sheets().openLibraryWindow = [&] { ++opened; };
        item->trigger();
        const std::optional<Clip> &shown = editor ? rig.runtime->sheets().editor() : rig.runtime->sheets().preview();
        const std::optional<Clip> &other = editor ? rig.runtime->sheets().preview() : rig.runtime->sheets().editor();
        QVERIFY(shown);
        QCOMPARE(*shown, *rig.store->clip(clip.id));
        QVERIFY(!other);
        QCOMPARE(opened, 1);
    }

    void reminders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("due"); // empty: none
        QTest::addColumn<bool>("onReturn");
        QTest::newRow("15 minutes") << "Remind me/In 15 minutes" << "2024-05-01T12:15:00Z" << false;
        QTest::newRow("3 hours") << "Remind me/In 3 hours" << "2024-05-01T15:00:00Z" << false;
        QTest::newRow("tomorrow morning") << "Remind me/Tomorrow at 9 AM" << "2024-05-02T09:00:00Z" << false;
        QTest::newRow("on return") << "Remind me/When I return to Editor" << "" << true;
    }
    void reminders()
    {
        QFETCH(QString, path);
        QFETCH(QString, due);
        QFETCH(bool, onReturn);
        if (path.contains(u"Tomorrow") && QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()) != 0)
            QSKIP("the expected morning is that of a UTC system (the tests run with TZ=UTC)");
        Clock::Override clock(at("2024-04-30T08:00:00Z"));
        MenuRig rig;
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("call back"), QStringLiteral("Editor"),
                                 QStringLiteral("org.example.Editor"));
        clip.reminder = at("2024-06-01T00:00:00Z");
        clip.remindOnReturn = !onReturn;
        clip = rig.add(clip);
        const auto menu = rig.menuFor(clip);
        QAction *item = itemAt(*menu, path);
        QVERIFY(item);
        clock.set(at("2024-05-01T12:00:00Z")); // the date counts from the click
        item->trigger();

        const std::optional<Date> expected = due.isEmpty() ? std::nullopt : std::optional(at(due.toLatin1().constData()));
        const std::optional<Clip> onDisk = rig.saved(clip.id);
        QVERIFY(onDisk);
        for (const Clip &c : {*rig.store->clip(clip.id), *onDisk}) {
            QCOMPARE(c.reminder, expected);
            QCOMPARE(c.remindOnReturn, onReturn);
            QCOMPARE(c.text, QStringLiteral("call back"));
        }
    }

    // The menu and its "Move to" and "Remind me" submenus as drawn, in light and dark, as
    // build/screenshots/clip-menu*-<scheme>.png: names with '&' must read as typed.
    void screenshots()
    {
        // In the application's own style, as the program draws its menus.
        ui::Appearance::apply(QStringLiteral("Light"));
        MenuRig rig;
        rig.addCollection(QStringLiteral("Work"), {});
        rig.addCollection(QStringLiteral("R&D"), {});
        Clip clip = Clip::create(ClipKind::text, QString(), QStringLiteral("hello"), QStringLiteral("Text & Co"),
                                 QStringLiteral("org.example.Editor"));
        clip.pinned = true;
        clip = rig.add(clip);
        const auto menu = rig.menuFor(clip, {{QStringLiteral("Saved"), QStringLiteral("To do & doing")}, {}});
        const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots"));
        QVERIFY(QDir().mkpath(folder));
        const std::pair<QMenu *, const char *> shots[] = {{menu.get(), "clip-menu"},
                                                         {itemAt(*menu, QStringLiteral("Move to"))->menu(), "clip-menu-move-to"},
                                                         {itemAt(*menu, QStringLiteral("Remind me"))->menu(), "clip-menu-remind-me"}};
        for (const auto &[shown, name] : shots) {
            for (const auto &[scheme, suffix] : {std::pair{ui::Scheme::light, "light"}, std::pair{ui::Scheme::dark, "dark"}}) {
                ui::Appearance::apply(shown, scheme);
                shown->ensurePolished();
                shown->resize(shown->sizeHint());
                const QPixmap picture = shown->grab();
                QVERIFY(!picture.isNull());
                QVERIFY(picture.save(folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(name), QLatin1String(suffix))));
            }
        }
    }
};

ONDREL_TEST(TestClipMenu)
#include "TestClipMenu.moc"
