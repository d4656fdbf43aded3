/*
 * Finds out how a file can be shown and builds the matching view. The blocking step, examine, runs
 * through PreviewService::run, judges the file by name and content and returns a Look; load awaits
 * it as a coroutine and passes it to apply, which replaces the loading label. A picture is painted
 * by paintEvent from the copy that rescale prepares, while the other forms are child widgets in
 * the layout. m_form leaves loading once, and from then on apply changes nothing.
 */
#include "FilePreview.h"

#include "MediaBackend.h"
#include "PreviewService.h"
#include "SVGPreview.h"
#include "VideoPreview.h"
#include "image/ImageTransforms.h"
#include "io/FileSystem.h"
#include "ui/DesktopFiles.h"
#include "ui/LazyTextView.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

namespace {

constexpr int kIconSide = 64;

// Up to `limit` bytes from the start of a regular file (never a device or a pipe), and whether
// more follow.
std::pair<QByteArray, bool> readStart(const QString &path, qint64 limit, const CancellationToken &token)
{
    const int fd = fs::openRegularForReading(path, std::numeric_limits<qint64>::max(), fs::Links::follow);
    // One byte beyond the limit is asked for, to tell whether more follows. With a limit of 4096
    // the buffer holds 4097 bytes: a file of exactly 4096 ends with got at 4096 and more false, a
    // longer one fills the buffer and makes more true.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        // The descriptor is a bare int that nothing closes on unwinding, so it is closed by hand
        // before the throw.
        if (token.isCancelled()) {
            ::close(fd);
            throw Cancelled();
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the file and a read error both end the loop, so after an error the bytes
        // gathered so far are returned.
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    const bool more = got > limit;
    // Takes off the probing byte, and for a short file the tail of the buffer that was never
    // written.
    bytes.resize(std::min(got, limit));
    return {bytes, more};
}

// UTF-8 with every malformed sequence replaced; a character cut at the end of a shortened
// start is left out rather than replaced.
QString decodeStart(const QByteArray &bytes, bool cut)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Without a cut, an incomplete last character belongs to the file itself and is replaced like
    // any other malformed sequence.
    if (!cut)
        return decoder.decode(bytes);
    // Drop a trailing sequence that the cut left incomplete (at most 3 bytes of one).
    qsizetype end = bytes.size();
    // Looks back for the lead byte of the last character. If the cut leaves E2 82 of the euro sign
    // E2 82 AC, back 1 finds a continuation byte and back 2 finds E2, whose length 3 exceeds 2, so
    // both bytes go. With all three bytes present the lead is at back 3 and nothing is dropped. A
    // whole four-byte character shows three continuation bytes, and the loop ends with the end
    // unchanged.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = uchar(bytes.at(bytes.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        int length = 1;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        if (length > back)
            end = bytes.size() - back;
        break;
    }
    return decoder.decode(QByteArrayView(bytes).first(end));
}

} // namespace

FilePreview::Look FilePreview::examine(const QString &path, const CancellationToken &token)
{
    Look look;
    const QMimeDatabase db;
    look.name = QFileInfo(path).fileName();
    struct stat st {};
    // stat follows symbolic links, so a link is judged by its target and a dangling one counts as
    // not present.
    const bool present = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0;
    const bool regular = present && S_ISREG(st.st_mode);
    // A first guess from the name alone, which works without a file and remains the answer if the
    // content cannot be read.
    QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // Without this a directory named like photo.png would keep the type its extension suggests.
    if (present && S_ISDIR(st.st_mode))
        type = db.mimeTypeForName(QStringLiteral("inode/directory"));
    if (regular) {
        // Failing to read the head is not fatal, since the type from the name still stands.
        // Cancellation is rethrown ahead of the catch-all, which would otherwise swallow it and
        // let the look go on.
        try {
            const auto [head, more] = readStart(path, 4096, token);
            Q_UNUSED(more);
            type = db.mimeTypeForFileNameAndData(path, head);
        } catch (const Cancelled &) {
            throw;
        } catch (...) {
        }
    }
    look.type = present ? type.comment() : QStringLiteral("File not found");
    look.size = regular ? PreviewService::fileSize(st.st_size) : QString();
    look.iconName = type.iconName();
    look.genericIconName = type.genericIconName();
    // The form is still info here, so directories, devices and missing files end as a card.
    // Everything below may rely on a regular file and on st_size.
    if (!regular)
        return look;

    const QString name = type.name();
    try {
        // Has to come before the general image test, because image/svg+xml starts with image/ as
        // well.
        if (name.startsWith(u"image/svg")) {
            look.form = Form::drawing;
        } else if (name.startsWith(u"image/")) {
            // A picture over the size limit, or one whose thumbnail comes back null, keeps the
            // info form and is shown as a card.
            if (st.st_size <= PreviewService::kMaximumFileBytes) {
                look.picture = ImageTransforms::thumbnail(path, kPictureSide, token);
                if (!look.picture.isNull())
                    look.form = Form::picture;
            }
        } else if (name.startsWith(u"video/")) {
            look.form = Form::video;
        } else if (type.inherits(QStringLiteral("text/plain")) && !desktopfiles::runsAsProgram(path)) {
            // Scripts and programs are text too, but they are only ever shown as a card.
            const auto [bytes, more] = readStart(path, kTextBytes, token);
            look.text = decodeStart(bytes, more);
            look.cut = more;
            look.form = Form::text;
        }
    } catch (const Cancelled &) {
        throw;
    } catch (...) {
        // A failed read or decode falls back to the card, whose name, type, size and icon names
        // were filled in above.
        look.form = Form::info;
        look.picture = QImage();
    }
    return look;
}

// Only resolves the path and puts up the loading label; the file is examined once the view is
// shown. The service is held by reference and must outlive the view, while the clip is a copy.
FilePreview::FilePreview(PreviewService &previews, const Clip &clip, QWidget *parent)
    : QWidget(parent), m_previews(previews), m_clip(clip)
{
    setObjectName(QStringLiteral("file-preview"));
    setAccessibleName(QStringLiteral("File preview: ") + clip.title);
    if (!clip.assetPaths.isEmpty())
        m_path = previews.assetPath(clip.assetPaths.first());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_loading = new QLabel(QStringLiteral("Loading preview…"), this);
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setFont(ui::pixelFont(font(), 12));
    column->addWidget(m_loading);
    restyle();
}

FilePreview::~FilePreview() = default;

QStringList FilePreview::cardLines() const
{
    if (!m_card)
        return {};
    return {m_cardName->text(), m_cardType->text(), m_cardSize->text()};
}

void FilePreview::showEvent(QShowEvent *event)
{
    // An empty path starts a run too, under the key "none", so that examine can answer with the
    // "File not found" card instead of leaving the loading label up.
    QWidget::showEvent(event);
    // One look per file; the form it found stays while the view lives.
    m_task.start(m_path.isEmpty() ? QStringLiteral("none") : m_path, [this](KeyedViewTask::Run run) {
        return load(this, &m_previews, m_path, std::move(run));
    });
}

// Static, with the view held through a QPointer, because the widget may be deleted while the
// coroutine is suspended. The path is passed by value, so it lives in the coroutine's own frame.
QCoro::Task<void> FilePreview::load(QPointer<FilePreview> self, PreviewService *previews, QString path,
                                    KeyedViewTask::Run run)
{
    try {
        QCoro::Task<Look> looking =
            previews->run(run.token(), [path](const CancellationToken &token) { return examine(path, token); });
        Look look = co_await looking;
        // The view may be gone or the run replaced after the wait, so self is tested before
        // anything is done with it.
        if (!self || !run.isCurrent())
            co_return;
        self->apply(std::move(look));
    } catch (...) {
        // Cancelled: the view went away or was hidden before the look ended.
    }
}

void FilePreview::apply(Look look)
{
    // Lets only the first result through; a second one would add another set of widgets to the
    // layout.
    if (m_form != Form::loading)
        return;
    auto *column = static_cast<QVBoxLayout *>(layout());
    delete m_loading;
    // restyle tests this pointer, so it must not be left pointing at the deleted label.
    m_loading = nullptr;
    m_form = look.form;
    switch (look.form) {
    case Form::picture:
        m_picture = std::move(look.picture);
        // The widget may already have its final size, in which case no resize event would come to
        // prepare the scaled copy.
        rescale();
        setAccessibleName(QStringLiteral("Picture preview: ") + look.name);
        break;
    case Form::text: {
        m_textBox = new QWidget(this);
        auto *box = new QVBoxLayout(m_textBox);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        // Laid out only where it shows: a file of one 256 KB line in a text editor's view took
        // seconds of the main thread to wrap.
        m_text = new ui::LazyTextView(m_textBox);
        m_text->setObjectName(QStringLiteral("file-preview-text"));
        m_text->setAccessibleName(QStringLiteral("Text of ") + look.name);
        m_text->setFrameShape(QFrame::NoFrame);
        m_text->setFont(ui::pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12));
        m_text->setText(look.text);
        box->addWidget(m_text, 1);
        if (look.cut) {
            // The size is written out here and has to be kept in step with kTextBytes.
            m_cutNote = new QLabel(QStringLiteral("Only the first 256 KB of this file are shown."), m_textBox);
            m_cutNote->setObjectName(QStringLiteral("file-preview-cut"));
            m_cutNote->setFont(ui::pixelFont(font(), 11));
            box->addWidget(m_cutNote);
        }
        column->addWidget(m_textBox);
        m_textBox->show();
        break;
    }
    case Form::drawing:
        m_drawing = new SVGAssetPreview(m_previews, m_path, this);
        column->addWidget(m_drawing);
        m_drawing->show();
        break;
    case Form::video: {
        // The file clip's own attachment in the player, which waits for the user to start it.
        Clip video = m_clip;
        // Only the copy becomes a video clip, with the first attachment alone. Calling first() is
        // valid because the video form needs a regular file at m_path, which is set only when the
        // list of attachments is not empty.
        video.kind = ClipKind::video;
        video.assetPaths = {m_clip.assetPaths.first()};
        m_player = new VideoPreview(VideoPreview::Deps{m_previews, nullptr, {}, {}, false}, video, this);
        column->addWidget(m_player);
        m_player->show();
        break;
    }
    case Form::info:
    case Form::loading: {
        // Set again for a Look that says loading: otherwise m_form would stay at loading and the
        // guard at the top would let a later result in.
        m_form = Form::info;
        m_card = new QWidget(this);
        m_card->setObjectName(QStringLiteral("file-preview-card"));
        auto *card = new QVBoxLayout(m_card);
        card->setSpacing(6);
        card->addStretch(1);
        m_cardIcon = new QLabel(m_card);
        m_cardIcon->setAlignment(Qt::AlignCenter);
        // The generic icon stands in when the theme lacks the specific one. If both are missing,
        // restyle draws a symbol instead.
        m_icon = QIcon::fromTheme(look.iconName, QIcon::fromTheme(look.genericIconName));
        card->addWidget(m_cardIcon);
        m_cardName = new QLabel(look.name, m_card);
        // A label left to detect its format could take a file name such as <b>a</b> for rich text
        // and not show it as written.
        m_cardName->setTextFormat(Qt::PlainText);
        m_cardName->setAlignment(Qt::AlignCenter);
        m_cardName->setWordWrap(true);
        m_cardName->setFont(ui::pixelFont(font(), 14, QFont::DemiBold));
        card->addWidget(m_cardName);
        m_cardType = new QLabel(look.type, m_card);
        m_cardType->setTextFormat(Qt::PlainText);
        m_cardType->setAlignment(Qt::AlignCenter);
        m_cardType->setFont(ui::pixelFont(font(), 12));
        card->addWidget(m_cardType);
        m_cardSize = new QLabel(look.size, m_card);
        m_cardSize->setTextFormat(Qt::PlainText);
        m_cardSize->setAlignment(Qt::AlignCenter);
        m_cardSize->setFont(ui::pixelFont(font(), 12));
        // Anything but a regular file has no size. The label is hidden rather than left out,
        // because cardLines and restyle use it whenever there is a card.
        m_cardSize->setVisible(!look.size.isEmpty());
        card->addWidget(m_cardSize);
        card->addStretch(1);
        m_card->setAccessibleName(look.name);
        column->addWidget(m_card);
        m_card->show();
        break;
    }
    }
    // The new widgets get their colours here, and the card its icon, so this has to follow the
    // switch.
    restyle();
    update();
    emit examined();
}

// Recolours whatever exists at the moment, since which widgets there are depends on the form.
// Called at construction, after apply and on each palette change.
void FilePreview::restyle()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    const QColor secondary = ui::Theme::secondary(scheme);
    if (m_loading)
        ui::setTextColor(m_loading, secondary);
    if (m_cutNote)
        ui::setTextColor(m_cutNote, secondary);
    if (m_card) {
        ui::setTextColor(m_cardName, ui::Theme::primary(scheme));
        ui::setTextColor(m_cardType, secondary);
        ui::setTextColor(m_cardSize, secondary);
        // An icon that is not null can still yield an empty pixmap, so the fallback tests the
        // pixmap.
        QPixmap icon = m_icon.isNull() ? QPixmap() : m_icon.pixmap(QSize(kIconSide, kIconSide), devicePixelRatioF());
        if (icon.isNull())
            icon = ui::Symbols::pixmap(QStringLiteral("doc"), kIconSide, secondary, devicePixelRatioF());
        m_cardIcon->setPixmap(icon);
    }
    if (m_text) {
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::Base, ui::Theme::canvas(scheme));
        palette.setColor(QPalette::Text, ui::Theme::primary(scheme));
        m_text->setPalette(palette);
    }
}

void FilePreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void FilePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rescale();
}

void FilePreview::rescale()
{
    if (m_picture.isNull() || width() <= 0 || height() <= 0) {
        m_scaled = QPixmap();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Works in device pixels: a view of 400 x 300 at ratio 2 has room for 800 x 600, so a picture
    // of 1600 x 900 becomes 800 x 450.
    const QSize room = (QSizeF(size()) * ratio).toSize();
    // A picture that fits both ways is kept as it is and never enlarged.
    QImage fitted = m_picture.size().boundedTo(room) == m_picture.size()
                        ? m_picture
                        : m_picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_scaled = QPixmap::fromImage(fitted);
    m_scaled.setDevicePixelRatio(ratio);
}

void FilePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::Theme::canvas(this));
    if (m_form != Form::picture || m_scaled.isNull())
        return;
    // Back to logical units for centring: 800 x 450 pixels at ratio 2 take 400 x 225, and in a
    // view 300 high the picture starts at 37.5.
    const QSizeF shown = QSizeF(m_scaled.size()) / m_scaled.devicePixelRatio();
    const QPointF at((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    painter.drawPixmap(at, m_scaled);
}

} // namespace ondrel
