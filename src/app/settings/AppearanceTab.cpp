/*
 * Builds the settings controls once and then keeps them in step with the library's stored
 * preferences in both directions. A user's change runs the control's handler, which writes one
 * Preferences field through the session's edit. The store's snapshotChanged signal brings changes
 * back: refresh reads the snapshot and sets every control from it, inside quietly, so that this
 * isn't taken for another edit. The widgets hold no settings of their own; the snapshot decides
 * what shows and which controls are enabled.
 */
#include "AppearanceTab.h"

#include "SettingsForm.h"
#include "SettingsSession.h"
#include "store/ClipStore.h"

#include <QLocale>
#include <QSlider>

#include <cmath>

namespace ondrel {

using namespace settingsform;

namespace {

// These strings are both the picker's labels and the values stored in Preferences. Rewording one
// changes what is saved, and a value saved under the old wording is no longer found and shows no
// choice.
const QStringList kAppearances = {QStringLiteral("Dark"), QStringLiteral("Light"), QStringLiteral("System")};
// Matched by position with the edge picker's labels, so the two orders must change together: index
// 2 is ShelfEdge::left here and "Left" there.
const QList<ShelfEdge> kEdges = {ShelfEdge::top, ShelfEdge::bottom, ShelfEdge::left, ShelfEdge::right};
const QStringList kViews = {QStringLiteral("Grid"), QStringLiteral("List"), QStringLiteral("Board")};
const QStringList kSortings = {QStringLiteral("Newest"),        QStringLiteral("Oldest"),    QStringLiteral("Title"),
                               QStringLiteral("Recently used"), QStringLiteral("Most used"), QStringLiteral("Manual")};
const QStringList kClicks = {QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Preview")};

// The page step equals the single step, so keys and clicks on the groove move by one step alike.
// Dragging isn't bound to steps; snapped reads the step back from the slider to round such values.
QSlider *slider(QWidget *parent, const QString &name, int minimum, int maximum, int step)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(minimum, maximum);
    s->setSingleStep(step);
    s->setPageStep(step);
    s->setTickInterval(step);
    return s;
}

// Moves the header widget and its slider into one box, which then owns both. Enabling or disabling
// the box acts on the two together, which refresh relies on.
QWidget *group(QWidget *parent, QWidget *top, QWidget *slider)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    top->setParent(box);
    slider->setParent(box);
    layout->addWidget(top);
    layout->addWidget(slider);
    return box;
}

// A slider whose value moves only in whole steps from its minimum.
int snapped(const QSlider *s, int value)
{
    // Rounds to the nearest step counted from the minimum. With minimum 500 and step 20, 513 is 13
    // / 20 = 0.65 of a step, rounds to 1 and gives 520, while 509 gives 500. The division must be
    // in double: whole-number division would turn 513 into 500. The result stays within the range
    // as long as the range is a whole number of steps, as 500 to 1100 by 20 is.
    const int step = s->singleStep();
    return s->minimum() + int(std::lround(double(value - s->minimum()) / step)) * step;
}

} // namespace

// Each picker gets its items before its handler is connected, so filling it can't be stored as a
// choice.
AppearanceTab::AppearanceTab(SettingsSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("settings-appearance"));
    QVBoxLayout *layout = column(this, 18, 12);
    layout->addWidget(heading(this, QStringLiteral("A little more your own.")));

    m_appearance = picker(this, QStringLiteral("appearance-picker"), kAppearances);
    layout->addWidget(row(this, QStringLiteral("Appearance"), {m_appearance}));
    connect(m_appearance, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when nothing is selected, and at() must not get that. The inner
        // lambda captures by reference, so it may be used only while this handler is running.
        if (index >= 0)
            m_session.edit([&](Preferences &p) { p.appearance = kAppearances.at(index); });
    });

    m_shelf = toggle(this, QStringLiteral("Enable shelf"), QStringLiteral("shelf-enabled"));
    layout->addWidget(m_shelf);
    connect(m_shelf, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.shelfEnabled = on; }); });

    // Same order as kEdges, which turns the index into the stored edge.
    m_edge = picker(this, QStringLiteral("shelf-edge"),
                    {QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"), QStringLiteral("Right")});
    layout->addWidget(row(this, QStringLiteral("Shelf edge"), {m_edge}));
    connect(m_edge, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_session.edit([&](Preferences &p) { p.shelfEdge = kEdges.at(index); });
    });

    m_hover = toggle(this, QStringLiteral("Reveal shelf when the pointer reaches its edge"), QStringLiteral("shelf-on-hover"));
    layout->addWidget(m_hover);
    connect(m_hover, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.shelfOnHover = on; }); });

    // Tenths of a second.
    m_delay = slider(this, QStringLiteral("shelf-hover-delay"), 1, 20, 1);
    auto *delayTop = new QWidget(this);
    auto *delayTopLayout = new QHBoxLayout(delayTop);
    delayTopLayout->setContentsMargins(0, 0, 0, 0);
    delayTopLayout->addWidget(new QLabel(QStringLiteral("Hover delay"), delayTop));
    delayTopLayout->addStretch(1);
    // Gets its text in refresh, so it shows the stored delay and not the slider's raw position.
    m_delayValue = new QLabel(delayTop);
    m_delayValue->setObjectName(QStringLiteral("shelf-hover-delay-value"));
    delayTopLayout->addWidget(m_delayValue);
    delayTopLayout->addWidget(note(delayTop, QStringLiteral("seconds"), 12));
    m_delayGroup = group(this, delayTop, m_delay);
    layout->addWidget(m_delayGroup);
    // Dividing by 10.0 keeps the fraction: 7 becomes 0.7, and the slider's range of 1 to 20 covers
    // 0.1 to 2.0 seconds.
    connect(m_delay, &QSlider::valueChanged, this,
            [this](int tenths) { m_session.edit([&](Preferences &p) { p.shelfHoverDelay = tenths / 10.0; }); });

    m_filters = toggle(this, QStringLiteral("Show type filters"), QStringLiteral("show-filters"));
    layout->addWidget(m_filters);
    connect(m_filters, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.showFilters = on; }); });
    m_collections = toggle(this, QStringLiteral("Show collections"), QStringLiteral("show-collections"));
    layout->addWidget(m_collections);
    connect(m_collections, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.showCollections = on; }); });
    m_autoplay = toggle(this, QStringLiteral("Autoplay video previews"), QStringLiteral("video-autoplay"));
    layout->addWidget(m_autoplay);
    connect(m_autoplay, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.videoAutoplay = on; }); });

    m_view = picker(this, QStringLiteral("default-view"), kViews);
    layout->addWidget(row(this, QStringLiteral("Default view"), {m_view}));
    connect(m_view, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_session.edit([&](Preferences &p) { p.defaultView = kViews.at(index); });
    });

    // Starts empty because its entries depend on the library's collections; refresh fills it.
    m_collection = picker(this, QStringLiteral("default-collection"), {});
    layout->addWidget(row(this, QStringLiteral("Default Quick Paste collection"), {m_collection}));
    // Uses activated, which only a user's choice emits, because refresh may clear and refill this
    // list. The name is stored, not the index, since positions shift as collections come and go.
    connect(m_collection, &QComboBox::activated, this, [this](int index) {
        const QString name = m_collection->itemText(index);
        m_session.edit([&](Preferences &p) { p.defaultCollection = name; });
    });

    m_sorting = picker(this, QStringLiteral("sorting"), kSortings);
    layout->addWidget(row(this, QStringLiteral("Shelf and Quick Paste order"), {m_sorting}));
    connect(m_sorting, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_session.edit([&](Preferences &p) { p.sorting = kSortings.at(index); });
    });

    m_click = picker(this, QStringLiteral("click-behavior"), kClicks);
    layout->addWidget(row(this, QStringLiteral("Click a shelf clip to"), {m_click}));
    connect(m_click, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_session.edit([&](Preferences &p) { p.clickBehavior = kClicks.at(index); });
    });

    m_width = slider(this, QStringLiteral("shelf-width"), 500, 1100, 20);
    m_widthGroup = group(this, new QLabel(QStringLiteral("Shelf length")), m_width);
    layout->addWidget(m_widthGroup);
    // Stores the rounded length, so a drag to 513 saves 520.
    connect(m_width, &QSlider::valueChanged, this, [this](int value) {
        const int step = snapped(m_width, value);
        m_session.edit([&](Preferences &p) { p.shelfWidth = step; });
    });
    m_size = slider(this, QStringLiteral("shelf-card-size"), 130, 270, 10);
    m_sizeGroup = group(this, new QLabel(QStringLiteral("Shelf clip size")), m_size);
    layout->addWidget(m_sizeGroup);
    // Same rounding with steps of 10 from 130: 134 saves 130 and 137 saves 140.
    connect(m_size, &QSlider::valueChanged, this, [this](int value) {
        const int step = snapped(m_size, value);
        m_session.edit([&](Preferences &p) { p.shelfCardSize = step; });
    });

    // Snapshots that change none of these are skipped, as nothing else is shown here. Collections
    // count because their names fill the default collection picker.
    connect(&session.app().store, &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) {
                if (change.preferences || change.collections || change.reset)
                    refresh();
            });
    // Until this first call the controls show their built-in defaults, not the stored preferences.
    refresh();
}

// Sets everything from the current snapshot, whatever changed, so it can be called at any time and
// repeatedly.
void AppearanceTab::refresh()
{
    const LibrarySnapshot &library = m_session.app().store.snapshot();
    const Preferences &p = library.preferences;
    // indexOf gives -1 for a stored value that isn't in the list; the picker then shows no choice
    // and the stored value is left alone. The other pickers follow the same rule.
    quietly(m_appearance, [&](QComboBox *w) { w->setCurrentIndex(int(kAppearances.indexOf(p.appearance))); });
    quietly(m_shelf, [&](QCheckBox *w) { w->setChecked(p.shelfEnabled); });
    quietly(m_edge, [&](QComboBox *w) { w->setCurrentIndex(int(kEdges.indexOf(p.shelfEdge))); });
    // A preference that was never set counts as on, both for the check box and for enabling the
    // delay below.
    const bool onHover = p.shelfOnHover.value_or(true);
    quietly(m_hover, [&](QCheckBox *w) { w->setChecked(onHover); });
    // Back to tenths: 1.5 seconds sets 15. The slider limits what it is given to 1 to 20, so a
    // stored 3.0 puts it at 20 while the label still reads 3.0.
    quietly(m_delay, [&](QSlider *w) { w->setValue(int(std::lround(p.shelfHoverDelay * 10))); });
    m_delayValue->setText(QLocale().toString(p.shelfHoverDelay, 'f', 1));
    quietly(m_filters, [&](QCheckBox *w) { w->setChecked(p.showFilters); });
    quietly(m_collections, [&](QCheckBox *w) { w->setChecked(p.showCollections); });
    quietly(m_autoplay, [&](QCheckBox *w) { w->setChecked(p.videoAutoplay); });
    quietly(m_view, [&](QComboBox *w) { w->setCurrentIndex(int(kViews.indexOf(p.defaultView))); });
    quietly(m_collection, [&](QComboBox *w) {
        // The two fixed entries come first, then the collections in the snapshot's order.
        QStringList names = {QStringLiteral("All clips"), QStringLiteral("Favorites")};
        for (const ClipCollection &c : library.collections)
            names.append(c.name);
        // Refills the list only when the names differ, since clear() would drop the current item
        // on each refresh. The count is compared first so that itemText stays in range, and the
        // loop ends at the first difference.
        bool same = w->count() == names.size();
        for (int i = 0; same && i < names.size(); ++i)
            same = w->itemText(i) == names.at(i);
        if (!same) {
            w->clear();
            w->addItems(names);
        }
        // A stored name no collection has any more shows no choice.
        w->setCurrentIndex(int(names.indexOf(p.defaultCollection)));
    });
    quietly(m_sorting, [&](QComboBox *w) { w->setCurrentIndex(int(kSortings.indexOf(p.sorting))); });
    quietly(m_click, [&](QComboBox *w) { w->setCurrentIndex(int(kClicks.indexOf(p.clickBehavior))); });
    // Shown to the nearest whole number but not moved to a step: a stored 515 appears as 515 until
    // the user moves the slider.
    quietly(m_width, [&](QSlider *w) { w->setValue(int(std::lround(p.shelfWidth))); });
    quietly(m_size, [&](QSlider *w) { w->setValue(int(std::lround(p.shelfCardSize))); });

    // With the shelf off, the controls that only affect it are disabled but keep showing their
    // stored values. The delay also needs reveal on hover.
    m_edge->setEnabled(p.shelfEnabled);
    m_hover->setEnabled(p.shelfEnabled);
    m_delayGroup->setEnabled(p.shelfEnabled && onHover);
    m_widthGroup->setEnabled(p.shelfEnabled);
    m_sizeGroup->setEnabled(p.shelfEnabled);
}

} // namespace ondrel
