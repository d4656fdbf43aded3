/*
 * Exercises the small shared controls outside the application's own windows: tool buttons, filter
 * pills, the brand and the empty library. Checks work on two levels, the values a control reports,
 * such as names, size hints and a pill's Look, and the pixels it paints, read back with grab().
 * Themed tests apply a scheme to a plain parent widget, place the control in it and compare
 * against Theme for that same scheme. The last test only saves a picture for each scheme and
 * judges nothing in it.
 */
#include "Screenshots.h"
#include "TestRegistry.h"

#include "TempLibrary.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/EmptyLibrary.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::ui;
using namespace ondrel::test;

namespace {

// Writes #aarrggbb with alpha included, so colours that differ only in opacity compare as
// different, and a failure prints readable values.
QString rgb(const QColor &color) { return color.name(QColor::HexArgb); }

} // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each row of a data-driven one, passed
    // or failed, so every row starts from the same application appearance.
    void cleanup() { Appearance::apply(QStringLiteral("Light")); }

    void toolButtonNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("identifier");
        // Qt Test stores a plain literal as a QString here, which is why it fits a QString column.
        QTest::newRow("several words") << "Save Current Clipboard" << "save-current-clipboard";
        QTest::newRow("one word") << "Settings" << "settings";
        QTest::newRow("already lower case") << "new note" << "new-note";
        // Spaces are replaced one for one and not collapsed: the two spaces between A and B become
        // two hyphens.
        QTest::newRow("every space") << "A  B" << "a--b";
    }
    void toolButtonNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, identifier);
        // The single title argument feeds the object name, the tooltip and the accessible name;
        // only the object name is transformed.
        ToolButton button(QStringLiteral("plus"), title);
        QCOMPARE(button.objectName(), identifier);
        QCOMPARE(button.toolTip(), title);
        QCOMPARE(button.accessibleName(), title);
        QCOMPARE(button.sizeHint(), QSize(32, 32));
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        // Fixes the size at 32 by 32, so that the click at (2, 2) lands near the corner, well away
        // from the symbol in the middle.
        button.resize(button.sizeHint());
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2)); // the whole square takes clicks
        QCOMPARE(clicked.count(), 1);
    }

    void toolButtonDrawsItsSymbolOnTheSurface_data()
    {
        QTest::addColumn<int>("scheme");
        // The scheme is stored as an int and cast back in the test, so the column needs nothing
        // from the enum type itself.
        QTest::newRow("light") << int(Scheme::light);
        QTest::newRow("dark") << int(Scheme::dark);
    }
    void toolButtonDrawsItsSymbolOnTheSurface()
    {
        QFETCH(int, scheme);
        QWidget window;
        Appearance::apply(&window, Scheme(scheme));
        auto *button = new ToolButton(QStringLiteral("plus"), QStringLiteral("Add clip"), &window);
        button->resize(32, 32);
        window.show();
        const QImage image = button->grab().toImage();
        // Top centre: inside the filled square but above the plus. The fixed pixel positions in
        // this test count on a device pixel ratio of 1, where the grabbed image is 32 by 32.
        QCOMPARE(QColor(image.pixel(16, 4)), Theme::surface(Scheme(scheme)));
        // The plus is drawn in the label colour around the middle: far from the surface.
        qreal contrast = 0;
        // Keeps the largest lightness difference found in the middle 8 by 8 block. One strong
        // pixel is enough, so blended edges do no harm, and the absolute value lets the same limit
        // serve light symbols on dark and dark on light.
        for (int y = 12; y < 20; ++y)
            for (int x = 12; x < 20; ++x)
                contrast = std::max(contrast, qreal(std::abs(QColor(image.pixel(x, y)).lightnessF() - Theme::surface(Scheme(scheme)).lightnessF())));
        QVERIFY2(contrast > 0.6, qPrintable(QString::number(contrast)));
        // Corners are rounded: the corner pixel shows the window, not the surface.
        QVERIFY(QColor(image.pixel(0, 0)) != Theme::surface(Scheme(scheme)));
    }

    void pillLooks_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("color"); // "-" for none
        // Colour cells hold either a #aarrggbb value or a word such as "surface", which pillLooks
        // resolves for the scheme at hand, so one row serves both schemes.
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("dot"); // "-" for no dot
        QTest::addColumn<QString>("outline"); // "clear", "border", "primary18"
        QTest::newRow("selected, light colour: black text and dot") << true << "#F4A340" << "#fff4a340" << "#ff000000" << "#ff000000" << "primary18";
        QTest::newRow("selected, dark colour: white text and dot") << true << "#203060" << "#ff203060" << "#ffffffff" << "#ffffffff" << "primary18";
        // The same blue as the fallback in the next two rows, yet with different text: given as a
        // colour it gets black text and a dot, while as the fallback it gets white text and no
        // dot.
        QTest::newRow("selected, the accent as a colour is light enough for black") << true << "#0080ff" << "#ff0080ff" << "#ff000000" << "#ff000000" << "primary18";
        // A colour that cannot be read must look exactly like no colour at all, so the expected
        // cells equal those of the next row.
        QTest::newRow("selected, unreadable colour: accent, no dot, no outline") << true << "blue-ish" << "#ff0080ff" << "#ffffffff" << "-" << "clear";
        QTest::newRow("selected, no colour") << true << "-" << "#ff0080ff" << "#ffffffff" << "-" << "clear";
        // Alpha is read from the end: 30B868 is the colour and 10 its alpha, which is replaced by
        // ff. Qt's own parsing of eight digits takes alpha first and would give b86810 instead.
        QTest::newRow("selected, colour with alpha is drawn opaque") << true << "#30B86810" << "#ff30b868" << "#ff000000" << "#ff000000" << "primary18";
        QTest::newRow("unselected, no colour") << false << "-" << "surface" << "primary" << "-" << "border";
        QTest::newRow("unselected, colour: tinted dot") << false << "#E96476" << "surface" << "primary" << "#ffe96476" << "border";
        QTest::newRow("unselected, unreadable colour: no dot") << false << "#12" << "surface" << "primary" << "-" << "border";
    }
    void pillLooks()
    {
        QFETCH(bool, selected);
        QFETCH(QString, color);
        QFETCH(QString, background);
        QFETCH(QString, text);
        QFETCH(QString, dot);
        QFETCH(QString, outline);
        for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
            const std::optional<QString> given = color == QLatin1String("-") ? std::nullopt : std::optional(color);
            const FilterPill::Look look = FilterPill::look(selected, given, scheme);
            // Turns a table word into the colour of the current scheme. A cell that is no known
            // word is returned as it stands, as a literal value.
            const auto expected = [&](const QString &name) {
                if (name == QLatin1String("surface"))
                    return rgb(Theme::surface(scheme));
                if (name == QLatin1String("primary"))
                    return rgb(Theme::primary(scheme));
                if (name == QLatin1String("border"))
                    return rgb(Theme::border(scheme));
                if (name == QLatin1String("primary18"))
                    return rgb(Theme::withOpacity(Theme::primary(scheme), 0.18));
                if (name == QLatin1String("clear"))
                    return QStringLiteral("#00000000");
                return name;
            };
            QCOMPARE(rgb(look.background), expected(background));
            QCOMPARE(rgb(look.text), expected(text));
            // Compared without expected(), because the dot cells hold only literal values or "-".
            QCOMPARE(look.dot ? rgb(*look.dot) : QStringLiteral("-"), dot);
            // A fully transparent colour may carry any red, green and blue, so alpha 0 is first
            // brought to one spelling that "clear" can match.
            QCOMPARE(look.outline.alpha() ? rgb(look.outline) : QStringLiteral("#00000000"), expected(outline));
            // The ring is checked only around a tinted dot on an unselected pill.
            if (!selected && look.dot)
                QCOMPARE(rgb(look.dotRing), rgb(Theme::withOpacity(Theme::primary(scheme), 0.22)));

            // The pill paints what its look says: its middle-right area is the background.
            QWidget window;
            Appearance::apply(&window, scheme);
            auto *pill = new FilterPill(QStringLiteral("Work"), given, &window);
            pill->setSelected(selected);
            pill->resize(pill->sizeHint());
            window.show();
            const QImage image = pill->grab().toImage();
            // This point must clear the label on its left and the rounded end on its right, or the
            // compare would read text or window pixels.
            const QColor painted(image.pixel(image.width() - 8, image.height() / 2));
            QCOMPARE(rgb(painted), rgb(look.background));
            // A dot makes the pill wider by the dot and its spacing.
            FilterPill plain(QStringLiteral("Work"));
            // Both pills have the same label, so its width cancels out and only the dot is left.
            // The unreadable colours expect 0, so the width follows the dot drawn and not the
            // colour given. plain is never selected, so selection must not change the width
            // either.
            QCOMPARE(pill->sizeHint().width() - plain.sizeHint().width(), look.dot ? 12 : 0);
        }
    }

    // A click only emits clicked(), and the owner then calls setSelected(). One click on an
    // unselected pill and one on a selected pill both leave the state alone, which rules out
    // setting as well as toggling.
    void pillSelectionIsTheCallersChoice()
    {
        FilterPill pill(QStringLiteral("Favorites"));
        pill.resize(pill.sizeHint());
        pill.show();
        QSignalSpy clicked(&pill, &QAbstractButton::clicked);
        QTest::mouseClick(&pill, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!pill.isSelected()); // a click does not select by itself
        // isChecked() has to agree with isSelected() in both states, although a checkable button
        // would normally flip on a click.
        QVERIFY(!pill.isChecked());
        pill.setSelected(true);
        QVERIFY(pill.isChecked()); // read as selected by assistive technology
        QTest::mouseClick(&pill, Qt::LeftButton);
        QVERIFY(pill.isSelected());
        QCOMPARE(pill.accessibleName(), QStringLiteral("Favorites"));
    }

    void brandReadsAsOne()
    {
        Brand brand;
        QCOMPARE(brand.accessibleName(), QStringLiteral("Ondrel"));
        QVERIFY(brand.findChildren<QWidget *>().isEmpty()); // no separate mark or name to read
        // Size checks are lower bounds, since the room the name needs depends on the font.
        QVERIFY(brand.sizeHint().height() >= 30);
        QVERIFY(brand.sizeHint().width() > 30 + 11 + 40);
        // The mark is drawn in the accent colour.
        brand.resize(brand.sizeHint());
        brand.show();
        const QImage image = brand.grab().toImage();
        // Counts pixels in the left 30 columns that match the accent exactly. Blended edge pixels
        // do not count, so the limit is kept low. The width check above ensures the image has
        // those columns.
        int accent = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 30; ++x)
                accent += QColor(image.pixel(x, y)) == Theme::accent();
        QVERIFY(accent > 20);
    }

    // A strip of the shared controls (and the empty library beside them) in both schemes, for a
    // look by eye.
    void screenshots_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(Scheme::light);
        QTest::newRow("dark") << int(Scheme::dark);
    }
    void screenshots()
    {
        QFETCH(int, scheme);
        TempLibrary dir;
        // Declared before strip, so the EmptyLibrary views built on the store are destroyed first,
        // and the temporary folder goes last.
        ClipStore store(dir.file(QStringLiteral("library")));
        QWidget strip;
        Appearance::apply(&strip, Scheme(scheme));
        strip.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&strip);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(18);
        column->addWidget(new Brand(&strip));
        // Made without a parent: addLayout() below hands it to column. The controls are children
        // of strip, which therefore frees them all when it goes out of scope.
        auto *tools = new QHBoxLayout;
        tools->setSpacing(8);
        for (const char *name : {"magnifyingglass", "plus", "square.grid.2x2", "list.bullet", "rectangle.split.3x1",
                                 "line.3.horizontal.decrease", "ellipsis", "trash", "pencil", "xmark"})
            tools->addWidget(new ToolButton(QString::fromLatin1(name), QString::fromLatin1(name), &strip));
        tools->addStretch();
        column->addLayout(tools);
        auto *pills = new QHBoxLayout;
        pills->setSpacing(8);
        // A null colour becomes nullopt below, meaning no colour, while "nonsense" is passed on to
        // show the fallback for an unreadable one.
        const struct {
            const char *label;
            const char *color;
            bool selected;
        } rows[] = {{"All", nullptr, true},     {"Links", nullptr, false},      {"Work", "#F4A340", true},
                    {"Night", "#203060", true},  {"Ideas", "#E96476", false},    {"Broken", "nonsense", true},
                    {"Gray", "#9999A1", false}};
        for (const auto &row : rows) {
            auto *pill = new FilterPill(QString::fromLatin1(row.label),
                                        row.color ? std::optional(QString::fromLatin1(row.color)) : std::nullopt, &strip);
            pill->setSelected(row.selected);
            pills->addWidget(pill);
        }
        pills->addStretch();
        column->addLayout(pills);
        auto *symbols = new QHBoxLayout;
        symbols->setSpacing(10);
        // Takes the names from Symbols itself, so a symbol added to that list appears in the
        // picture without a change here.
        for (const QString &name : Symbols::names()) {
            auto *label = new QLabel(&strip);
            label->setPixmap(Symbols::icon(name, &strip).pixmap(20));
            label->setToolTip(name);
            symbols->addWidget(label);
        }
        symbols->addStretch();
        column->addLayout(symbols);
        auto *empties = new QHBoxLayout;
        auto *empty = new EmptyLibrary(store, &strip);
        auto *searching = new EmptyLibrary(store, &strip);
        // Only this view is switched, so the picture shows the empty library and the search
        // without results side by side.
        searching->setSearching(true);
        for (EmptyLibrary *view : {empty, searching}) {
            view->setMinimumSize(380, 300);
            view->setAutoFillBackground(true);
            // Works on a copy of the palette and sets it back. Window is the role that
            // autoFillBackground paints with, so each view stands on the canvas colour.
            QPalette canvas = view->palette();
            canvas.setColor(QPalette::Window, Theme::canvas(Scheme(scheme)));
            view->setPalette(canvas);
            empties->addWidget(view);
        }
        column->addLayout(empties);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        strip.setFocus(); // no control shows the focus ring
        const QImage image = strip.grab().toImage();
        // The row's tag goes into the name, giving controls-light.png and controls-dark.png, so
        // the rows do not overwrite each other. save() returns false if the file cannot be
        // written, which fails the row.
        QVERIFY(image.save(screenshotFolder() + QStringLiteral("/controls-%1.png").arg(QLatin1String(QTest::currentDataTag()))));
    }
};

ONDREL_TEST(TestControls)
#include "TestControls.moc"
