/*
 * Shows a stored clip with its attachments and lets the user generate, copy or save a rewritten
 * text without touching the clip itself. A menu choice goes through generate() to the controller,
 * whose signals bring follow() to show progress, result and message. The clip is looked up in the
 * store again by identifier wherever its text matters, and followLibrary() passes changes on to
 * the controller so that outdated results vanish. Copying and saving first ask the controller
 * whether the result still belongs to the current text. Hiding or destroying the preview cancels
 * the request.
 */
#include "WritingTextPreview.h"

#include "GeneratedWritingBlock.h"
#include "WritingTextView.h"
#include "WritingToolsMenu.h"
#include "clipboard/ClipboardService.h"
#include "connections/Integrations.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"
#include "ui/DesktopFiles.h"
#include "ui/Controls.h"
#include "ui/PaletteChange.h"
#include "ui/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

#include <sys/stat.h>

namespace ondrel {

namespace {

// Two buttons side by side while they fit, else one above the other.
class OutputActions final : public QWidget {
public:
    explicit OutputActions(QWidget *parent = nullptr) : QWidget(parent)
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
    void add(QPushButton *button) { m_layout->addWidget(button, 0, Qt::AlignLeading); }
    // Call once after the last add(): the stretch takes the spare room, so the buttons stay
    // together at the start.
    void finish() { m_layout->addStretch(1); }

protected:
    // Chooses the direction anew at each size. The stretch has no widget and is left out of the
    // sum, while each button counts with one spacing: widths of 120 and 110 with a spacing of 6
    // need 242, so a width of 241 stacks them.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        int row = 0;
        for (int i = 0; i < m_layout->count(); ++i) {
            if (QWidget *w = m_layout->itemAt(i)->widget())
                row += w->sizeHint().width() + m_layout->spacing();
        }
        const bool fits = row <= width();
        m_layout->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // -1 gives the spacing back to the style; the stacked form uses a fixed 6.
        m_layout->setSpacing(fits ? -1 : 6);
    }

private:
    QBoxLayout *m_layout = nullptr;
};

// Returns true without regard to the outcome; the result is there to fit the same kind of opener
// as QDesktopServices::openUrl().
bool showInFiles(const QUrl &file)
{
    desktopfiles::showInFolder(file.toLocalFile());
    return true;
}

QLabel *smallLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Messages and state texts are shown literally, even if they contain something that looks like
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::pixelFont(label->font(), 11));
    return label;
}

} // namespace

WritingTextPreview::WritingTextPreview(const AppDeps &app, Clip clip, bool compact, QWidget *parent)
    : QWidget(parent), m_app(app), m_clip(std::move(clip)), m_compact(compact)
{
    setObjectName(QStringLiteral("writing-text-preview"));
    // The openers are held as replaceable functions; these are the defaults that openAttachment()
    // calls.
    m_openers.open = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    m_openers.show = showInFiles;
    const int padding = compact ? 12 : 16;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);

    auto *toolbar = new QHBoxLayout;
    m_menu = new WritingToolsMenu(this);
    connect(m_menu, &WritingToolsMenu::chosen, this, &WritingTextPreview::generate);
    toolbar->addWidget(m_menu);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("writing-progress"));
    // An empty range makes Qt show a moving busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    toolbar->addWidget(m_progress);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("writing-cancel"));
    m_cancel->setFont(ui::pixelFont(font(), 11));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &WritingTextPreview::cancelWriting);
    toolbar->addWidget(m_cancel);
    toolbar->addStretch(1);
    column->addLayout(toolbar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("writing-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the width for the text constant, so lines don't wrap anew when
    // a result makes the content taller.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(14);
    m_originalCaption = new QLabel(QStringLiteral("Original"), content);
    m_originalCaption->setObjectName(QStringLiteral("writing-original-caption"));
    m_originalCaption->setFont(ui::pixelFont(font(), 11, QFont::Medium));
    m_content->addWidget(m_originalCaption);
    m_text = new WritingTextView(QStringLiteral("writing-original-text"), content);
    m_content->addWidget(m_text);
    m_attachments = new QWidget(content);
    m_attachments->setObjectName(QStringLiteral("writing-attachments"));
    auto *files = new QVBoxLayout(m_attachments);
    files->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_attachments);
    m_content->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_message = smallLabel(this, QStringLiteral("writing-message"));
    column->addWidget(m_message);
    m_availability = smallLabel(this, QStringLiteral("writing-availability"));
    column->addWidget(m_availability);

    // The revert signal is not needed here, because this preview never applies a result to a
    // draft.
    for (auto signal : {&WritingPreviewController::resultChanged, &WritingPreviewController::busyChanged,
                        &WritingPreviewController::messageChanged})
        connect(&m_controller, signal, this, &WritingTextPreview::follow);
    connect(&m_app.integrations, &Integrations::aiAvailableChanged, this, &WritingTextPreview::followHub);
    connect(&m_app.integrations, &Integrations::aiStateChanged, this, &WritingTextPreview::followHub);
    connect(&m_app.store, &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) { followLibrary(change); });
    // The baseline for followLibrary(), which acts only when the source differs from this one.
    m_lastSource = currentSource();
    showClip();
    applyColors();
    follow();
}

WritingTextPreview::~WritingTextPreview()
{
    // Done while the child widgets still exist, since the signals of cancel() can run follow()
    // once more.
    m_controller.cancel();
}

// Reads the store on each call and never the copy in m_clip, so a comparison sees the text as it
// is now; none means the clip was removed.
CurrentSource WritingTextPreview::currentSource() const
{
    if (const Clip *current = m_app.store.clip(m_clip.id))
        return WritingPreviewSource{current->id, current->text};
    return std::nullopt;
}

Clip WritingTextPreview::shownClip() const
{
    if (const Clip *current = m_app.store.clip(m_clip.id))
        return *current;
    // The copy handed to the constructor stands in once the clip is gone, so there is still a text
    // and a title to show.
    return m_clip;
}

void WritingTextPreview::followLibrary(const LibraryChange &change)
{
    // Only a change that touches this clip can change its source.
    if (!change.reset && !change.removed.contains(m_clip.id) && !change.updated.contains(m_clip.id)
        && !change.inserted.contains(m_clip.id))
        return;
    // An update that leaves identifier and text alone, such as a move to another collection, ends
    // at the comparison below and does not disturb a running request.
    const CurrentSource source = currentSource();
    if (source == m_lastSource)
        return;
    m_lastSource = source;
    m_controller.reconcile(source);
    showClip();
    // Called directly because reconcile() sends no signal when the controller holds nothing, yet
    // the menu must still react, for instance to a text that became empty.
    follow();
}

void WritingTextPreview::showClip()
{
    const Clip clip = shownClip();
    const QFont base = clip.kind == ClipKind::code ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font();
    m_text->setTextFont(ui::pixelFont(base, m_compact ? 14 : 15));
    // A clip without text shows its title instead; follow() still keeps the writing menu off for
    // it, since there is no text to send.
    m_text->setText(clip.text.isEmpty() ? clip.title : clip.text);
    // The buttons are rebuilt from scratch. findChildren() returns a list of its own, so deleting
    // the children while walking it is fine.
    qDeleteAll(m_attachments->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly));
    for (const QString &path : clip.assetPaths) {
        const std::optional<QUrl> url = m_app.store.assetURL(path);
        // A path the store can't resolve gets no button.
        if (!url)
            continue;
        auto *button = new QPushButton(QFileInfo(url->toLocalFile()).fileName(), m_attachments);
        button->setObjectName(QStringLiteral("writing-attachment"));
        button->setProperty("assetPath", path);
        button->setAutoDefault(false);
        // Captures the stored path, not the resolved address, which openAttachment() looks up
        // itself.
        connect(button, &QPushButton::clicked, this, [this, path] { openAttachment(path); });
        m_attachments->layout()->addWidget(button);
        // The cast holds because the constructor gave this widget a QVBoxLayout. The alignment
        // keeps a button at its own width instead of stretching it over the row.
        static_cast<QVBoxLayout *>(m_attachments->layout())->setAlignment(button, Qt::AlignLeading);
    }
    // Counts the buttons and not the paths, so the area also hides when none of the paths could be
    // resolved.
    m_attachments->setVisible(!m_attachments->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly).isEmpty());
}

bool WritingTextPreview::runsAsProgram(const QString &path)
{
    return desktopfiles::runsAsProgram(path);
}

void WritingTextPreview::openAttachment(const QString &path)
{
    // Resolved again at the press: the library may have changed since the button was made.
    const std::optional<QUrl> url = m_app.store.assetURL(path);
    if (!url)
        return;
    // lstat() needs the name in the file system's encoding; the variable keeps those bytes alive
    // for the call.
    const QByteArray local = QFile::encodeName(url->toLocalFile());
    struct stat status {};
    // Only a regular file itself is handed on, never what a link points to.
    if (::lstat(local.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    // A file that would run as a program is shown in its folder instead of being opened.
    if (runsAsProgram(url->toLocalFile()))
        m_openers.show(*url);
    else
        m_openers.open(*url);
}

// Takes the title from the menu and does nothing if it names no action or the clip is gone.
void WritingTextPreview::generate(const QString &title)
{
    const std::optional<WritingAction> action = writing::fromTitle(title);
    if (!action)
        return;
    const CurrentSource source = currentSource();
    if (!source)
        return;
    const QPointer<Integrations> hub(&m_app.integrations);
    // The captures of a coroutine lambda live in the closure and not in the coroutine's frame, so
    // the closure has to outlast the call; the controller's run() holds it until the answer is
    // there.
    auto request = [hub](QString text, QString mode, CancellationToken token) -> QCoro::Task<QString> {
        // Cancelled ends the request without a message, which suits an application that is closing
        // its services.
        if (!hub)
            throw Cancelled();
        co_return co_await hub->write(std::move(text), std::move(mode), std::move(token));
    };
    const QPointer<WritingTextPreview> self(this);
    // The controller may ask after the preview is gone; that counts as a removed clip. The
    // returned bool can be ignored, because a refusal over a changed text sets its own message.
    m_controller.start(*source, *action, request, [self]() -> CurrentSource {
        return self ? self->currentSource() : std::nullopt;
    });
}

void WritingTextPreview::cancelWriting()
{
    m_controller.cancel();
    // Set after cancel(), which leaves the message as it was.
    m_controller.setMessage(WritingPreviewController::kCancelled);
}

void WritingTextPreview::copyGenerated()
{
    // On a mismatch validated() has already dropped the result and set the message, so returning
    // is enough.
    const std::optional<WritingPreviewResult> result = m_controller.validated(currentSource());
    if (!result)
        return;
    const Clip copy = result->newClip(shownClip());
    const bool copied = m_app.clipboard.copy(copy, QStringLiteral("Original"));
    m_controller.setMessage(copied ? kCopied : kCopyFailed);
}

// Stores the result as a new clip and reports only when the write has finished. Everything taken
// from the result is copied into `clip` before the wait, because the result may be discarded
// meanwhile. A store that needs recovery is not written to and leads straight to the failure
// message.
QCoro::Task<void> WritingTextPreview::saveGenerated()
{
    const std::optional<WritingPreviewResult> result = m_controller.validated(currentSource());
    if (!result)
        co_return;
    const Clip clip = result->newClip(shownClip());
    ClipStore &store = m_app.store;
    const QPointer<WritingTextPreview> self(this);
    bool saved = false;
    if (!store.needsRecovery()) {
        // Clears an older error so that the test after the wait doesn't fail because of it.
        store.clearError();
        MultiClip &multiClip = store.multiClip();
        // The ticket is reserved before the insert and completed right after it, before the wait,
        // so it is not left open if the preview goes away.
        const std::optional<QUuid> ticket = multiClip.reserve();
        const ClipStore::InsertResult inserted = store.insert(clip, false);
        multiClip.complete(ticket, inserted.id);
        // The message waits for the library folder to hold the clip.
        const bool written = co_await QFuture<bool>(inserted.saved);
        // The store keeps the clip either way; without the preview there is just nobody to tell,
        // and saveFinished() is not sent.
        if (!self)
            co_return;
        // Needs a successful write, an identifier, no store error and the clip still present, as
        // it could have been removed during the wait.
        saved = written && inserted.id && store.error().isEmpty() && store.clip(*inserted.id);
    }
    m_controller.setMessage(saved ? kSaved : kSaveFailed);
    emit saveFinished();
}

// Rebuilds the visible state from the controller and the store, and keeps one block that is
// created, refilled or dropped with the result. It changes neither of the two, so it can be called
// at any time after construction.
void WritingTextPreview::follow()
{
    const CurrentSource source = currentSource();
    const bool busy = m_controller.busy();
    const bool empty = shownClip().text.isEmpty();
    m_menu->follow(busy || !source || empty, m_app.integrations.aiAvailable(), m_app.integrations.aiState());
    m_progress->setVisible(busy);
    m_cancel->setVisible(busy);
    const std::optional<WritingPreviewResult> &result = m_controller.result();
    if (result && !m_block) {
        auto *actions = new OutputActions;
        auto *copy = new QPushButton(QStringLiteral("Copy generated text"));
        copy->setObjectName(QStringLiteral("writing-copy-generated"));
        copy->setAutoDefault(false);
        connect(copy, &QPushButton::clicked, this, &WritingTextPreview::copyGenerated);
        actions->add(copy);
        auto *save = new QPushButton(QStringLiteral("Save as new clip"));
        save->setObjectName(QStringLiteral("writing-save-new"));
        save->setAutoDefault(false);
        // The returned task may be dropped: a QCoro task runs on to its end without an owner.
        connect(save, &QPushButton::clicked, this, [this] { saveGenerated(); });
        actions->add(save);
        actions->finish();
        m_block = new GeneratedWritingBlock(*result, actions, m_scroll->widget());
        connect(m_block, &GeneratedWritingBlock::discardRequested, &m_controller, &WritingPreviewController::discard);
        // Goes above the "Original" caption, which is shown only while there is a generated text
        // to tell apart from it.
        m_content->insertWidget(0, m_block);
        m_block->show();
    } else if (result) {
        m_block->setResult(*result);
    } else if (m_block) {
        m_block->hide();
        // Deferred because the discard press comes from a button inside this block and its signal
        // may still be in progress.
        m_block->deleteLater();
        m_block = nullptr;
    }
    m_originalCaption->setVisible(result.has_value());
    m_message->setText(m_controller.message());
    m_message->setVisible(!m_controller.message().isEmpty());
    followHub();
}

// Refreshes just the menu and the availability line, so a change of the model's state leaves the
// block and the message alone. The state text appears only while the model is unavailable.
void WritingTextPreview::followHub()
{
    const Integrations &hub = m_app.integrations;
    m_menu->follow(m_controller.busy() || !currentSource() || shownClip().text.isEmpty(), hub.aiAvailable(),
                   hub.aiState());
    m_availability->setText(hub.aiState());
    m_availability->setVisible(!hub.aiAvailable());
}

void WritingTextPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The model's availability is read again each time the preview comes on screen.
    if (!event->spontaneous())
        m_app.integrations.refreshAI();
}

void WritingTextPreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous event comes from the window system, as when the window is minimised, and keeps
    // the request and the result. Hiding by the application itself, such as closing the preview,
    // drops both.
    if (!event->spontaneous())
        m_controller.cancel();
}

void WritingTextPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // No inset as in the generated block, because only a fill is drawn and no border line.
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, ui::Theme::canvas(this));
}

void WritingTextPreview::applyColors()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    for (QLabel *label : {m_originalCaption, m_message, m_availability})
        ui::setTextColor(label, ui::Theme::secondary(scheme));
}

void WritingTextPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The last label made in the constructor; once it is set, all three labels that applyColors()
    // uses exist.
    if (m_availability)
        ui::followPaletteChange(event, [this] { applyColors(); });
}

} // namespace ondrel
