/*
 * The form of one image tool: it shows the picture, takes a size and a format, runs the transform
 * and saves the result as a new clip. Its state lives in plain members; the setters change them
 * and end in refresh, which writes them to the widgets and emits stateChanged. The source size is
 * read once, on the first show. process starts the coroutine run, which works on copies and
 * reaches the form through a guarded pointer, so the form may close at any wait; closing or
 * cancelling also cancels the running operation's token.
 */
#include "ImageToolsView.h"

#include "clips/cards/ClipContent.h"
#include "clips/cards/ClipMetadataLine.h"
#include "previews/MediaThumbnail.h"
#include "store/ClipStore.h"
#include "ui/Controls.h"
#include "ui/Theme.h"
#include "util/Errors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <cmath>

namespace ondrel {

namespace {

const QString kMissing = QStringLiteral("The image file is missing.");
const QString kNotSaved = QStringLiteral("The result wasn’t saved. Sensitive text or library recovery may prevent saving.");
const QString kSaved = QStringLiteral("Image saved · original preserved");

// A label in the secondary colour, which follows the appearance (see changeEvent).
QLabel *secondaryLabel(const QString &text, int pixels, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps error descriptions and other messages from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::pixelFont(label->font(), pixels));
    // changeEvent finds the labels to recolour by this property.
    label->setProperty("secondaryText", true);
    ui::setTextColor(label, ui::Theme::secondary(parent));
    return label;
}

} // namespace

// Scales one side by the ratio of the source's sides, with 0 standing for no usable size. For a
// source of 4000 by 3000, a width of 1000 gives 3000 * 1000 / 4000 = 750. A very flat picture
// keeps at least one pixel: width 10 of 4000 by 100 gives 0.25, which rounds to 0 and is raised to
// 1.
qint64 ImageToolsView::proportion(qint64 value, qint64 numerator, qint64 denominator)
{
    if (value < 1 || value > ImageTransforms::maximumSide || denominator == 0)
        return 0;
    const double exact = double(numerator) * double(value) / double(denominator);
    // std::round rounds halves away from zero.
    return std::max<qint64>(1, qint64(std::round(exact)));
}

ImageToolsView::ImageToolsView(Deps deps, const Clip &clip, ImageAction action, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_clip(clip), m_action(action)
{
    // An empty m_url stands for a missing file from here on: it blocks saving, and showEvent
    // reports it.
    if (!m_clip.assetPaths.isEmpty())
        m_url = m_deps.store.assetURL(m_clip.assetPaths.first());
    // The widgets must exist before refresh, which uses the status, progress and save widgets
    // without a null test.
    build();
    refresh();
}

ImageToolsView::~ImageToolsView()
{
    // A running coroutine is not owned by the form and goes on after it, so it is told to stop
    // here.
    stop();
}

bool ImageToolsView::validDimensions() const
{
    // validate reports a bad size by throwing; turning that into a bool keeps the size limits in
    // one place.
    try {
        ImageTransforms::validate(m_width, m_height);
        return true;
    } catch (const ImageTransformError &) {
        return false;
    }
}

bool ImageToolsView::canSave() const
{
    if (m_busy || !m_url)
        return false;
    // The other two tools ignore the typed size, so it cannot block them.
    return m_action != ImageAction::resize || validDimensions();
}

void ImageToolsView::build()
{
    setFixedSize(500, 510);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    QWidget *picture = nullptr;
    if (m_deps.previews) {
        picture = new MediaThumbnail(*m_deps.previews, m_clip, false, this);
        picture->setProperty("cornerRadius", 12);
    } else {
        // Without a preview service an empty widget takes the same name and height, so the rest of
        // the form keeps its place.
        picture = new QWidget(this);
    }
    picture->setObjectName(QStringLiteral("image-tool-picture"));
    picture->setFixedHeight(175);
    column->addWidget(picture);

    m_details = new ClipMetadataLine(this);
    m_details->bind(m_clip);
    if (m_deps.details)
        m_deps.details->loadDetails(*m_details, m_clip);
    column->addWidget(m_details);

    // Only the resize tool gets these controls, which is why refresh and showSizes test their
    // pointers.
    if (m_action == ImageAction::resize) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addStretch(1);
        const auto sizeField = [this](const QString &name, const QString &placeholder) {
            auto *field = new QLineEdit(this);
            field->setObjectName(name);
            field->setPlaceholderText(placeholder);
            field->setAccessibleName(placeholder);
            // Whole numbers in the user's locale; a text that is not one counts as 0.
            auto *validator = new QIntValidator(0, 999'999'999, field);
            validator->setLocale(QLocale());
            field->setValidator(validator);
            field->setFixedWidth(110);
            return field;
        };
        m_widthField = sizeField(QStringLiteral("image-width"), QStringLiteral("Width"));
        m_heightField = sizeField(QStringLiteral("image-height"), QStringLiteral("Height"));
        row->addWidget(m_widthField);
        row->addWidget(secondaryLabel(QStringLiteral("×"), 13, this));
        row->addWidget(m_heightField);
        row->addWidget(secondaryLabel(QStringLiteral("px"), 13, this));
        row->addStretch(1);
        column->addLayout(row);
        const auto parse = [](const QString &text) {
            bool ok = false;
            const qint64 value = QLocale().toLongLong(text, &ok);
            return ok ? value : 0;
        };
        // textEdited reports the user's typing but not setText, so the numbers showSizes writes do
        // not come back here as input.
        connect(m_widthField, &QLineEdit::textEdited, this, [this, parse](const QString &text) {
            setTargetWidth(parse(text));
        });
        connect(m_heightField, &QLineEdit::textEdited, this, [this, parse](const QString &text) {
            setTargetHeight(parse(text));
        });

        m_lock = new QCheckBox(QStringLiteral("Keep proportions"), this);
        m_lock->setObjectName(QStringLiteral("image-keep-proportions"));
        m_lock->setChecked(m_locked);
        connect(m_lock, &QCheckBox::toggled, this, &ImageToolsView::setLocked);
        column->addWidget(m_lock);
    }

    if (m_action == ImageAction::removeBackground) {
        column->addWidget(secondaryLabel(QStringLiteral("Save the foreground as a transparent PNG."), 12, this));
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *title = new QLabel(QStringLiteral("Format"), this);
        row->addWidget(title);
        m_formats = new QComboBox(this);
        m_formats->setObjectName(QStringLiteral("image-format"));
        m_formats->setAccessibleName(QStringLiteral("Format"));
        // Each entry carries the format's raw value, so formats that are not supported can be left
        // out without upsetting the lookup in either direction.
        for (const ImageFormat format : ImageFormats::all())
            if (ImageFormats::isSupported(format))
                m_formats->addItem(ImageFormats::label(format), ImageFormats::rawValue(format));
        title->setBuddy(m_formats);
        // activated comes from a user's choice only, so setting the index in refresh does not call
        // setFormat.
        connect(m_formats, &QComboBox::activated, this, [this](int index) {
            if (const auto format = ImageFormats::fromRawValue(m_formats->itemData(index).toString()))
                setFormat(*format);
        });
        row->addWidget(m_formats);
        row->addStretch(1);
        column->addLayout(row);
        m_whiteNote = secondaryLabel(QStringLiteral("Transparent areas will use a white background."), 11, this);
        m_whiteNote->setObjectName(QStringLiteral("image-white-note"));
        column->addWidget(m_whiteNote);
    }

    m_status = secondaryLabel(QString(), 12, this);
    m_status->setObjectName(QStringLiteral("image-tool-status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_status);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("image-tool-progress"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_progress);
    // An empty range makes Qt show a busy indicator, as no progress figure is available.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(36, 6);
    progressRow->setSpacing(6);
    progressRow->addWidget(spinner);
    QLabel *processing = secondaryLabel(QStringLiteral("Processing on this computer…"), 11, m_progress);
    // Keeps the row from squeezing the text until it is cut off.
    processing->setMinimumWidth(processing->sizeHint().width());
    progressRow->addWidget(processing);
    buttons->addWidget(m_progress);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("image-tool-cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ImageToolsView::cancel);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Save new clip"), this);
    m_save->setObjectName(QStringLiteral("image-tool-save"));
    ui::makeProminent(m_save);
    connect(m_save, &QPushButton::clicked, this, &ImageToolsView::process);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

}

void ImageToolsView::refresh()
{
    if (m_formats) {
        // Gives -1 for a format that is not on offer, and the list then keeps its current entry.
        const int index = m_formats->findData(ImageFormats::rawValue(m_format));
        if (index >= 0)
            m_formats->setCurrentIndex(index);
    }
    if (m_whiteNote)
        m_whiteNote->setVisible(!ImageFormats::preservesTransparency(m_format));
    // While the proportions are locked the height follows from the width and is not typed.
    if (m_heightField)
        m_heightField->setEnabled(!m_locked);
    // setChecked emits toggled, which runs setLocked and this method once more; by then the box
    // agrees with m_locked, so the comparison ends the recursion.
    if (m_lock && m_lock->isChecked() != m_locked)
        m_lock->setChecked(m_locked);
    m_status->setText(m_message);
    m_status->setVisible(!m_message.isEmpty());
    m_progress->setVisible(m_busy);
    m_save->setEnabled(canSave());
    emit stateChanged();
}

void ImageToolsView::showSizes()
{
    if (m_widthField) {
        const QString width = m_width > 0 ? QLocale().toString(m_width) : QString();
        // The user may be typing in this field, and setText would move the cursor, so the text is
        // replaced only when it reads as another number or is empty when it should not be, or the
        // reverse. A typed 1200 stays as it is even where the locale writes 1,200, while a typed 0
        // is cleared because no size is shown for it.
        if (QLocale().toLongLong(m_widthField->text()) != m_width || m_widthField->text().isEmpty() != width.isEmpty())
            m_widthField->setText(width);
    }
    if (m_heightField)
        m_heightField->setText(m_height > 0 ? QLocale().toString(m_height) : QString());
}

void ImageToolsView::setTargetWidth(qint64 width)
{
    m_width = width;
    // Until the source size is known the height stays as it is. A cleared width arrives as 0, for
    // which proportion gives 0, so the height field empties too.
    if (m_locked && m_originalSize && m_originalSize->width > 0)
        m_height = proportion(width, m_originalSize->height, m_originalSize->width);
    showSizes();
    refresh();
}

// Leaves the width alone even when the proportions are locked; the height field is disabled then,
// so typing does not lead here.
void ImageToolsView::setTargetHeight(qint64 height)
{
    m_height = height;
    showSizes();
    refresh();
}

void ImageToolsView::setLocked(bool locked)
{
    // Only the step from off to on recomputes the height, always from the width: with a source of
    // 4000 by 3000, a typed 1000 by 500 becomes 1000 by 750. Unlocking keeps both numbers.
    const bool turnedOn = locked && !m_locked;
    m_locked = locked;
    if (turnedOn && m_originalSize && m_originalSize->width > 0) {
        m_height = proportion(m_width, m_originalSize->height, m_originalSize->width);
        showSizes();
    }
    refresh();
}

void ImageToolsView::setFormat(ImageFormat format)
{
    m_format = format;
    refresh();
}

void ImageToolsView::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void ImageToolsView::setMessage(const QString &message)
{
    m_message = message;
    refresh();
}

void ImageToolsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it appears again, and a second read would overwrite the
    // size the user has typed.
    if (m_sizeRequested)
        return;
    m_sizeRequested = true;
    if (!m_url) {
        // A missing file ends the reading as well, so whoever waits for sizeReadFinished hears of
        // it on this path too.
        m_sizeRead = true;
        setMessage(kMissing);
        emit sizeReadFinished();
        return;
    }
    // The returned task is dropped and the coroutine runs on by itself, so it takes the guarded
    // pointer and the address by value.
    loadDimensions(QPointer<ImageToolsView>(this), *m_url);
}

bool ImageToolsView::handleKey(QKeyEvent *event)
{
    // The window is not a dialog: Escape and Return are the form's own keys. They arrive here
    // only when the focused control lets them through (an open format list takes them itself).
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    // The keypad's Enter carries KeypadModifier, which is why the test above lets that one
    // modifier pass.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (canSave())
            process();
        // The key is taken even when nothing can be saved, so it is not passed on to the base
        // class.
        return true;
    }
    return false;
}

void ImageToolsView::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

void ImageToolsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The labels hold a colour set earlier, which either of these events can leave out of date.
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange)
        return;
    for (QLabel *label : findChildren<QLabel *>())
        if (label->property("secondaryText").toBool())
            ui::setTextColor(label, ui::Theme::secondary(this));
    update();
}

void ImageToolsView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), ui::Theme::sidebar(this));
}

QCoro::Task<void> ImageToolsView::loadDimensions(QPointer<ImageToolsView> self, QUrl url)
{
    // The error is kept as text and shown after the try block, once it is certain that the form
    // still exists.
    QString failure;
    std::optional<ImageDimensions> size;
    try {
        QCoro::Task<ImageDimensions> measuring = ImageTransforms::measure(url);
        size = co_await measuring;
    } catch (const Error &error) {
        failure = error.description();
    } catch (const std::exception &) {
        failure = ImageTransformError(ImageTransformError::Code::invalidImage).description();
    }
    // The form closed meanwhile: nothing is written.
    if (!self)
        co_return;
    self->m_sizeRead = true;
    if (size) {
        // Must be set before setTargetWidth, which needs the source size to work out a locked
        // height.
        self->m_originalSize = size;
        // With the proportions unlocked setTargetWidth leaves the height alone, so it has to be in
        // place first.
        self->m_height = size->height;
        self->setTargetWidth(size->width);
        // The width's own rule gives the same height from the source size.
        self->m_height = size->height;
        // Writes the fields again with the height set above, as proportion gives 0 for a width
        // over maximumSide.
        self->showSizes();
        self->refresh();
    } else {
        self->setMessage(failure);
    }
    emit self->sizeReadFinished();
}

void ImageToolsView::process()
{
    // One operation at a time, so m_operation belongs to the one that is running. The size is not
    // tested here: the button and the Return key lead here only when canSave holds.
    if (m_busy || !m_url)
        return;
    // Cleared directly rather than through setMessage, so that the old message goes in the same
    // refresh that shows the progress.
    m_message.clear();
    setBusy(true);
    CancellationToken token;
    // The form keeps one copy and run gets the other. Both share one cancelled state, which is how
    // stop reaches the coroutine.
    m_operation = token;
    run(QPointer<ImageToolsView>(this), m_deps, m_clip, m_action, *m_url, m_width, m_height, m_format, token);
}

QCoro::Task<void> ImageToolsView::run(QPointer<ImageToolsView> self, Deps deps, Clip clip, ImageAction action, QUrl url,
                                      qint64 width, qint64 height, ImageFormat format, CancellationToken token)
{
    // The reference in deps does not show whether the store still lives, so a guarded pointer is
    // taken before the first wait.
    QPointer<ClipStore> store(&deps.store);
    try {
        std::optional<TransformedImage> result;
        if (action == ImageAction::resize) {
            QCoro::Task<TransformedImage> working = ImageTransforms::resize(url, width, height, format, token);
            result = co_await working;
        } else if (action == ImageAction::convert) {
            QCoro::Task<TransformedImage> working = ImageTransforms::convert(url, format, token);
            result = co_await working;
        } else {
            QCoro::Task<TransformedImage> working = ImageTransforms::removeBackground(url, token);
            result = co_await working;
        }
        // A transform may finish although it was cancelled meanwhile; its result must not go on to
        // be saved.
        token.throwIfCancelled();
        if (!self || !store)
            co_return;
        // The extension comes from the result, not from the chosen format, because removing the
        // background takes no format. The same name serves as the clip's title and its
        // attachment's file name.
        const QString name =
            ImageActions::resultName(QFileInfo(url.toLocalFile()).fileName(), action, ImageFormats::fileExtension(result->format));
        QCoro::Task<std::optional<QUuid>> saving =
            DerivedImages::saveDerived(std::move(*result), clip, name, name, store.data(), deps.recognize, token);
        const std::optional<QUuid> id = co_await saving;
        if (!self)
            co_return;
        // A cancel that arrives after the commit does not undo it: the clip can be in the library
        // already, and the form only stops being busy, without a toast or a second close request.
        if (token.isCancelled()) {
            self->setBusy(false);
            co_return;
        }
        if (!id) {
            // Set directly, so that the message and the end of the busy state appear in one
            // refresh.
            self->m_message = kNotSaved;
            self->setBusy(false);
            co_return;
        }
        // The toast belongs to the store, so it can be shown after this form has closed.
        if (store)
            store->setToast(kSaved);
        self->m_busy = false;
        emit self->closeRequested();
        // A receiver of closeRequested may have deleted the form, so the pointer is tested once
        // more.
        if (self)
            self->refresh();
    } catch (const Cancelled &) {
        // Cancelling shows no message. saveDerived also ends here when the store is gone.
        if (self)
            self->setBusy(false);
    } catch (const Error &error) {
        if (self) {
            self->m_message = error.description();
            self->setBusy(false);
        }
    } catch (const std::exception &) {
        if (self) {
            // An exception without a description of its own is shown as an encoding failure.
            self->m_message = ImageTransformError(ImageTransformError::Code::encoding).description();
            self->setBusy(false);
        }
    }
}

void ImageToolsView::cancel()
{
    // Comes before the signal, whose receiver may delete the form.
    stop();
    emit closeRequested();
}

void ImageToolsView::stop()
{
    // The token stays set after a run has ended; cancelling it then has no effect on a later run,
    // because process makes a new one each time.
    if (m_operation)
        m_operation->cancel();
}

} // namespace ondrel
