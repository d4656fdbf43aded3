#include "TestRegistry.h"

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "library/LibraryFilterRow.h"
#include "library/LibraryWindowState.h"
#include "library/SymbolMenuButton.h"
#include "ui/Controls.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// The filter row over clips of several kinds from applications whose names differ in case,
// repeat, and hold an ampersand or a double quote.
struct FilterRig {
    FilterRig() : f(*rig.store)
    {
        f.add({QStringLiteral("Note"), ClipKind::text, QStringLiteral("editor")});
        f.add({QStringLiteral("Site"), ClipKind::link, QStringLiteral("Browser")});
        f.add({QStringLiteral("Shot"), ClipKind::image, QStringLiteral("Browser")});
        f.add({QStringLiteral("Query"), ClipKind::code, QStringLiteral("Salt & Pepper")});
        f.add({QStringLiteral("Quote"), ClipKind::text, QStringLiteral("Say \"Hi\"")});
        state = std::make_unique<LibraryWindowState>(*rig.store);
        row = std::make_unique<LibraryFilterRow>(*state);
    }

    QStringList selectedPills() const
    {
        QStringList out;
        for (ui::FilterPill *pill : row->findChildren<ui::FilterPill *>())
            if (pill->isSelected())
                out.append(pill->text());
        return out;
    }

    QList<QAction *> menuItems() const
    {
        emit row->sourceMenu()->aboutToShow();
        return row->sourceMenu()->actions();
    }

    QStringList menuTexts() const
    {
        QStringList out;
        for (QAction *action : menuItems())
            out.append(action->text());
        return out;
    }

    void chooseSource(const QString &name)
    {
        for (QAction *action : menuItems())
            if (action->data().toString() == name) {
                action->trigger();
                return;
            }
        QFAIL("no such source");
    }

    QStringList shown()
    {
        state->refresh();
        return f.titles(state->clips());
    }

    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<LibraryWindowState> state;
    std::unique_ptr<LibraryFilterRow> row;
};

} // namespace

class TestLibraryFilters : public QObject {
    Q_OBJECT
private slots:
    void kindPills()
    {
        FilterRig r;
        QStringList labels;
        for (ui::FilterPill *pill : r.row->findChildren<ui::FilterPill *>())
            labels.append(pill->text());
        QCOMPARE(labels, (QStringList{"All", "Text", "Link", "Image", "Code", "Color"}));
        QCOMPARE(r.selectedPills(), QStringList{"All"});
        QCOMPARE(r.shown().size(), qsizetype(5));

        ui::FilterPill *image = r.row->pill(ClipKind::image);
        QTest::mouseClick(image, Qt::LeftButton);
        QCOMPARE(r.state->kind(), std::optional<ClipKind>(ClipKind::image));
        QCOMPARE(r.shown(), QStringList{"Shot"});
        QCOMPARE(r.selectedPills(), QStringList{"Image"});
        // Clicking the chosen pill keeps it.
        QTest::mouseClick(image, Qt::LeftButton);
        r.state->refresh();
        QCOMPARE(r.selectedPills(), QStringList{"Image"});
        QCOMPARE(r.state->kind(), std::optional<ClipKind>(ClipKind::image));
        // A kind chosen elsewhere (the sidebar) shows here too.
        r.state->setKind(ClipKind::text);
        QTRY_COMPARE(r.selectedPills(), QStringList{"Text"});
        QCOMPARE(r.shown(), (QStringList{"Quote", "Note"}));

        QTest::mouseClick(r.row->pill(std::nullopt), Qt::LeftButton);
        QVERIFY(!r.state->kind());
        QCOMPARE(r.shown().size(), qsizetype(5));
        QCOMPARE(r.selectedPills(), QStringList{"All"});
    }

    // Every application once, by code points (upper case first); '&' doubled in the item's
    // text so it shows as written; the item carries the name itself.
    void sourceMenuNarrowsTheList()
    {
        FilterRig r;
        SymbolMenuButton *button = r.row->sourceButton();
        QCOMPARE(button->toolTip(), QStringLiteral("Filter by source app"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Source app filter"));
        QCOMPARE(r.menuTexts(), (QStringList{"All apps", "Browser", "Salt && Pepper", "Say \"Hi\"", "editor"}));
        QCOMPARE(button->symbol(), QStringLiteral("line.3.horizontal.decrease"));

        r.chooseSource(QStringLiteral("Browser"));
        QCOMPARE(r.state->source(), QStringLiteral("Browser"));
        QCOMPARE(r.shown(), (QStringList{"Shot", "Site"}));
        QCOMPARE(button->symbol(), QStringLiteral("line.3.horizontal.decrease.circle.fill"));
        // The kind and the source narrow together.
        QTest::mouseClick(r.row->pill(ClipKind::link), Qt::LeftButton);
        QCOMPARE(r.shown(), QStringList{"Site"});
        QTest::mouseClick(r.row->pill(std::nullopt), Qt::LeftButton);

        r.chooseSource(QStringLiteral("Salt & Pepper"));
        QCOMPARE(r.shown(), QStringList{"Query"});
        // A name with a double quote, which no search token can carry, is reached here.
        r.chooseSource(QStringLiteral("Say \"Hi\""));
        QCOMPARE(r.shown(), QStringList{"Quote"});

        r.chooseSource(LibraryWindowState::kAllApps);
        QCOMPARE(r.shown().size(), qsizetype(5));
        QCOMPARE(button->symbol(), QStringLiteral("line.3.horizontal.decrease"));
    }

    // The menu is built from the library when it opens: a new application shows up, one whose
    // last clip went away is gone; a chosen source keeps its name and the list stays empty.
    void sourceMenuFollowsTheLibrary()
    {
        FilterRig r;
        r.chooseSource(QStringLiteral("editor"));
        QCOMPARE(r.shown(), QStringList{"Note"});
        r.rig.store->remove({r.f.ids.value(QStringLiteral("Note"))});
        r.f.add({QStringLiteral("Mail"), ClipKind::text, QStringLiteral("Mail")});
        QCOMPARE(r.menuTexts(), (QStringList{"All apps", "Browser", "Mail", "Salt && Pepper", "Say \"Hi\""}));
        QCOMPARE(r.state->source(), QStringLiteral("editor"));
        QCOMPARE(r.shown(), QStringList{});
        QCOMPARE(r.row->sourceButton()->symbol(), QStringLiteral("line.3.horizontal.decrease.circle.fill"));
    }

    void menuText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Files") << QStringLiteral("Files");
        QTest::newRow("ampersands") << QStringLiteral("A&B && C") << QStringLiteral("A&&B &&&& C");
        QTest::newRow("markup stays text") << QStringLiteral("<b>Bold</b>") << QStringLiteral("<b>Bold</b>");
        QTest::newRow("tab") << QStringLiteral("A\tB") << QStringLiteral("A B");
    }
    void menuText()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(LibraryFilterRow::menuText(name), text);
    }
};

ONDREL_TEST(TestLibraryFilters)
#include "TestLibraryFilters.moc"
