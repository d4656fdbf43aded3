/*
 * Exercises the widgets that show a clip as a card or a list row, from the wording of their labels
 * down to painted pixels, pointer events and accessibility. Most cases build a temporary store,
 * add clips, bind a widget to one of them and compare what it shows or what it writes back. The
 * clock is fixed for the store-backed cases, so ages are exact. Widgets show the state given by
 * the last bind; where a case changes a clip behind a widget's back, it has to bind again. Cases
 * about clicks and drags place the widget in a clip area, whose signals they watch.
 */
#include "Screenshots.h"
#include "TestRegistry.h"

#include "MediaFixtures.h"
#include "RuntimeRig.h"
#include "TempLibrary.h"
#include "WindowInput.h"
#include "clips/ClipAreaLayout.h"
#include "clips/ClipBatchActions.h"
#include "clips/LazyClipArea.h"
#include "clips/cards/ClipCardFactory.h"
#include "clips/cards/ClipCardWidget.h"
#include "clips/cards/ClipContent.h"
#include "clips/cards/ClipDragHandle.h"
#include "clips/cards/ClipMetadataLine.h"
#include "clips/cards/ClipRowWidget.h"
#include "clips/cards/MediaPreviewFactory.h"
#include "clips/cards/ElidedLabel.h"
#include "clips/cards/RelativeTime.h"
#include "clips/cards/SourceAppIcon.h"
#include "clips/cards/SymbolButton.h"
#include "model/ClipKind.h"
#include "model/LibraryCoding.h"
#include "previews/CombinedClipPreview.h"
#include "previews/MediaThumbnail.h"
#include "previews/PreviewService.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"
#include "util/Clock.h"
#include "util/Uuid.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// Makes these enums usable as column types in the data tables below.
Q_DECLARE_METATYPE(ClipContent::Form)
Q_DECLARE_METATYPE(ClipKind)

namespace {

constexpr double kNow = 800'000'000; // seconds since 2001, the fixed "now" of these tests

// A store in a temporary folder, a presentation over it, and clips made in one line.
struct CardRig {
    // The order of these members matters: the store opens in the folder and the presentation
    // refers to the store. Destruction runs the other way, so the store is gone before its folder
    // is removed.
    TempLibrary folder;
    ClipStore store{folder.path()};
    ClipPresentation presentation{store};
    Clock::Override clock{Date(kNow)};

    QUuid add(Clip clip)
    {
        // Relies on the insert handing back an identifier, so the clips given here must be ones
        // the store accepts.
        return *store.insert(std::move(clip), false).id;
    }
    // The age counts back from the fixed now. Left out, it is 300 seconds, old enough not to read
    // as now.
    QUuid add(ClipKind kind, const QString &title, const QString &text, double ageSeconds = 300)
    {
        Clip clip = Clip::create(kind, title, text, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        clip.createdAt = Date(kNow - ageSeconds);
        return add(std::move(clip));
    }
    QUuid collection(const QString &name, const QString &color)
    {
        // Adding gives no identifier back, so the last collection of a fresh snapshot is taken as
        // the new one. The colour is then set in a second step, by identifier.
        store.addCollection(name);
        const QUuid id = store.snapshot().collections.constLast().id;
        store.updateCollections([&](QList<ClipCollection> &list) {
            for (ClipCollection &c : list)
                if (c.id == id)
                    c.color = color;
        });
        return id;
    }
    void edit(const QUuid &id, const std::function<void(Clip &)> &change) { store.update(id, change); }
    ClipRef ref(const QUuid &id) const { return store.clipRef(id); }

    // The clip as the library file holds it after the store has written.
    std::optional<Clip> saved(const QUuid &id)
    {
        // Pending changes have to be written first, or the file would still show the state before
        // the click under test. A failed write, an unreadable file and a clip that is not there
        // all give an empty result.
        if (!store.flush())
            return std::nullopt;
        QFile file(store.libraryPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const Clip &clip : coding::decodeLibrary(file.readAll()).clips)
            if (clip.id == id)
                return clip;
        return std::nullopt;
    }
};

void sendMouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Every event of the window system carries its own time.
    static quint64 time = 1000;
    // A move carries no button of its own, only those held down, while the other events name the
    // left one. The held buttons describe the state after the event, so a release is sent with
    // none.
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
    event.setTimestamp(++time);
    QCoreApplication::sendEvent(w, &event);
}

QString repeated(const QString &unit, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += unit;
    return s;
}

// A card at its usual size, shown offscreen.
std::unique_ptr<ClipCardWidget> shownCard(const ClipPresentation &presentation, ClipRef clip, int width = 280)
{
    // Sized before the bind, so that the content is laid out once at its final size. The height
    // comes from the size hint, which depends on whether the presentation is compact.
    auto card = std::make_unique<ClipCardWidget>(presentation);
    card->resize(width, card->sizeHint().height());
    card->bind(std::move(clip), false);
    card->show();
    return card;
}

} // namespace

class TestClipCard : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, so an appearance changed by
    // one case cannot colour the next.
    void cleanup() { ui::Appearance::apply(QStringLiteral("Light")); }

    // The rows sit on both sides of each change of unit. Values are cut and not rounded: one
    // second short of an hour is still 59 minutes.
    void relativeTimes_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<QString>("text");
        const double min = 60, hr = 3600, day = 86400;
        QTest::newRow("just made") << 0.0 << "now";
        QTest::newRow("59 s") << 59.9 << "now";
        // A clip dated in the future, for example after the system clock was set back, reads as
        // now and not as a negative age.
        QTest::newRow("ahead of the clock") << -3 * hr << "now";
        QTest::newRow("1 min") << min << "1 min ago";
        QTest::newRow("just under an hour") << hr - 1 << "59 min ago";
        QTest::newRow("1 hr") << hr << "1 hr ago";
        QTest::newRow("just under a day") << day - 1 << "23 hr ago";
        QTest::newRow("one day") << day << "yesterday";
        QTest::newRow("just under two days") << 2 * day - 1 << "yesterday";
        QTest::newRow("two days") << 2 * day << "2 days ago";
        QTest::newRow("just under a week") << 7 * day - 1 << "6 days ago";
        QTest::newRow("a week") << 7 * day << "1 wk ago";
        // Weeks last until day 29: 29 / 7 is 4. From day 30 on, months of 30 days take over, so
        // 364 days give 12 months, and a year starts at 365.
        QTest::newRow("29 days") << 29 * day << "4 wk ago";
        QTest::newRow("30 days") << 30 * day << "1 mo ago";
        QTest::newRow("364 days") << 364 * day << "12 mo ago";
        QTest::newRow("365 days") << 365 * day << "1 yr ago";
        QTest::newRow("three years") << 3 * 365 * day + 5 << "3 yr ago";
    }
    void relativeTimes()
    {
        QFETCH(double, age);
        QFETCH(QString, text);
        QCOMPARE(relativeTime(Date(kNow - age), Date(kNow)), text);
    }

    // The card's time label follows the shared minute tick, not a timer of its own.
    void timeLabelFollowsTheTick()
    {
        CardRig rig;
        // 30 seconds old at the start. Advancing the clock by 125 makes it 155 seconds, which is 2
        // whole minutes.
        const QUuid id = rig.add(ClipKind::text, QStringLiteral("Hello"), QStringLiteral("Hello"), 30);
        auto card = shownCard(rig.presentation, rig.ref(id));
        QCOMPARE(card->timeLabel()->fullText(), QStringLiteral("now"));
        rig.clock.advance(125);
        // Time has passed but no tick has come, so the old text must still be there; a timer or a
        // repaint that reads the clock would break this.
        QCOMPARE(card->timeLabel()->fullText(), QStringLiteral("now"));
        RelativeTimeTicker::shared().tickNow();
        QCOMPARE(card->timeLabel()->fullText(), QStringLiteral("2 min ago"));
        // The footer was laid out for "now": the longer text gets the room it needs.
        QVERIFY(card->timeLabel()->naturalWidth() > 0);
        // Equal and not just wide enough: a footer that kept the width of now would cut the longer
        // text short.
        QCOMPARE(card->timeLabel()->width(), card->timeLabel()->naturalWidth());
    }

    // The horizontal shelf's cards, 130 to 270 wide: the source always shows at least its start
    // (with "…"), the time has room for its longest text, and nothing overlaps. Narrow cards
    // stack the footer: source and time on a row above the toggles.
    void shelfCardFooter_data()
    {
        // The two narrow widths must stack and the widest must not, which brackets the point where
        // the footer changes its form.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("130") << 130 << true;
        QTest::newRow("170") << 170 << true;
        QTest::newRow("270") << 270 << false;
    }
    void shelfCardFooter()
    {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        CardRig rig;
        rig.presentation.compact = true;
        // A source name too long for these cards, so that the footer has to share out its space.
        Clip clip = Clip::create(ClipKind::text, QStringLiteral("Notes"), QStringLiteral("Notes"),
                                 QStringLiteral("Thunderbird Mail"), QStringLiteral("org.mozilla.Thunderbird"));
        clip.createdAt = Date(kNow - 3 * 86400);
        const QUuid id = rig.add(clip);
        auto card = std::make_unique<ClipCardWidget>(rig.presentation);
        // The height is given directly, not taken from the size hint, because the shelf decides
        // how tall its cards are.
        card->resize(width, 182);
        card->bind(rig.ref(id), false);
        card->show();
        QCOMPARE(card->stacksFooter(), stacked);
        const QRect source = card->sourceLabel()->geometry();
        const QRect time = card->timeLabel()->geometry();
        // The first pixel that belongs to the padding. The checks below compare against right + 1
        // because QRect::right() is the last pixel inside.
        const int right = width - card->padding();
        QVERIFY2(source.width() >= card->sourceStartWidth(), qPrintable(QString::number(source.width())));
        QVERIFY(card->timeLabel()->width() >= card->timeLabel()->naturalWidth());
        // When stacked, the time column keeps the width of its longest possible text, so the
        // source does not change its width as the clip ages.
        if (stacked)
            QCOMPARE(card->timeLabel()->width(), card->longestTimeWidth());
        QVERIFY(source.right() < time.left());
        QVERIFY(time.right() < right + 1);
        // Together with the check before it this fixes the reading order icon, source, time, with
        // no shared pixels.
        QVERIFY(card->sourceIcon()->geometry().right() < source.left());
        // The toggles may sit beside the labels or below them depending on the form, so the check
        // asks only that they do not overlap and stay inside the padding.
        for (QWidget *toggle : {static_cast<QWidget *>(card->pinButton()), static_cast<QWidget *>(card->favoriteButton()),
                                static_cast<QWidget *>(card->dragHandle())}) {
            QVERIFY(!toggle->geometry().intersects(source));
            QVERIFY(!toggle->geometry().intersects(time));
            QVERIFY(toggle->geometry().right() < right + 1);
        }
        // The upper edge of the footer is the source row when stacked, but may be the toggles
        // otherwise; the smaller of the two tops holds for both.
        QVERIFY(card->content()->geometry().bottom() < qMin(source.top(), card->pinButton()->geometry().top()));
    }

    // Two things make a text long: 90 characters or more, or a line feed in it. A long text may
    // show its title and is limited to six lines, while a short one never shows its title.
    void textForms_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ClipContent::Form>("form");
        QTest::addColumn<bool>("titleLine");
        QTest::addColumn<int>("lineLimit");
        const QString t89 = repeated(QStringLiteral("a"), 89);
        const QString t90 = repeated(QStringLiteral("a"), 90);
        // e + combining acute: two code units, one character each time.
        const QString accents89 = repeated(QStringLiteral("e\u0301"), 89);
        // The two row pairs with 89 and 90 use one and two code units for a character. The
        // accented text of 89 characters has 178 units, so counting units would make it long.
        QTest::newRow("89 characters") << "Title" << t89 << ClipContent::Form::shortText << false << 0;
        QTest::newRow("90 characters") << "Title" << t90 << ClipContent::Form::longText << true << 6;
        QTest::newRow("89 characters of two code units") << "Title" << accents89 << ClipContent::Form::shortText << false << 0;
        QTest::newRow("one more of them") << "Title" << accents89 + QStringLiteral("e\u0301") << ClipContent::Form::longText << true << 6;
        QTest::newRow("short with a line feed") << "Title" << "a\nb" << ClipContent::Form::longText << true << 6;
        QTest::newRow("line feed first") << "Title" << "\nb" << ClipContent::Form::longText << true << 6;
        // CR LF forms a single character that differs from a lone line feed, so the text stays
        // short although it holds the code unit.
        QTest::newRow("CR LF is no line feed") << "Title" << "a\r\nb" << ClipContent::Form::shortText << false << 0;
        // A title that only repeats the text would show the same words twice, so its line is left
        // out.
        QTest::newRow("long, title equals text") << t90 << t90 << ClipContent::Form::longText << false << 6;
        QTest::newRow("short never shows its title") << "Other" << "short" << ClipContent::Form::shortText << false << 0;
    }
    void textForms()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(ClipContent::Form, form);
        QFETCH(bool, titleLine);
        QFETCH(int, lineLimit);
        CardRig rig;
        auto card = shownCard(rig.presentation, rig.ref(rig.add(ClipKind::text, title, text)));
        QCOMPARE(card->content()->form(), form);
        QCOMPARE(card->content()->showsTitle(), titleLine);
        QCOMPARE(card->content()->titleLine(), titleLine ? title : QString());
        QCOMPARE(card->content()->lineLimit(), lineLimit);
        // Plain text is drawn by the content itself; a preview widget here would mean the wrong
        // form was chosen or an old one was left behind.
        QVERIFY(!card->content()->preview());
    }

    // A long text shows at most six lines, and never a line cut off at the bottom.
    void longTextLines_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("lines");
        // 80 pixels have room for three whole lines and the rest stays blank. A height too low for
        // even one line still gives one, so a card with text is not empty.
        QTest::newRow("room for more than six") << 400 << 6;
        QTest::newRow("room for three") << 80 << 3;
        QTest::newRow("too low for one") << 10 << 1;
    }
    void longTextLines()
    {
        QFETCH(int, height);
        QFETCH(int, lines);
        CardRig rig;
        QStringList many;
        for (int i = 0; i < 20; ++i)
            many.append(QStringLiteral("Line %1").arg(i));
        // Title and text are the same on purpose: no title line is shown then, and the whole
        // height is left for the lines being counted.
        const QString text = many.join(u'\n');
        ClipContent content(rig.store, nullptr);
        content.resize(300, height);
        content.setClip(rig.ref(rig.add(ClipKind::text, text, text)));
        QCOMPARE(content.form(), ClipContent::Form::longText);
        QCOMPARE(content.visibleLines(), lines);
    }

    void colorSwatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("swatch");
        QTest::addColumn<QColor>("label");
        // The label is black on light colours and white on dark ones. The short form #ff0 must be
        // widened to 255, 255, 0 before that choice is made.
        QTest::newRow("white takes black") << "#FFFFFF" << QColor(255, 255, 255) << QColor(Qt::black);
        QTest::newRow("black takes white") << "#000000" << QColor(0, 0, 0) << QColor(Qt::white);
        QTest::newRow("short yellow takes black") << "#ff0" << QColor(255, 255, 0) << QColor(Qt::black);
        QTest::newRow("navy takes white") << "#001F5C" << QColor(0, 0x1F, 0x5C) << QColor(Qt::white);
        // A text that is not a hex colour gets a fixed blue swatch, even when it is a colour name
        // that QColor itself would know.
        QTest::newRow("not a colour") << "tomato" << QColor(0x28, 0x78, 0xFF) << QColor(Qt::white);
    }
    void colorSwatches()
    {
        QFETCH(QString, text);
        QFETCH(QColor, swatch);
        QFETCH(QColor, label);
        CardRig rig;
        auto card = shownCard(rig.presentation, rig.ref(rig.add(ClipKind::color, text, text)));
        QCOMPARE(card->content()->form(), ClipContent::Form::color);
        QCOMPARE(card->content()->swatchColor().rgba(), swatch.rgba());
        QCOMPARE(card->content()->colorLabelColor(), label);
        // The label shows the stored text in capitals, so #ff0 appears as #FF0 and is not written
        // out to six digits.
        QCOMPARE(card->content()->colorLabel(), text.toUpper());
        // The swatch is painted: its colour in the middle, the label's colour in its corner.
        const QImage image = card->content()->grab().toImage();
        // A third of the way down is clear of the label, which is painted near the bottom edge.
        QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() / 3)).rgb(), swatch.rgb());
        // Smooth glyph edges mix the label with the swatch, so the search stops at the first pixel
        // of the exact label colour in the corner instead of testing one fixed place.
        bool labelDrawn = false;
        for (int x = 13; x < 60 && !labelDrawn; ++x)
            for (int y = image.height() - 28; y < image.height() - 10 && !labelDrawn; ++y)
                labelDrawn = QColor(image.pixel(x, y)).rgb() == label.rgb();
        QVERIFY(labelDrawn);
    }

    void shortcutBadges_data()
    {
        QTest::addColumn<int>("shortcut"); // 0 none, 1 disabled, 2 enabled
        QTest::newRow("no shortcut") << 0;
        QTest::newRow("switched off") << 1;
        QTest::newRow("enabled") << 2;
    }
    // Binds the same clip to a card and to a row, since both show the shortcut and both must hide
    // it when it is switched off.
    void shortcutBadges()
    {
        QFETCH(int, shortcut);
        CardRig rig;
        Clip clip = Clip::create(ClipKind::text, QStringLiteral("Sig"), QStringLiteral("Sig"), QStringLiteral("Mail"), QString());
        // Command-Option-S.
        if (shortcut)
            clip.customShortcut = Shortcut(QStringLiteral("s1"), 1, (1u << 8) | (1u << 11), shortcut == 2);
        const QUuid id = rig.add(clip);
        auto card = shownCard(rig.presentation, rig.ref(id));
        ClipRowWidget row(rig.presentation);
        row.resize(500, ClipRowWidget::kHeight);
        row.bind(rig.ref(id), false);
        QCOMPARE(card->shortcutBadge()->isVisible(), shortcut == 2);
        // The row is not shown, so isVisible() would be false in each case. isVisibleTo asks
        // whether it would appear once its row does.
        QCOMPARE(row.shortcutLabel()->isVisibleTo(&row), shortcut == 2);
        if (shortcut == 2) {
            // The stored modifier bits stand for Command and Option and appear as Super and Alt on
            // this platform, in the fixed order Alt, Super, key.
            const QString label = QStringLiteral("Alt+Super+S");
            QCOMPARE(card->shortcutBadge()->text(), label);
            QCOMPARE(card->shortcutBadge()->toolTip(), QStringLiteral("Paste with this shortcut"));
            QCOMPARE(card->shortcutBadge()->accessibleName(), QStringLiteral("Shortcut ") + label);
            // A badge 8 pixels in has its last pixel at width - 9: on a card 280 wide that is 271,
            // and 272 to 279 stay free.
            QCOMPARE(row.shortcutLabel()->text(), label);
            // Top right, 8 px in.
            QCOMPARE(card->shortcutBadge()->geometry().topRight(), QPoint(card->width() - 9, 8));
        }
    }

    void collectionDots_data()
    {
        QTest::addColumn<int>("membership"); // 0 none, 1 unknown collection, 2 listed
        QTest::addColumn<QString>("color");
        QTest::addColumn<QColor>("drawn");
        QTest::newRow("in no collection") << 0 << "#FF0000" << QColor();
        // The clip points to an identifier that no collection has. It is treated like a clip in no
        // collection: there is no dot and no failure.
        QTest::newRow("collection gone") << 1 << "#FF0000" << QColor();
        QTest::newRow("red") << 2 << "#FF0000" << QColor(255, 0, 0);
        // An unreadable colour still gets a dot, in the same blue that the swatches fall back to,
        // because the membership itself is valid.
        QTest::newRow("colour not hex") << 2 << "reddish" << QColor(0x28, 0x78, 0xFF);
    }
    void collectionDots()
    {
        QFETCH(int, membership);
        QFETCH(QString, color);
        QFETCH(QColor, drawn);
        CardRig rig;
        // A second collection with another colour comes first in the list, so taking the first
        // entry instead of matching the identifier would draw green.
        rig.collection(QStringLiteral("Other"), QStringLiteral("#00FF00"));
        const QUuid work = rig.collection(QStringLiteral("Work & play"), color);
        const QUuid id = rig.add(ClipKind::text, QStringLiteral("Note"), QStringLiteral("Note"));
        if (membership)
            rig.edit(id, [&](Clip &c) { c.collectionID = membership == 2 ? work : newUuid(); });
        auto card = shownCard(rig.presentation, rig.ref(id));
        // An invalid expected colour means that no dot may be visible; the checks on its look end
        // there.
        QCOMPARE(card->collectionDot()->isVisible(), drawn.isValid());
        if (!drawn.isValid())
            return;
        QCOMPARE(card->collectionDot()->color().rgb(), drawn.rgb());
        // The ampersand has to survive as it is and must not be taken as the mark of a keyboard
        // shortcut.
        QCOMPARE(card->collectionDot()->name(), QStringLiteral("Work & play"));
        QCOMPARE(card->collectionDot()->accessibleName(), QStringLiteral("Collection Work & play"));
        // A 5 px dot 6 px in from the bottom-left corner.
        const QImage image = card->grab().toImage();
        // The dot covers columns 6 to 10, so column 8 is its middle, and counted from the bottom
        // the same holds for height - 9. The rim is smoothed and would not match exactly.
        QCOMPARE(QColor(image.pixel(8, card->height() - 9)).rgb(), drawn.rgb());
    }

    // The toggles change the clip in the store and so in the library file, and show the new
    // state at once.
    void togglesChangeTheLibrary()
    {
        CardRig rig;
        const QUuid id = rig.add(ClipKind::text, QStringLiteral("Keep"), QStringLiteral("Keep"));
        // A second clip shows that a click changes only the one its card is bound to.
        const QUuid other = rig.add(ClipKind::text, QStringLiteral("Other"), QStringLiteral("Other"));
        auto card = shownCard(rig.presentation, rig.ref(id));
        QCOMPARE(card->pinButton()->toolTip(), QStringLiteral("Pin clip"));
        QCOMPARE(card->pinButton()->symbol(), QStringLiteral("pin"));
        QCOMPARE(card->favoriteButton()->toolTip(), QStringLiteral("Add favorite"));
        QCOMPARE(card->favoriteButton()->symbol(), QStringLiteral("star"));

        QTest::mouseClick(card->pinButton(), Qt::LeftButton);
        // Reads the clip back from the file and not from the store, which proves that the change
        // was written.
        std::optional<Clip> saved = rig.saved(id);
        QVERIFY(saved);
        QVERIFY(saved->pinned);
        QVERIFY(!saved->favorite);
        QVERIFY(!rig.saved(other)->pinned);
        // No bind happens between the click and these checks: the button has to take on its new
        // state by itself.
        QCOMPARE(card->pinButton()->toolTip(), QStringLiteral("Unpin clip"));
        QCOMPARE(card->pinButton()->accessibleName(), QStringLiteral("Unpin clip"));
        QCOMPARE(card->pinButton()->symbol(), QStringLiteral("pin.fill"));
        QCOMPARE(card->pinButton()->color(), ui::Theme::accent());

        QTest::mouseClick(card->favoriteButton(), Qt::LeftButton);
        saved = rig.saved(id);
        QVERIFY(saved->favorite);
        QCOMPARE(card->favoriteButton()->toolTip(), QStringLiteral("Remove favorite"));
        QCOMPARE(card->favoriteButton()->symbol(), QStringLiteral("star.fill"));

        // The second click on each button must undo the first, also in the file, so the buttons
        // have to act on the current state and not on the one at bind time.
        QTest::mouseClick(card->pinButton(), Qt::LeftButton);
        QTest::mouseClick(card->favoriteButton(), Qt::LeftButton);
        saved = rig.saved(id);
        QVERIFY(!saved->pinned);
        QVERIFY(!saved->favorite);
        QCOMPARE(card->pinButton()->toolTip(), QStringLiteral("Pin clip"));
        QCOMPARE(card->pinButton()->color(), ui::Theme::secondary(card.get()));
    }

    // A pooled card bound to another clip shows nothing of the one before.
    void reboundCardShowsOnlyTheNewClip()
    {
        // The first clip fills each optional part of a card: preview, badge, dot and both toggles.
        // The second has none of them, so anything left over from the first would be visible.
        CardRig rig;
        const QUuid work = rig.collection(QStringLiteral("Work"), QStringLiteral("#FF0000"));
        Clip first = Clip::create(ClipKind::link, QStringLiteral("Docs"), QStringLiteral("https://docs.example.org/a"),
                                  QStringLiteral("Browser"), QStringLiteral("org.example.Browser"));
        first.createdAt = Date(kNow - 3 * 86400);
        first.pinned = true;
        first.favorite = true;
        first.collectionID = work;
        first.customShortcut = Shortcut(QStringLiteral("s"), 1, 1u << 8, true);
        const QUuid a = rig.add(first);
        const QUuid b = rig.add(ClipKind::text, QStringLiteral("Plain words"), QStringLiteral("Plain words"), 10);

        auto card = shownCard(rig.presentation, rig.ref(a));
        // Confirms that the first clip really shows these parts; otherwise their absence later
        // would prove nothing.
        QVERIFY(card->content()->preview());
        QVERIFY(card->shortcutBadge()->isVisible());
        QVERIFY(card->collectionDot()->isVisible());
        QCOMPARE(card->sourceLabel()->fullText(), QStringLiteral("Browser"));
        QCOMPARE(card->timeLabel()->fullText(), QStringLiteral("3 days ago"));

        card->unbind();
        // A card in the pool must lose its name, or a search by name could find it for a clip it
        // no longer shows.
        QVERIFY(card->objectName().isEmpty());
        card->bind(rig.ref(b), true);
        QCOMPARE(card->objectName(), QStringLiteral("clip-") + uuidText(b));
        QCOMPARE(card->accessibleName(), QStringLiteral("Text, Plain words"));
        QCOMPARE(card->content()->form(), ClipContent::Form::shortText);
        QVERIFY(!card->content()->preview());
        // Two words of five letters and a space between them make 11 characters.
        QCOMPARE(card->metadataLine()->summary(), QStringLiteral("2 words · 11 characters"));
        QCOMPARE(card->sourceLabel()->fullText(), QStringLiteral("Editor"));
        QCOMPARE(card->timeLabel()->fullText(), QStringLiteral("now"));
        QCOMPARE(card->sourceIcon()->identifier(), QStringLiteral("org.example.Editor"));
        QCOMPARE(card->sourceIcon()->fallbackSymbol(), QStringLiteral("doc.text"));
        QVERIFY(!card->shortcutBadge()->isVisible());
        QVERIFY(!card->collectionDot()->isVisible());
        QCOMPARE(card->pinButton()->toolTip(), QStringLiteral("Pin clip"));
        QCOMPARE(card->favoriteButton()->toolTip(), QStringLiteral("Add favorite"));
        // The handle keeps its own identifier of the clip. If it were not updated, dragging this
        // card would carry away the previous one.
        QCOMPARE(card->dragHandle()->clipID(), b);
        QVERIFY(card->isSelected());

        // Straight from one clip to another, without the pool in between, the same holds.
        card->bind(rig.ref(a), false);
        // Skips unbind altogether, so the clearing may not depend on the card having passed
        // through the pool.
        card->bind(rig.ref(b), false);
        QVERIFY(!card->content()->preview());
        QVERIFY(!card->shortcutBadge()->isVisible());
        QCOMPARE(card->metadataLine()->summary(), QStringLiteral("2 words · 11 characters"));
    }

    // A preview is made again only for another clip, kind, text or attachments.
    void previewsLastWhileTheirClipStaysTheSame()
    {
        // The address is stored with blanks around it. The host can be read from it only if they
        // are trimmed first.
        CardRig rig;
        const QUuid link = rig.add(ClipKind::link, QStringLiteral("Example"), QStringLiteral("  https://www.example.com/page  "));
        auto card = shownCard(rig.presentation, rig.ref(link));
        auto *placeholder = qobject_cast<ClipPreviewPlaceholder *>(card->content()->preview());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->detail(), QStringLiteral("www.example.com"));
        QCOMPARE(placeholder->caption(), QStringLiteral("Example"));
        QCOMPARE(placeholder->geometry(), card->content()->rect());

        // Pinning changes the clip but nothing its preview is made from, so the same widget must
        // stay. Making it anew would load again and flicker on each toggle.
        rig.store.togglePin(link);
        card->bind(rig.ref(link), false);
        QCOMPARE(card->content()->preview(), placeholder);

        // Both text and title change. With the title empty, the caption falls back to the host
        // name.
        rig.edit(link, [](Clip &c) { c.text = QStringLiteral("https://other.example.net"); c.title.clear(); });
        card->bind(rig.ref(link), false);
        auto *fresh = qobject_cast<ClipPreviewPlaceholder *>(card->content()->preview());
        // Only the addresses are compared. The earlier placeholder may have been deleted by now
        // and must not be used.
        QVERIFY(fresh && fresh != placeholder);
        QCOMPARE(fresh->detail(), QStringLiteral("other.example.net"));
        QCOMPARE(fresh->caption(), QStringLiteral("other.example.net"));
    }

    void previewPlaceholders_data()
    {
        QTest::addColumn<ClipKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("rounded");
        // A text from which no host can be read gets the word Link as its detail, so the card does
        // not stay without a label.
        QTest::newRow("link without address") << ClipKind::link << "not an address" << "Link" << "Title" << false;
        QTest::newRow("image") << ClipKind::image << "" << "" << "Title" << true;
        QTest::newRow("file") << ClipKind::file << "" << "" << "Title" << false;
        QTest::newRow("svg") << ClipKind::svg << "<svg/>" << "" << "Title" << true;
        QTest::newRow("video") << ClipKind::video << "" << "" << "Title" << false;
        QTest::newRow("combined") << ClipKind::combined << "a\n\nb" << "" << "Title" << false;
    }
    void previewPlaceholders()
    {
        QFETCH(ClipKind, kind);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        QFETCH(QString, caption);
        QFETCH(bool, rounded);
        CardRig rig;
        // No preview factory is set on this presentation, so these kinds all show the plain
        // placeholder instead of a loaded picture.
        auto card = shownCard(rig.presentation, rig.ref(rig.add(kind, QStringLiteral("Title"), text)));
        QCOMPARE(card->content()->form(), ClipContent::Form::preview);
        auto *placeholder = qobject_cast<ClipPreviewPlaceholder *>(card->content()->preview());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->symbol(), clipkind::icon(kind));
        QCOMPARE(placeholder->detail(), detail);
        // A widget without a mask reports an empty region, so a filled one is the sign of rounded
        // corners. The corner pixel itself must then lie outside it.
        QCOMPARE(placeholder->caption(), caption);
        // Pictures and drawings are cut to rounded corners; files and videos are not.
        QCOMPARE(!placeholder->mask().isEmpty(), rounded);
        if (rounded)
            QVERIFY(!placeholder->mask().contains(QPoint(0, 0)));
    }

    // Words are runs between white space and characters are what a reader sees as one. Files are
    // counted only from two on and only when there is no text to count.
    void metadataSummaries_data()
    {
        QTest::addColumn<ClipKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("summary");
        const QStringList two{QStringLiteral("Assets/A/a.txt"), QStringLiteral("Assets/B/b.txt")};
        QTest::newRow("one word") << ClipKind::text << "word" << QStringList() << "1 word · 4 characters";
        QTest::newRow("blanks only") << ClipKind::text << "   " << QStringList() << "0 words · 3 characters";
        // The word takes its singular but characters does not; the expected texts follow the line
        // as it is.
        QTest::newRow("one character") << ClipKind::code << "x" << QStringList() << "1 word · 1 characters";
        // The count includes the separators: 3 + 1 + 3 + 1 + 5 + 2 + 4 + 1 = 20. Two blanks in a
        // row do not make an empty word between them.
        QTest::newRow("line breaks and tabs") << ClipKind::text << "one\ttwo\nthree  four\n" << QStringList()
                                              << "4 words · 20 characters";
        QTest::newRow("CR LF is one character") << ClipKind::text << "a\r\nb" << QStringList() << "2 words · 3 characters";
        // Three emoji held together by joiners are one character; with the blank and the two
        // letters that makes 4.
        QTest::newRow("family emoji") << ClipKind::text << "\U0001F468\u200D\U0001F469\u200D\U0001F467 ok" << QStringList()
                                      << "2 words · 4 characters";
        QTest::newRow("no-break space separates") << ClipKind::text << "a\u00A0b" << QStringList() << "2 words · 3 characters";
        QTest::newRow("svg markup") << ClipKind::svg << "<svg> </svg>" << QStringList() << "2 words · 12 characters";
        QTest::newRow("link says nothing") << ClipKind::link << "https://example.com" << QStringList() << "";
        QTest::newRow("colour says nothing") << ClipKind::color << "#FFFFFF" << QStringList() << "";
        QTest::newRow("one file") << ClipKind::file << "a.txt" << two.mid(0, 1) << "";
        QTest::newRow("two files") << ClipKind::file << "a.txt" << two << "2 files";
        QTest::newRow("image without text, two files") << ClipKind::image << "" << two << "2 files";
        // Text wins over the number of files when a clip has both.
        QTest::newRow("text before files") << ClipKind::combined << "two words" << two << "2 words · 9 characters";
    }
    void metadataSummaries()
    {
        QFETCH(ClipKind, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, paths);
        QFETCH(QString, summary);
        Clip clip = Clip::create(kind, QStringLiteral("T"), text, QString(), QString());
        clip.assetPaths = paths;
        // The line is bound to a clip directly, without a store or a card, so the summary has to
        // come from the clip alone.
        ClipMetadataLine line;
        line.bind(clip);
        QCOMPARE(line.summary(), summary);
        QCOMPARE(line.paths(), paths);
    }

    // A combined clip is counted by the texts of its parts and speaks for all their files.
    void combinedMetadata()
    {
        Clip clip = Clip::create(ClipKind::combined, QStringLiteral("T"), QString(), QString(), QString());
        // The first file occurs in both parts but may be listed only once. The second part has no
        // text, so the count rests on first part: 2 words, 10 characters.
        clip.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("first part"), {QStringLiteral("Assets/A/a.png")}),
                                         CombinedPart(QString(), {QStringLiteral("Assets/A/a.png"), QStringLiteral("Assets/B/b.mov")})};
        clip.assetPaths = {QStringLiteral("Assets/A/a.png"), QStringLiteral("Assets/B/b.mov")};
        ClipMetadataLine line;
        line.bind(clip);
        QCOMPARE(line.paths(), (QStringList{QStringLiteral("Assets/A/a.png"), QStringLiteral("Assets/B/b.mov")}));
        QCOMPARE(line.summary(), QStringLiteral("2 words · 10 characters"));
        // Media details, once a loader brings them, come first; another clip drops them.
        line.setMediaDetails(clip.id, QStringLiteral("2 files · 3 KB"));
        QCOMPARE(line.summary(), QStringLiteral("2 files · 3 KB"));
        // Details for another clip are dropped. They arrive after loading, when the line may long
        // have been bound to something else.
        line.setMediaDetails(newUuid(), QStringLiteral("late"));
        QCOMPARE(line.summary(), QStringLiteral("2 files · 3 KB"));
        // Binding the same clip again must keep the loaded details, or they would vanish whenever
        // the card is refreshed.
        line.bind(clip);
        QCOMPARE(line.summary(), QStringLiteral("2 files · 3 KB"));
        Clip other = Clip::create(ClipKind::text, QStringLiteral("T"), QStringLiteral("x"), QString(), QString());
        line.bind(other);
        QCOMPARE(line.summary(), QStringLiteral("1 word · 1 characters"));
    }

    // A huge text is counted only up to the cap, and the line says that there is more.
    void hugeTextsAreCountedUpToTheCap()
    {
        const qsizetype cap = TextCounts::kMaxCountedUnits;
        // Adds 1000 more words than fit, so the text is past the cap whatever remains when the cap
        // is divided by three.
        const QString huge = repeated(QStringLiteral("ab "), int(cap / 3 + 1000));
        const TextCounts counts = TextCounts::of(huge);
        QVERIFY(!counts.complete);
        QCOMPARE(counts.characters, cap);
        // Counts each word that begins within the cap, also one that is cut. With a cap of 10, for
        // instance, ab ab ab a holds (10 + 2) / 3 = 4 words.
        QCOMPARE(counts.words, (cap + 2) / 3);
        // Just under the cap, the count is whole and exact, also on the slow path.
        const QString accents = repeated(QStringLiteral("e\u0301 "), int(cap / 3));
        // Each piece has three code units but is two characters, the accented letter and the
        // blank, and one word. The total length does not exceed the cap, so the count must be
        // marked complete.
        const TextCounts exact = TextCounts::of(accents);
        QVERIFY(exact.complete);
        QCOMPARE(exact.characters, cap / 3 * 2);
        QCOMPARE(exact.words, cap / 3);
        Clip clip = Clip::create(ClipKind::text, QStringLiteral("T"), huge, QString(), QString());
        // The plus sign appears on both numbers as soon as the count is incomplete, so they read
        // as lower bounds.
        QCOMPARE(ClipMetadataLine::summaryOf(clip, {}),
                 QString::number((cap + 2) / 3) + QStringLiteral("+ words · ") + QString::number(cap)
                     + QStringLiteral("+ characters"));
    }

    void cardForms_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        QTest::newRow("regular") << false << 184 << 16;
        QTest::newRow("compact") << true << 145 << 12;
    }
    void cardForms()
    {
        QFETCH(bool, compact);
        QFETCH(int, height);
        QFETCH(int, padding);
        CardRig rig;
        rig.presentation.compact = compact;
        const QUuid id = rig.add(ClipKind::text, QStringLiteral("Two words"), QStringLiteral("Two words"));
        auto card = shownCard(rig.presentation, rig.ref(id));
        // The presentation decides the form, so it has to be made compact before the card is
        // created and asked for its height.
        QCOMPARE(card->sizeHint().height(), height);
        QCOMPARE(card->height(), height);
        QCOMPARE(card->padding(), padding);
        // The compact form gives up its metadata line to save height; the content and the footer
        // remain.
        QCOMPARE(card->metadataLine()->isVisible(), !compact);
        QCOMPARE(card->content()->geometry().topLeft(), QPoint(padding, padding));
        // The handle closes the footer on the right. Its last pixel is at width - padding - 1,
        // because the rectangle's right edge is counted inside.
        QCOMPARE(card->dragHandle()->geometry().right(), card->width() - padding - 1);
        QCOMPARE(card->dragHandle()->toolTip(), QStringLiteral("Drag clips to another app"));
        QCOMPARE(card->dragHandle()->symbol(), QStringLiteral("arrow.up.left.and.arrow.down.right"));
        QVERIFY(card->content()->geometry().bottom() < card->sourceLabel()->geometry().top());
        if (!compact)
            QCOMPARE(card->metadataLine()->summary(), QStringLiteral("2 words · 9 characters"));
        // Outline: the border colour at 1 px, the accent at 2 px when selected.
        QImage image = card->grab().toImage();
        // Row 1 is the second row of pixels. An outline of one pixel covers only row 0, so the
        // accent can show here only when the outline is two pixels wide.
        QVERIFY(QColor(image.pixel(card->width() / 2, 1)) != ui::Theme::accent());
        card->bind(rig.ref(id), true);
        image = card->grab().toImage();
        QCOMPARE(QColor(image.pixel(card->width() / 2, 1)).rgb(), ui::Theme::accent().rgb());
    }

    // Names a screen reader and a test harness can find the card by; every text that shows
    // clip data is plain text.
    void namesAndPlainText()
    {
        CardRig rig;
        // The title and text look like markup, and so does the source below. Left to detect the
        // format, a QLabel would show them as bold or italic instead of as the characters they
        // are.
        const QUuid id = rig.add(ClipKind::code, QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>"));
        rig.edit(id, [](Clip &c) { c.source = QStringLiteral("<i>App</i>"); });
        auto card = shownCard(rig.presentation, rig.ref(id));
        // The added toUpper pins the case of the identifier in the name. A harness that searches
        // by name compares it exactly.
        QCOMPARE(card->objectName(), QStringLiteral("clip-") + uuidText(id).toUpper());
        QCOMPARE(card->accessibleName(), QStringLiteral("Code, <b>bold</b>"));
        // Goes through the labels as they are found, so one added to the card later is covered too
        // without being named here.
        for (QLabel *label : card->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(card->sourceLabel()->text(), QStringLiteral("<i>App</i>"));
        ClipRowWidget row(rig.presentation);
        row.bind(rig.ref(id), false);
        for (QLabel *label : row.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // Rows carry another prefix than cards, so the two forms of the same clip can be told
        // apart by name.
        QCOMPARE(row.objectName(), QStringLiteral("list-clip-") + uuidText(id));
    }

    void secondaryClickAsksForTheMenu()
    {
        CardRig rig;
        QList<QPair<QUuid, QPoint>> asked;
        // Records the identifier with the position, because a menu has to open for the clip that
        // was clicked, at the pointer.
        rig.presentation.menuRequested = [&](const QUuid &id, QPoint at) { asked.append({id, at}); };
        const QUuid id = rig.add(ClipKind::text, QStringLiteral("Menu"), QStringLiteral("Menu"));
        auto card = shownCard(rig.presentation, rig.ref(id));
        // The second point is the global position and has nothing to do with the widget's real
        // place. Finding exactly this value again shows that it is passed on and not worked out
        // anew.
        QContextMenuEvent onContent(QContextMenuEvent::Mouse, QPoint(30, 30), QPoint(130, 230));
        QApplication::sendEvent(card->content(), &onContent);
        ClipRowWidget row(rig.presentation);
        row.resize(500, ClipRowWidget::kHeight);
        row.bind(rig.ref(id), false);
        QContextMenuEvent onRow(QContextMenuEvent::Mouse, QPoint(3, 3), QPoint(7, 8));
        QApplication::sendEvent(&row, &onRow);
        QCOMPARE(asked, (QList<QPair<QUuid, QPoint>>{{id, QPoint(130, 230)}, {id, QPoint(7, 8)}}));
    }

    void dragHandleNeedsFourPixels_data()
    {
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<int>("requests");
        QTest::newRow("3 px") << QPoint(3, 0) << 0;
        // The distance is the straight line: 2 and 2 give about 2.8. Adding both parts, as
        // QPoint::manhattanLength does, would give 4 and start a drag.
        QTest::newRow("diagonal under 4 px") << QPoint(2, 2) << 0;
        QTest::newRow("4 px") << QPoint(0, 4) << 1;
        QTest::newRow("far") << QPoint(-30, 12) << 1;
    }
    void dragHandleNeedsFourPixels()
    {
        QFETCH(QPoint, move);
        QFETCH(int, requests);
        CardRig rig;
        QList<QUuid> asked;
        rig.presentation.dragRequested = [&](QWidget *handle, const QUuid &id) {
            // The request must come with the handle itself, which is the widget the drag starts
            // from.
            QVERIFY(qobject_cast<ClipDragHandle *>(handle));
            asked.append(id);
        };
        const QUuid id = rig.add(ClipKind::text, QStringLiteral("Drag"), QStringLiteral("Drag"));
        auto card = shownCard(rig.presentation, rig.ref(id));
        ClipDragHandle *handle = card->dragHandle();
        const QPoint start(8, 9);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Built by hand so that it states the left button as held; without it the handle could not
        // tell a drag from the pointer passing over.
        QMouseEvent moved(QEvent::MouseMove, QPointF(start + move), handle->mapToGlobal(QPointF(start + move)),
                          Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &moved);
        QApplication::sendEvent(handle, &moved); // one press asks once
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + move);
        QCOMPARE(asked.size(), requests);
        if (requests)
            QCOMPARE(asked.first(), id);
    }

    // A press anywhere on a card's or row's body that moves less than 4 pixels is a click (on
    // release, with the release's modifiers); 4 pixels or more start one drag of that clip and
    // leave the selection as it was, so a selected clip drags the selection it belongs to.
    void bodyPressAndMove_data()
    {
        QTest::addColumn<bool>("row");
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<int>("drags");
        QTest::addColumn<int>("clicks");
        // The same movements run for both forms, so a card and a row cannot come to differ in what
        // counts as a click.
        for (const bool row : {false, true}) {
            const QByteArray form = row ? "row: " : "card: ";
            QTest::newRow(form + "no movement") << row << QList<QPoint>{} << 0 << 1;
            QTest::newRow(form + "3 px") << row << QList<QPoint>{{3, 0}} << 0 << 1;
            QTest::newRow(form + "2 by 2 px (2.8)") << row << QList<QPoint>{{2, 2}} << 0 << 1;
            QTest::newRow(form + "4 px") << row << QList<QPoint>{{0, 4}} << 1 << 0;
            // The moves are offsets from the press, not from each other. The first is too short,
            // the second starts the drag, and the others must not start another.
            QTest::newRow(form + "on and on") << row << QList<QPoint>{{1, 0}, {5, 0}, {9, 0}, {40, 3}} << 1 << 0;
        }
    }
    void bodyPressAndMove()
    {
        QFETCH(bool, row);
        QFETCH(QList<QPoint>, moves);
        QFETCH(int, drags);
        QFETCH(int, clicks);
        CardRig rig;
        const QUuid a = rig.add(ClipKind::text, QStringLiteral("A"), QStringLiteral("A"));
        const QUuid b = rig.add(ClipKind::text, QStringLiteral("B"), QStringLiteral("B"));
        QList<QPair<QWidget *, QUuid>> dragged;
        // Stays at -1 until a drag is asked for, then holds how many clicks the area had reported
        // by that time.
        int clicksBeforeDrag = -1;
        // The spy needs the area, which is created further down, while the callback is set up
        // here. It is held by pointer and captured by reference, and no drag can happen before it
        // is filled.
        std::unique_ptr<QSignalSpy> clicked;
        rig.presentation.dragRequested = [&](QWidget *from, const QUuid &id) {
            clicksBeforeDrag = int(clicked->size());
            dragged.append({from, id});
        };
        ClipCardFactory cards(rig.presentation);
        ClipRowFactory rows(rig.presentation);
        // The two factories are different classes, so one branch is cast to their common base to
        // give the expression a type.
        LazyClipArea area(row ? static_cast<ClipItemFactory *>(&rows) : &cards);
        area.setMode(row ? ClipAreaMode::list : ClipAreaMode::grid);
        area.resize(800, 600);
        area.setSections({ClipSection{QString(), {a, b}}});
        // Both clips are selected before the press on one of them. This is the case where an early
        // selection change would shrink what is dragged to a single clip.
        area.setSelection({a, b}, a);
        clicked = std::make_unique<QSignalSpy>(&area, &LazyClipArea::clicked);
        area.show();
        // The area creates widgets only for what it shows, and not at once, so the item has to be
        // waited for.
        QTRY_VERIFY(area.itemWidget(b));
        auto *item = qobject_cast<ClipItemWidget *>(area.itemWidget(b));
        QVERIFY(item);
        // Over the title or the text: the body takes the press, not the part drawn there (a
        // card's content lies over the body and hands it what no control in it takes).
        const QPoint start(row ? 60 : 40, row ? ClipRowWidget::kHeight / 2 : 30);
        auto *card = qobject_cast<ClipCardWidget *>(item);
        // Checks the premise of the case: the start point lies on the card's content or on the
        // row's body, not on a button. If the layout moved one there, this line would fail and not
        // the drag.
        QCOMPARE(item->childAt(start), card ? static_cast<QWidget *>(card->content()) : item->body());

        // As the window system delivers it: to the widget under the pointer, then its parents.
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QWindow *window = area.windowHandle();
        const QPoint at = item->mapTo(&area, start);
        // Sent to the window and not to the item, so that Qt itself finds the widget and passes
        // unhandled events to its parents.
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        for (const QPoint &move : moves)
            QTest::mouseMove(window, at + move);
        // Without moves the index is -1, for which value() gives a default point of 0, 0, so the
        // release happens at the start. Shift is held only now, which shows that a click takes its
        // modifiers from the release.
        QTest::mouseRelease(window, Qt::LeftButton, Qt::ShiftModifier, at + moves.value(moves.size() - 1));
        QCOMPARE(dragged.size(), drags);
        if (drags) {
            // The drag names the whole item as its origin, although the press landed on a widget
            // inside it.
            QCOMPARE(dragged.first().first, item);
            QCOMPARE(dragged.first().second, b);
            // The press selected nothing before the drag began.
            QCOMPARE(clicksBeforeDrag, 0);
        }
        QCOMPARE(clicked->size(), clicks);
        if (clicks) {
            QCOMPARE(clicked->first().at(0).value<QUuid>(), b);
            QCOMPARE(clicked->first().at(1).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
        }
    }

    // A double click on the body is one click and one double click; the parts that keep their
    // presses (toggles, handle, copy button) lie over the body.
    void bodyDoubleClickAndParts()
    {
        CardRig rig;
        const QUuid id = rig.add(ClipKind::text, QStringLiteral("Twice"), QStringLiteral("Twice"));
        ClipCardFactory cards(rig.presentation);
        LazyClipArea area(&cards);
        area.resize(800, 600);
        area.setSections({ClipSection{QString(), {id}}});
        area.show();
        // Widgets of the area appear after it is shown, so the card can be fetched only once this
        // holds.
        QTRY_VERIFY(area.itemWidget(id));
        auto *card = qobject_cast<ClipCardWidget *>(area.itemWidget(id));
        QSignalSpy clicked(&area, &LazyClipArea::clicked);
        QSignalSpy doubled(&area, &LazyClipArea::doubleClicked);
        const QPoint at(50, 40);
        // What a double click delivers: press, release, double click, release.
        sendMouse(card->body(), QEvent::MouseButtonPress, at, Qt::LeftButton);
        sendMouse(card->body(), QEvent::MouseButtonRelease, at, Qt::NoButton);
        sendMouse(card->body(), QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        sendMouse(card->body(), QEvent::MouseButtonRelease, at, Qt::NoButton);
        // The second release follows the double click and must not count as another click, or
        // opening a clip would select it twice.
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(doubled.size(), 1);
        QCOMPARE(doubled.first().at(0).value<QUuid>(), id);

        // childAt finds the topmost widget at a point. The answer must be the control itself, or
        // the body would swallow its presses.
        for (QWidget *part : std::initializer_list<QWidget *>{card->pinButton(), card->favoriteButton(), card->dragHandle()})
            QCOMPARE(card->childAt(part->geometry().center()), part);
        ClipRowWidget row(rig.presentation);
        row.resize(520, ClipRowWidget::kHeight);
        row.bind(rig.ref(id), false);
        for (QWidget *part : std::initializer_list<QWidget *>{row.dragHandle(), row.copyButton()})
            QCOMPARE(row.childAt(part->geometry().center()), part);
        // The title is no obstacle: the point at its middle already belongs to the body, so a
        // press on the words works like one beside them.
        QCOMPARE(row.childAt(row.titleLabel()->geometry().center()), row.body());
    }

    // The controls a card's content draws take their own clicks and wheel: a combined clip's
    // column scrolls by wheel and by its scroll bar to its last part, while a click elsewhere on
    // it still selects the clip and a press moved 4 pixels still drags it. Where nothing in a
    // card scrolls, the wheel scrolls the clip area.
    void controlsInsideACardTakeTheirEvents()
    {
        CardRig rig;
        // The service and the factory are declared before the area and its cards, so the widgets
        // that use them are destroyed first.
        PreviewService previews(rig.store);
        MediaPreviewFactory factory(previews);
        rig.presentation.previews = &factory;
        int drags = 0;
        rig.presentation.dragRequested = [&](QWidget *, const QUuid &) { ++drags; };
        // Five parts of three lines are more than a card can hold, so the column inside it has
        // something to scroll.
        QList<CombinedPart> parts;
        for (int i = 1; i <= 5; ++i)
            parts.append(CombinedPart(QStringLiteral("Part %1 first line\nsecond line\nthird line").arg(i), {}));
        Clip combined = Clip::create(ClipKind::combined, QStringLiteral("Five parts"), QString(), QStringLiteral("Editor"),
                                     QStringLiteral("org.example.Editor"));
        combined.parts = parts;
        const QUuid id = rig.add(combined);
        // The combined clip comes first and 30 texts follow, which makes the grid taller than its
        // window. Otherwise a wheel step that reached the grid by mistake could not be seen.
        QList<QUuid> ids{id};
        for (int i = 0; i < 30; ++i)
            ids.append(rig.add(ClipKind::text, QStringLiteral("Text %1").arg(i), QStringLiteral("Text %1").arg(i)));
        ClipCardFactory cards(rig.presentation);
        LazyClipArea area(&cards);
        area.setMode(ClipAreaMode::grid);
        area.resize(900, 600);
        area.setSections({ClipSection{QString(), ids}});
        QSignalSpy clicked(&area, &LazyClipArea::clicked);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_VERIFY(area.itemWidget(id));
        auto *card = qobject_cast<ClipCardWidget *>(area.itemWidget(id));
        auto *column = card->findChild<CombinedClipPreview *>();
        QVERIFY(column);
        QScrollBar *bar = column->verticalScrollBar();
        // The range of the scroll bar is known only after the rows have been measured and laid
        // out, which takes some turns of the event loop.
        QTRY_VERIFY(bar->maximum() > 0 && bar->isVisible());
        const QStringList rows = column->rowIds();
        QCOMPARE(rows.size(), 5);

        // The wheel over the column: its own scrolling, down to the last part; the grid stays.
        const QPoint inColumn = column->viewport()->geometry().center();
        // Bounded at 40 steps, so a column that does not react ends in a failed comparison and not
        // in an endless loop.
        for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i)
            wheelAt(column, inColumn, -120);
        QCOMPARE(bar->value(), bar->maximum());
        // The steps at the end of the column count too: none of them may have been passed on to
        // the grid.
        QCOMPARE(area.verticalScrollBar()->value(), 0);
        const QRect last = column->rowRect(rows.last());
        QVERIFY(last.top() - bar->value() < column->viewport()->height());
        // The widget of a row may not exist until the row comes into view, so its existence is
        // awaited along with its visibility.
        QVERIFY(QTest::qWaitFor([&] { return column->row(rows.last()) && column->row(rows.last())->isVisible(); }, 5000));
        QCOMPARE(clicked.size(), 0);

        // A click on the scroll bar's groove pages it; the clip stays unselected.
        bar->setValue(0);
        // With the value at 0 the slider is at the top, so a point near the lower end lies on the
        // groove. The distance of one bar width and 4 more keeps clear of an arrow button at the
        // end.
        clickAt(bar, QPoint(bar->width() / 2, bar->height() - bar->width() - 4));
        QVERIFY(bar->value() > 0);
        QCOMPARE(clicked.size(), 0);

        // The rest of the column is the card's: a click selects, a moved press drags.
        clickAt(column->viewport(), QPoint(20, 10));
        // The click goes to the column's viewport and reaches the area as a click on the clip, so
        // a preview does not make its card impossible to select.
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().at(0).value<QUuid>(), id);
        // 2 pixels are below the limit and 8 above it, so one drag starts. The number of clicks
        // must not grow with it.
        dragAt(column->viewport(), QPoint(20, 10), {QPoint(2, 0), QPoint(8, 0)});
        QCOMPARE(drags, 1);
        QCOMPARE(clicked.size(), 1);

        // A text card has nothing that scrolls: the wheel scrolls the grid.
        auto *text = qobject_cast<ClipCardWidget *>(area.itemWidget(ids.at(1)));
        QVERIFY(text);
        // Nothing in this card takes the wheel, so the event has to climb through the card up to
        // the area.
        wheelAt(text, QPoint(text->width() / 2, 30), -120);
        QVERIFY(area.verticalScrollBar()->value() > 0);
    }

    // A file card names its file under the picture, before and after the picture has loaded,
    // as plain text cut to the card's width.
    void fileCardsNameTheirFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("picture");
        // A real picture loads into the tile, while the other two rows stand for files whose
        // content is no picture.
        QTest::newRow("a picture") << "Harbour at night.png" << MediaFixtures::png(300, 200, QColor(0x33, 0x66, 0xCC)) << true;
        QTest::newRow("a small text") << "notes.txt" << QByteArray("sixty bytes of notes") << false;
        // Combines markup and length, so the name has to be shown as typed and shortened at the
        // same time. The content only begins like a PDF, so the preview cannot be made from it.
        QTest::newRow("markup, a long name")
            << "<b>Quarterly</b> report for the whole of the northern region, final version.pdf"
            << QByteArray("%PDF-1.4 not really") << false;
    }
    void fileCardsNameTheirFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, picture);
        CardRig rig;
        PreviewService previews(rig.store);
        MediaPreviewFactory factory(previews);
        rig.presentation.previews = &factory;
        // The file is written into the library folder first; the clip stores only the path that
        // comes back.
        const QString stored = writeAsset(rig.store.directory(), content, name);
        const QUuid id = rig.add(MediaFixtures::clip(ClipKind::file, {stored}, name));
        auto card = shownCard(rig.presentation, rig.ref(id));
        auto *label = card->content()->findChild<ElidedLabel *>(QStringLiteral("file-name"));
        QVERIFY(label);
        auto *tile = card->content()->findChild<MediaThumbnail *>();
        QVERIFY(tile);
        // Checked before the wait below, so the name has to be there at once and not only when the
        // picture arrives.
        QCOMPARE(label->fullText(), name);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // A picture has to turn up. For the other rows it is enough that loading comes to an end,
        // with or without an image.
        if (picture)
            QTRY_VERIFY_WITH_TIMEOUT(!tile->image().isNull(), 15000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!tile->isLoading(), 15000);
        QVERIFY(label->isVisible());
        // The label may sit in a nested widget, so its rectangle is moved into the coordinates of
        // the content before the two are compared.
        const QRect inContent = label->geometry().translated(label->parentWidget()->mapTo(card->content(), QPoint()));
        QVERIFY(card->content()->rect().contains(inContent));
        QVERIFY(tile->geometry().bottom() < label->geometry().top());
        QVERIFY(tile->height() > 40);
        // The sign stands at the end exactly when the full name is wider than the label: missing
        // it would hide the cut, and an extra one would suggest a cut that is not there.
        QVERIFY(label->text().endsWith(u'…') == (label->naturalWidth() > label->width()));
    }

    // A card or row is one element to assistive technologies: its name, a description, its
    // selected state, its parts (not the body) and its actions, which act like the pointer.
    void accessibility_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("actions");
        // Qt has a standard name for this action, which assistive tools look for, so it is taken
        // from there and not spelled out.
        const QString menu = QAccessibleActionInterface::showMenuAction();
        QTest::newRow("grid card") << "card" << QStringList{"Select", "Copy", "Preview", menu};
        // Copy is an action of the regular card only. The compact card and the row lack it; the
        // row offers a copy button among its parts instead.
        QTest::newRow("compact card") << "compact" << QStringList{"Select", "Preview", menu};
        QTest::newRow("list row") << "row" << QStringList{"Select", "Preview", menu};
    }
    void accessibility()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, actions);
        // The rig with a runtime is needed here because the Copy action writes to a clipboard,
        // which this one records.
        RuntimeRig rig;
        ClipPresentation presentation{*rig.store, &rig.runtime->deps()};
        presentation.compact = form == QLatin1String("compact");
        QList<QUuid> menus;
        presentation.menuRequested = [&](const QUuid &id, QPoint) { menus.append(id); };
        Clip clip = Clip::create(ClipKind::text, QStringLiteral("Quarterly plan"), QStringLiteral("Quarterly plan"),
                                 QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        // Pinned so that two texts can show it: the end of the description and the name of the pin
        // button.
        clip.pinned = true;
        const QUuid id = *rig.store->insert(clip, false).id;
        ClipCardFactory cards(presentation);
        ClipRowFactory rows(presentation);
        const bool isRow = form == QLatin1String("row");
        LazyClipArea area(isRow ? static_cast<ClipItemFactory *>(&rows) : &cards);
        area.setMode(isRow ? ClipAreaMode::list : presentation.compact ? ClipAreaMode::compact : ClipAreaMode::grid);
        area.resize(800, 600);
        area.setSections({ClipSection{QString(), {id}}});
        area.show();
        QTRY_VERIFY(area.itemWidget(id));
        auto *item = qobject_cast<ClipItemWidget *>(area.itemWidget(id));

        // The same element is used to the end, so its answers have to follow the widget as it
        // changes and not be fixed when it is made.
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(item);
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::ListItem);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Text, Quarterly plan"));
        QVERIFY2(element->text(QAccessible::Description).startsWith(QStringLiteral("From Editor, ")),
                 qPrintable(element->text(QAccessible::Description)));
        QVERIFY(element->text(QAccessible::Description).endsWith(QStringLiteral(", pinned")));
        QVERIFY(element->state().selectable);
        QVERIFY(!element->state().selected);
        // The selection is set on the area, and the element must report it without being asked for
        // again.
        area.setSelection({id}, id);
        QVERIFY(element->state().selected);
        for (int i = 0; i < element->childCount(); ++i) {
            QAccessibleInterface *part = element->child(i);
            QVERIFY(part);
            // The body lies under the whole item and only takes presses. As a part of its own it
            // would be read out as an element without meaning.
            QVERIFY(part->object() != item->body());
            // Finding a part and looking up its index have to agree, or moving between the parts
            // could jump or go round in circles.
            QCOMPARE(element->indexOfChild(part), i);
        }
        QStringList names;
        for (int i = 0; i < element->childCount(); ++i)
            names.append(element->child(i)->text(QAccessible::Name));
        QVERIFY2(names.contains(isRow ? QStringLiteral("Copy Quarterly plan") : QStringLiteral("Unpin clip")),
                 qPrintable(names.join(u'|')));
        QVERIFY(names.contains(isRow ? QStringLiteral("Drag selected clips to another app")
                                     : QStringLiteral("Drag clips to another app")));

        QAccessibleActionInterface *act = element->actionInterface();
        QVERIFY(act);
        // The order is compared as well; select comes first, being what a plain click does.
        QCOMPARE(act->actionNames(), actions);
        QSignalSpy clicked(&area, &LazyClipArea::clicked);
        QSignalSpy doubled(&area, &LazyClipArea::doubleClicked);
        act->doAction(QStringLiteral("Select"));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().at(0).value<QUuid>(), id);
        QCOMPARE(clicked.first().at(1).value<Qt::KeyboardModifiers>(), Qt::NoModifier);
        // Preview is what a double click does, but it must not report the click that a real double
        // click brings along.
        act->doAction(QStringLiteral("Preview"));
        QCOMPARE(doubled.size(), 1);
        QCOMPARE(clicked.size(), 1);
        act->doAction(QAccessibleActionInterface::showMenuAction());
        QCOMPARE(menus, QList<QUuid>{id});
        const int writes = rig.board.writes();
        // Asked for in all three forms on purpose: where Copy is not offered, the request must
        // leave the clipboard alone.
        act->doAction(QStringLiteral("Copy"));
        QCOMPARE(rig.board.writes(), writes + (actions.contains(QStringLiteral("Copy")) ? 1 : 0));
    }

    void listRows()
    {
        CardRig rig;
        Clip clip = Clip::create(ClipKind::image, QStringLiteral("Beach"), QString(), QStringLiteral("Photos"),
                                 QStringLiteral("org.example.Photos"));
        clip.pinned = true;
        const QUuid id = rig.add(clip);
        ClipRowWidget row(rig.presentation);
        // Ties the height that a row asks for to the one the list layout reserves. If they
        // differed, rows would overlap or leave gaps.
        QCOMPARE(row.sizeHint().height(), ClipAreaMetrics::forMode(ClipAreaMode::list).itemHeight);
        row.resize(520, ClipRowWidget::kHeight);
        row.bind(rig.ref(id), false);
        row.show();
        QCOMPARE(row.titleLabel()->fullText(), QStringLiteral("Beach"));
        QCOMPARE(row.sourceLabel()->fullText(), QStringLiteral("Photos"));
        QVERIFY(row.pinBadge()->isVisible());
        QVERIFY(!row.favoriteBadge()->isVisible());
        QCOMPARE(row.pinBadge()->accessibleName(), QStringLiteral("Pinned"));
        QCOMPARE(row.sourceIcon()->width(), 24);
        QCOMPARE(row.sourceIcon()->fallbackSymbol(), QStringLiteral("photo"));
        QCOMPARE(row.copyButton()->accessibleName(), QStringLiteral("Copy Beach"));
        QCOMPARE(row.copyButton()->symbol(), QStringLiteral("doc.on.doc"));
        QCOMPARE(row.dragHandle()->toolTip(), QStringLiteral("Drag selected clips to another app"));
        QCOMPARE(row.sourceIcon()->geometry().left(), ClipRowWidget::kPadding);
        QCOMPARE(row.copyButton()->geometry().right(), row.width() - ClipRowWidget::kPadding - 1);
        // The title gives way to the badge, so a long one is cut off before it and not painted
        // beneath it.
        QVERIFY(row.titleLabel()->geometry().right() < row.pinBadge()->geometry().left());
        // Without a runtime, copying does nothing (and does not fail).
        QTest::mouseClick(row.copyButton(), Qt::LeftButton);

        // Selected: the accent at 0.22 behind it; the badges follow the clip.
        rig.store.toggleFavorite(id);
        // The clip was pinned from the start, so this takes the pin away, while the call before it
        // adds the favourite. Each badge thus has to change in its own direction.
        rig.store.togglePin(id);
        row.bind(rig.ref(id), true);
        QVERIFY(!row.pinBadge()->isVisible());
        QVERIFY(row.favoriteBadge()->isVisible());
        // The pixel at 3, 3 lies in the padding, away from text and icons, so it shows the bare
        // background.
        const QColor selected = row.grab().toImage().pixelColor(3, 3);
        row.bind(rig.ref(id), false);
        const QColor plain = row.grab().toImage().pixelColor(3, 3);
        QVERIFY(selected != plain);
        // Not only different but bluish: the accent is laid over the background in part, so the
        // exact colour is left open and only its tendency is checked.
        QVERIFY(selected.blue() > selected.red() + 20);
    }

    // The row's copy button writes the clip as it is through the runtime's clipboard service.
    void rowCopyButtonCopiesTheClip()
    {
        RuntimeRig rig;
        ClipPresentation presentation{*rig.store, &rig.runtime->deps()};
        // Upper and lower case are mixed, so a change of case on the way to the clipboard would be
        // seen in the bytes below.
        Clip clip = Clip::create(ClipKind::text, QStringLiteral("MiXed Case"), QStringLiteral("MiXed Case"),
                                 QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        const QUuid id = *rig.store->insert(clip, false).id;
        ClipRowWidget row(presentation);
        row.resize(520, ClipRowWidget::kHeight);
        row.bind(rig.store->clipRef(id), false);
        row.show();
        const int writes = rig.board.writes();
        QTest::mouseClick(row.copyButton(), Qt::LeftButton);
        // Exactly one write: the click may not also act on the row and copy a second time.
        QCOMPARE(rig.board.writes(), writes + 1);
        QByteArray plain;
        // The clipboard holds the clip in several possible formats; only the plain text one is
        // compared.
        for (const auto &r : rig.board.contents())
            if (r.type == u"text/plain")
                plain = r.data;
        QCOMPARE(plain, QByteArray("MiXed Case"));
        // A copy counts as one use of the clip, which shows that the button goes through the
        // service and does not write to the clipboard alone.
        QCOMPARE(rig.store->clip(id)->useCount, 1);
    }

    // The factories bind the area's items by clip identifier from the store.
    void factoriesFillAClipArea()
    {
        CardRig rig;
        QList<QUuid> ids;
        for (int i = 0; i < 6; ++i)
            ids.append(rig.add(ClipKind::text, QStringLiteral("Clip %1").arg(i), QStringLiteral("Clip %1").arg(i)));
        ClipCardFactory cards(rig.presentation);
        ClipRowFactory rows(rig.presentation);
        LazyClipArea area(&cards);
        area.resize(800, 600);
        area.setSections({ClipSection{QString(), ids}});
        // Set before the area is shown, so the selected state has to be handed over when the card
        // is first bound.
        area.setSelection({ids.at(1)}, ids.at(1));
        area.show();
        QTRY_VERIFY(area.itemWidget(ids.at(0)));
        auto *card = qobject_cast<ClipCardWidget *>(area.itemWidget(ids.at(1)));
        QVERIFY(card);
        QCOMPARE(card->objectName(), QStringLiteral("clip-") + uuidText(ids.at(1)));
        QVERIFY(card->isSelected());
        // The card gets its height from the layout, so it has to match the item height of the
        // mode.
        QCOMPARE(card->height(), ClipAreaMetrics::forMode(ClipAreaMode::grid).itemHeight);

        rig.edit(ids.at(1), [](Clip &c) { c.source = QStringLiteral("Renamed"); });
        // Editing the store does not reach the area by itself here, so it is told which clip
        // changed. The check then uses the earlier pointer: the card has to be bound again in
        // place and not replaced.
        area.itemsChanged({ids.at(1)});
        QCOMPARE(card->sourceLabel()->fullText(), QStringLiteral("Renamed"));

        // The factory decides which widgets are made and the mode how they are arranged, so a
        // change of view needs both. Pointers to the cards must not be used after it.
        area.setItemFactory(&rows);
        area.setMode(ClipAreaMode::list);
        QTRY_VERIFY(area.itemWidget(ids.at(2)));
        auto *row = qobject_cast<ClipRowWidget *>(area.itemWidget(ids.at(2)));
        QVERIFY(row);
        QCOMPARE(row->titleLabel()->fullText(), QStringLiteral("Clip 2"));
        QCOMPARE(row->height(), ClipRowWidget::kHeight);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << "Light";
        QTest::newRow("dark") << "Dark";
    }
    void screenshots()
    {
        // Draws the same clips once for each scheme and saves pictures for people to look at.
        // Nothing is compared with a stored image; a run fails only if a window does not appear or
        // a file cannot be written.
        QFETCH(QString, scheme);
        CardRig rig;
        const QUuid work = rig.collection(QStringLiteral("Work"), QStringLiteral("#FF9500"));
        // The source serves as the name and as the last part of the application identifier, so
        // each clip gets a source of its own.
        const auto make = [&](ClipKind kind, const QString &title, const QString &text, const QString &source, double age) {
            Clip clip = Clip::create(kind, title, text, source, QStringLiteral("org.example.") + source);
            clip.createdAt = Date(kNow - age);
            return clip;
        };
        QList<Clip> clips;
        clips.append(make(ClipKind::text, QStringLiteral("Meeting notes"),
                          QStringLiteral("Meeting notes\nDiscussed the launch plan, the budget for the next quarter and who "
                                         "follows up with the design team about the new onboarding screens."),
                          QStringLiteral("Notes"), 120));
        // Changes the clip just appended, so these lines have to stay directly behind it.
        clips.last().pinned = true;
        clips.last().collectionID = work;
        clips.append(make(ClipKind::link, QStringLiteral("Release notes"), QStringLiteral("https://example.org/releases/4.2"),
                          QStringLiteral("Browser"), 3600 * 3));
        clips.append(make(ClipKind::image, QStringLiteral("Screenshot 2026-03-01"), QString(), QStringLiteral("Screenshot"), 86400));
        clips.append(make(ClipKind::code, QStringLiteral("for item in items:"),
                          QStringLiteral("for item in items:\n    if item.ready:\n        ship(item)\n    else:\n        wait(item, "
                                         "timeout=30)\n\nprint(\"done\")"),
                          QStringLiteral("Terminal"), 600));
        clips.last().favorite = true;
        clips.last().customShortcut = Shortcut(QStringLiteral("s"), 1, (1u << 8) | (1u << 11), true);
        clips.append(make(ClipKind::color, QStringLiteral("#FFB300"), QStringLiteral("#FFB300"), QStringLiteral("Palette"), 86400 * 3));
        clips.append(make(ClipKind::file, QStringLiteral("report.pdf"), QString(), QStringLiteral("Files"), 86400 * 9));
        clips.last().assetPaths = {QStringLiteral("Assets/A/report.pdf"), QStringLiteral("Assets/B/notes.txt")};
        clips.append(make(ClipKind::svg, QStringLiteral("logo.svg"), QStringLiteral("<svg viewBox=\"0 0 10 10\"><circle r=\"4\" cx=\"5\" cy=\"5\"/></svg>"),
                          QStringLiteral("Editor"), 86400 * 40));
        clips.append(make(ClipKind::video, QStringLiteral("Demo recording"), QString(), QStringLiteral("Recorder"), 86400 * 400));
        clips.append(make(ClipKind::combined, QStringLiteral("Combined clip"), QStringLiteral("First part\n\nSecond part"),
                          QStringLiteral("Ondrel"), 45));
        QList<QUuid> ids;
        for (const Clip &clip : clips)
            ids.append(rig.add(clip));
        // A short text too, beside the nine kinds.
        ids.append(rig.add(ClipKind::text, QStringLiteral("Thanks, see you at 3!"), QStringLiteral("Thanks, see you at 3!"), 20));

        QWidget window;
        // The scheme is applied to this window alone. The canvas colour is then read from the
        // window, so it has to come after.
        ui::Appearance::apply(&window, scheme);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, ui::Theme::canvas(ui::Theme::schemeOf(&window)));
        window.setPalette(palette);
        auto *grid = new QGridLayout(&window);
        grid->setContentsMargins(28, 20, 28, 20);
        grid->setSpacing(14);
        std::vector<std::unique_ptr<ClipCardWidget>> cards;
        for (int i = 0; i < ids.size(); ++i) {
            auto *card = new ClipCardWidget(rig.presentation, &window);
            card->setFixedSize(260, ClipCardWidget::kHeight);
            // One card in the middle of the first row is selected, so the accent outline appears
            // beside plain ones.
            card->bind(rig.ref(ids.at(i)), i == 3);
            // Five cards to a row: the ten clips fill rows 0 and 1, which leaves row 2 free for
            // the compact card below.
            grid->addWidget(card, i / 5, i % 5);
        }
        // A copy, so that switching it to compact does not touch the presentation of the regular
        // cards.
        ClipPresentation compact = rig.presentation;
        compact.compact = true;
        auto *compactCard = new ClipCardWidget(compact, &window);
        compactCard->setFixedSize(260, ClipCardWidget::kCompactHeight);
        compactCard->bind(rig.ref(ids.at(0)), false);
        // Aligned to the top, because the compact card is lower than its grid cell may be and
        // would otherwise be centred in it.
        grid->addWidget(compactCard, 2, 0, Qt::AlignTop);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.grab().save(screenshotFolder() + QStringLiteral("/cards-%1.png").arg(scheme.toLower())));

        QWidget list;
        ui::Appearance::apply(&list, scheme);
        list.setAutoFillBackground(true);
        palette = list.palette();
        palette.setColor(QPalette::Window, ui::Theme::canvas(ui::Theme::schemeOf(&list)));
        list.setPalette(palette);
        auto *column = new QVBoxLayout(&list);
        column->setContentsMargins(28, 16, 28, 16);
        column->setSpacing(1);
        for (int i = 0; i < ids.size(); ++i) {
            auto *row = new ClipRowWidget(rig.presentation, &list);
            // The fixed size replaces the layout of a clip area, which is not used here; the
            // spacing of 1 above is the gap that rows have in the list.
            row->setFixedSize(720, ClipRowWidget::kHeight);
            row->bind(rig.ref(ids.at(i)), i == 2);
            column->addWidget(row);
        }
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(list.grab().save(screenshotFolder() + QStringLiteral("/rows-%1.png").arg(scheme.toLower())));
    }
};

// Q_OBJECT in a source file needs the generated code at its end, after the class has been declared
// in full.
ONDREL_TEST(TestClipCard)
#include "TestClipCard.moc"
