/*
 * Builds the first-run card and records its answer. Either button stores the choice in the
 * preferences, tells the sheet router that onboarding is over, reapplies the shortcuts and closes
 * the card through finish(). The router can also end it: when it stops showing onboarding, the
 * same finish() runs. m_answered ties this together, since closeEvent() and reject() refuse to
 * close the card until it is set.
 */
#include "OnboardingSheet.h"

#include "clipboard/ClipboardService.h"
#include "hotkeys/ShortcutService.h"
#include "store/ClipStore.h"
#include "ui/AppDeps.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/SheetRouter.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ondrel {

namespace {

// Changes its own copy, so a widget's font() can be passed in without altering that widget.
QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps Qt from guessing that a text with markup in it is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The rounded panel of the three promises.
class FeaturePanel : public QWidget {
public:
    explicit FeaturePanel(QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        // Text and symbol colours are fixed here from the parent's scheme, so the parent needs its
        // appearance applied before it creates this panel. The background is looked up anew at
        // each paint.
        const ui::Scheme scheme = ui::Theme::schemeOf(parent);
        const struct {
            const char *text;
            const char *symbol;
        } rows[] = {{"Stored on this computer", "externaldrive"},
                    {"Sensitive clips are skipped", "lock"},
                    {"Pause whenever you like", "pause.circle"}};
        for (const auto &row : rows) {
            auto *line = new QHBoxLayout;
            line->setSpacing(10);
            auto *symbol = new QLabel(this);
            symbol->setFixedSize(18, 18);
            // Drawn for the parent's pixel ratio, so the 18-pixel symbol stays sharp on a scaled
            // screen.
            symbol->setPixmap(ui::Symbols::pixmap(QString::fromLatin1(row.symbol), 18, ui::Theme::primary(scheme),
                                                  parent->devicePixelRatioF()));
            line->addWidget(symbol);
            line->addWidget(label(QString::fromUtf8(row.text), sized(font(), 13), ui::Theme::primary(scheme), this), 1);
            column->addLayout(line);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::Theme::surface(this));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

OnboardingSheet::OnboardingSheet(const AppDeps &app, QWidget *parent) : QDialog(parent), m_app(app)
{
    setWindowModality(Qt::WindowModal);
    // A sheet without a close button; only the two answers close it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Welcome to Ondrel"));
    setObjectName(QStringLiteral("onboarding"));
    // Comes before schemeOf(): the colours below are taken once from the scheme this sets.
    ui::Appearance::apply(this, app.store.snapshot().preferences.appearance);
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::Theme::sidebar(scheme));
    palette.setColor(QPalette::WindowText, ui::Theme::primary(scheme));
    setPalette(palette);
    setFixedWidth(kWidth);

    auto *column = new QVBoxLayout(this);
    // 36 all round, and 12 more above the brand.
    column->setContentsMargins(36, 36 + 12, 36, 36);
    column->setSpacing(24);
    // The layout keeps the dialog at its size hint, so the user can't resize it and its height
    // follows the content.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(new ui::Brand(this), 0, Qt::AlignHCenter);

    QFont serif = sized(font(), 34, QFont::Medium);
    // Families are tried in order; the style hint asks for some other serif when none is
    // installed.
    serif.setFamilies({QStringLiteral("Source Serif 4"), QStringLiteral("Source Serif Pro"), QStringLiteral("Noto Serif"),
                       QStringLiteral("Georgia"), QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    serif.setStyleHint(QFont::Serif);
    serif.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    auto *heading = label(QStringLiteral("Keep the good bits."), serif, ui::Theme::primary(scheme), this);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);

    auto *line = label(QStringLiteral("A quiet home for everything you copy."), sized(font(), 14), ui::Theme::secondary(scheme), this);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);

    auto *panel = new FeaturePanel(this);
    // 420 - 72 = 348: the panel fills the column between the side margins, and together they make
    // up kWidth.
    panel->setFixedWidth(kWidth - 2 * 36);
    column->addWidget(panel);

    m_start = new QPushButton(QStringLiteral("Start saving my clipboard"), this);
    m_start->setObjectName(QStringLiteral("enable-clipboard"));
    ui::makeProminent(m_start, true);
    m_start->setDefault(true);
    column->addWidget(m_start, 0, Qt::AlignHCenter);

    m_without = new QPushButton(QStringLiteral("Use without clipboard capture"), this);
    m_without->setObjectName(QStringLiteral("use-without-capture"));
    m_without->setFlat(true);
    m_without->setCursor(Qt::PointingHandCursor);
    // HexArgb writes the alpha into the colour name, so a translucent theme colour stays
    // translucent in the style sheet.
    m_without->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-size: 11px;"
                                            " padding: 2px 6px; }"
                                            "QPushButton:hover { color: %2; }")
                                 .arg(ui::Theme::secondary(scheme).name(QColor::HexArgb),
                                      ui::Theme::primary(scheme).name(QColor::HexArgb)));
    column->addWidget(m_without, 0, Qt::AlignHCenter);

    connect(m_start, &QPushButton::clicked, this, &OnboardingSheet::startSaving);
    connect(m_without, &QPushButton::clicked, this, &OnboardingSheet::useWithoutCapture);
    // Covers onboarding being ended elsewhere. It also fires for the answers below when they
    // change the router's state, so finish() can be called twice for one answer.
    connect(&m_app.sheets, &SheetRouter::showingOnboardingChanged, this, [this] {
        if (!m_app.sheets.showingOnboarding())
            finish();
    });
}

void OnboardingSheet::startSaving()
{
    // Set before anything else, because the router call below can already lead to the card
    // closing.
    m_answered = true;
    const AppDeps &app = m_app;
    QPointer<OnboardingSheet> self(this);
    // Clearing paused matters as much as the approval: a pause left over from before would keep
    // capture from running.
    app.store.updatePreferences([](Preferences &p) {
        p.onboardingCompleted = true;
        p.captureApproved = true;
        p.paused = false;
    });
    // What was copied before the answer stays unsaved; the next copy is the first one kept.
    app.clipboard.resetCaptureBaseline();
    app.sheets.setShowingOnboarding(false);
    app.shortcuts.applyShortcuts();
    if (self)
        self->finish();
}

// Follows the steps of startSaving() without resetting the capture baseline, as nothing is to be
// captured. The paused preference keeps its value.
void OnboardingSheet::useWithoutCapture()
{
    m_answered = true;
    const AppDeps &app = m_app;
    QPointer<OnboardingSheet> self(this);
    app.store.updatePreferences([](Preferences &p) {
        p.captureApproved = false;
        p.onboardingCompleted = true;
    });
    app.sheets.setShowingOnboarding(false);
    app.shortcuts.applyShortcuts();
    if (self)
        self->finish();
}

void OnboardingSheet::finish()
{
    m_answered = true;
    // Makes a repeated call harmless: once the card is hidden with the result Accepted, done()
    // isn't called again. A card that was never shown still has the result Rejected, so it gets
    // its Accepted here too.
    if (isVisible() || result() != QDialog::Accepted)
        done(QDialog::Accepted);
}

void OnboardingSheet::keyPressEvent(QKeyEvent *event)
{
    // QDialog would turn Escape into reject(). Accepting the event also keeps it from travelling
    // on to the parent; other keys, such as Enter for the default button, go to QDialog as usual.
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // swallowed: the card stays
        return;
    }
    QDialog::keyPressEvent(event);
}

// A window manager can ask for a close even without a close button, for instance by a key
// combination; until there is an answer that request is ignored.
void OnboardingSheet::closeEvent(QCloseEvent *event)
{
    if (!m_answered)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void OnboardingSheet::reject()
{
    // QDialog::closeEvent() calls reject() on a visible dialog, so both tests have to read the
    // same flag: if this one still refused, an accepted close would leave the card open.
    if (m_answered)
        QDialog::reject();
}

// Fills the whole card, so the base class isn't called. The colour is looked up at each paint,
// unlike the palette set once in the constructor.
void OnboardingSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::Theme::sidebar(this));
}

} // namespace ondrel
