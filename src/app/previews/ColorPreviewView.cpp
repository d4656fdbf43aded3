/*
 * Shows a clip's colour as a swatch above a grid of its HEX, RGB, HSL and CMYK values, each with a
 * copy button. The constructor parses the clip's text once: if that fails it builds a message and
 * returns, otherwise it sets m_valid, the swatch colours and the rows. colorRow() also records
 * each value and button under its label, which is how value() and copyButton() find them. The
 * swatch is not a widget; paintEvent() draws it in the room swatchRect() finds above m_grid.
 */
#include "ColorPreviewView.h"

#include "clipboard/ClipboardService.h"
#include "logic/ColorValues.h"
#include "store/ClipStore.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace ondrel {

namespace {

constexpr int kPadding = 12;
constexpr int kSpacing = 14;
// The least swatch height, used both for the view's minimum height and as the floor in
// swatchRect(); the two must agree, or the swatch could run into the grid.
constexpr int kMinimumSwatch = 70;

// Starts from the system's fixed-width font, so the family follows the desktop, and replaces its
// size and weight. The size is in pixels and so does not follow the desktop's point size.
QFont monospace(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    Q_UNUSED(base);
    return font;
}

} // namespace

ColorPreviewView::ColorPreviewView(ClipboardService &clipboard, ClipStore &store, const Clip &clip, QWidget *parent)
    : QWidget(parent), m_clipboard(clipboard), m_store(store), m_clip(clip)
{
    const std::optional<ColorValues> values = ColorValues::fromHex(clip.text);
    const QColor secondary = ui::Theme::secondary(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    // Text that does not parse ends the constructor inside this branch: m_grid is never created
    // and both lookup maps stay empty. The stretches before and after the three labels centre them
    // vertically.
    if (!values) {
        // The empty state: symbol, title and hint.
        layout->addStretch();
        auto *symbol = new QLabel(this);
        symbol->setPixmap(ui::Symbols::pixmap(QStringLiteral("drop"), 32, secondary, devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbol);
        auto *title = new QLabel(QStringLiteral("Invalid color"), this);
        title->setObjectName(QStringLiteral("title"));
        QFont titleFont = font();
        titleFont.setPixelSize(17);
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto *hint = new QLabel(QStringLiteral("Use a HEX value such as #0080FF."), this);
        hint->setObjectName(QStringLiteral("hint"));
        hint->setAlignment(Qt::AlignCenter);
        QPalette palette = hint->palette();
        palette.setColor(QPalette::WindowText, secondary);
        hint->setPalette(palette);
        layout->addWidget(hint);
        layout->addStretch();
        return;
    }
    m_valid = true;
    m_hex = values->hex();
    // The alpha is kept, so a translucent colour lets the background behind the view show through
    // the swatch.
    m_swatch = QColor::fromRgbF(float(values->red), float(values->green), float(values->blue), float(values->alpha));
    m_swatchText = values->prefersDarkText() ? QColor(Qt::black) : QColor(Qt::white);
    // The HEX text on the swatch is only painted, so assistive tools learn the colour from this
    // description.
    setAccessibleDescription(QStringLiteral("Color ") + m_hex);

    // The swatch is painted in the space the stretch leaves above the grid.
    layout->addStretch(1);
    // Must exist before the first colorRow() call, which makes its labels and buttons children of
    // it.
    m_grid = new QWidget(this);
    auto *grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    colorRow(grid, 0, QStringLiteral("HEX"), values->hex());
    colorRow(grid, 1, QStringLiteral("RGB"), values->rgb());
    colorRow(grid, 2, QStringLiteral("HSL"), values->hsl());
    colorRow(grid, 3, QStringLiteral("CMYK"), values->cmyk());
    // The value column takes all spare width, which keeps the copy buttons lined up at the right.
    grid->setColumnStretch(1, 1);
    layout->addWidget(m_grid);
    // The stretch asks for no height of its own, so the swatch's share is added by hand: 24 + 70 +
    // 14 = 108 pixels plus the grid, or 208 for a grid 100 high.
    setMinimumHeight(2 * kPadding + kMinimumSwatch + kSpacing + m_grid->sizeHint().height());
}

// Adds one row to the grid. The label serves as the visible name, the object name of the value and
// the key in both maps, so it must be unique: a repeated one would replace the earlier entries.
void ColorPreviewView::colorRow(QGridLayout *grid, int row, const QString &label, const QString &value)
{
    const QFont font = monospace(this->font(), 11);
    auto *name = new QLabel(label, m_grid);
    name->setFont(font);
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, ui::Theme::secondary(this));
    name->setPalette(palette);
    auto *shown = new QLabel(value, m_grid);
    shown->setObjectName(label);
    // Shown literally; by default QLabel guesses whether a text is rich text.
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(font);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *copy = new QToolButton(m_grid);
    copy->setAutoRaise(true);
    copy->setIcon(ui::Symbols::icon(QStringLiteral("doc.on.doc"), this));
    copy->setToolTip(label == QStringLiteral("CMYK") ? QStringLiteral("Copy approximate CMYK values")
                                                     : QStringLiteral("Copy ") + label);
    copy->setAccessibleName(QStringLiteral("Copy ") + label);
    // Value and label are captured by copy, because the references end with this call while the
    // button lives on.
    connect(copy, &QToolButton::clicked, this, [this, value, label] { copyValue(value, label); });
    grid->addWidget(name, row, 0);
    grid->addWidget(shown, row, 1);
    grid->addWidget(copy, row, 2);
    m_values.insert(label, value);
    m_buttons.insert(label, copy);
}

// Empty for an unknown label, and for each label when the colour was invalid.
QString ColorPreviewView::value(const QString &label) const
{
    return m_values.value(label);
}

// Null in the same cases, so callers must check before using the button.
QToolButton *ColorPreviewView::copyButton(const QString &label) const
{
    return m_buttons.value(label);
}

void ColorPreviewView::copyValue(const QString &value, const QString &label)
{
    // The colour clip itself, as text: the service marks it used and never captures the write.
    Clip copy = m_clip;
    copy.kind = ClipKind::text;
    copy.text = value;
    // Emptied so that the copy carries just the chosen value and none of the clip's other content.
    // m_clip itself stays unchanged for the next button.
    copy.assetPaths.clear();
    copy.richText.reset();
    copy.parts.reset();
    // The service reports a failure itself, so a toast is set here only on success, naming the
    // format copied.
    if (m_clipboard.copy(copy, QStringLiteral("Original")))
        m_store.setToast(label + QStringLiteral(" copied"));
}

QRect ColorPreviewView::swatchRect() const
{
    // With the grid's top at 200 the swatch ends at 186 and is 174 high. With the top at 60 only
    // 34 would remain, so the floor of 70 applies.
    const int bottom = m_grid ? m_grid->geometry().top() - kSpacing : height() - kPadding;
    return QRect(kPadding, kPadding, width() - 2 * kPadding, qMax(kMinimumSwatch, bottom - kPadding));
}

void ColorPreviewView::paintEvent(QPaintEvent *)
{
    if (!m_valid)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect swatch = swatchRect();
    QPainterPath path;
    path.addRoundedRect(QRectF(swatch), 12, 12);
    painter.fillPath(path, m_swatch);
    painter.setPen(m_swatchText);
    painter.setFont(monospace(font(), 22, QFont::Medium));
    painter.drawText(swatch, Qt::AlignCenter, m_hex);
}

} // namespace ondrel
