/*
 * Shows one clip's video with its controls, a loading label or a failure panel, whichever the
 * playback state calls for. showEvent() starts a run through startRun(), VideoPlayback reports
 * each change of state, and stateChanged() switches the visible part and lays it out. The control
 * bar talks to the back end directly: clicks and drags go to it, and its signals bring back the
 * icon, range, position and time. m_key remembers what the current run was opened for, so that a
 * show event or a store change opens the video again only when that differs or nothing is running.
 */
#include "VideoPreview.h"

#include "MediaBackend.h"
#include "PreviewService.h"
#include "store/ClipStore.h"
#include "ui/DesktopFiles.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace ondrel {

namespace {

constexpr int kControlsHeight = 34;

// Part seconds are dropped: 61,999 ms is shown as 61 seconds.
QString clock(qint64 ms)
{
    return PreviewService::duration(ms / 1000);
}

void openOnDesktop(const QString &path, bool showInFolder)
{
    if (showInFolder)
        desktopfiles::showInFolder(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here.
// m_failure and m_controls must stay declared before the widgets that take them as parent, or
// those would get an uninitialised pointer.
VideoPreview::VideoPreview(Deps deps, const Clip &clip, QWidget *parent)
    : QWidget(parent), m_previews(deps.previews), m_openFile(std::move(deps.openFile)),
      m_autoplay(deps.autoplay), m_id(clip.id),
      m_paths(clip.assetPaths), m_failure(new QWidget(this)), m_symbol(new QLabel(m_failure)),
      m_message(new QLabel(m_failure)), m_open(new QPushButton(QStringLiteral("Open original"), m_failure)),
      m_loading(new QLabel(QStringLiteral("Loading video…"), this)), m_controls(new QWidget(this)),
      m_play(new QToolButton(m_controls)), m_position(new QSlider(Qt::Horizontal, m_controls)),
      m_time(new QLabel(m_controls))
{
    setAccessibleName(QStringLiteral("Video preview: ") + clip.title);
    // The back end is made first because the playback keeps a reference to it. It is also declared
    // first, so it is destroyed after the playback, whose destructor still disconnects from it.
    m_backend = deps.backend ? std::move(deps.backend) : std::make_unique<QtMediaBackend>(this);
    m_playback = std::make_unique<VideoPlayback>(*m_backend, std::move(deps.startTimer));
    if (!m_openFile)
        m_openFile = openOnDesktop;
    // A clip without attachments leaves m_asset empty, and the playback then fails with the
    // message for a missing file.
    if (!m_paths.isEmpty())
        m_asset = m_previews.assetPath(m_paths.first());

    const QColor secondary = ui::Theme::secondary(this);
    m_failure->setObjectName(QStringLiteral("video-preview-error"));
    auto *failureLayout = new QVBoxLayout(m_failure);
    failureLayout->setContentsMargins(20, 20, 20, 20);
    failureLayout->setSpacing(12);
    failureLayout->addStretch();
    m_symbol->setPixmap(ui::Symbols::pixmap(QStringLiteral("video.slash"), 28, secondary, devicePixelRatioF()));
    m_symbol->setAlignment(Qt::AlignCenter);
    failureLayout->addWidget(m_symbol);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    QFont messageFont = font();
    messageFont.setPixelSize(13);
    m_message->setFont(messageFont);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, secondary);
    m_message->setPalette(palette);
    failureLayout->addWidget(m_message);
    failureLayout->addWidget(m_open, 0, Qt::AlignHCenter);
    failureLayout->addStretch();
    connect(m_open, &QPushButton::clicked, this, &VideoPreview::openOriginal);
    m_failure->hide();

    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setPalette(palette);

    auto *bar = new QHBoxLayout(m_controls);
    bar->setContentsMargins(8, 4, 8, 4);
    bar->setSpacing(8);
    m_play->setAutoRaise(true);
    m_play->setIcon(ui::Symbols::icon(QStringLiteral("play.fill"), this));
    m_play->setToolTip(QStringLiteral("Play"));
    m_play->setAccessibleName(QStringLiteral("Play"));
    bar->addWidget(m_play);
    m_position->setAccessibleName(QStringLiteral("Position"));
    bar->addWidget(m_position, 1);
    m_time->setPalette(palette);
    QFont timeFont = font();
    timeFont.setPixelSize(11);
    m_time->setFont(timeFont);
    bar->addWidget(m_time);
    m_controls->hide();

    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_backend->isPlaying())
            m_backend->pause();
        else
            m_backend->play();
    });
    // The button follows what the back end reports, not the click, so it is also right when
    // autoplay starts the video or a failure pauses it.
    connect(m_backend.get(), &MediaBackend::playingChanged, this, [this](bool playing) {
        m_play->setIcon(ui::Symbols::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), this));
        const QString name = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
        m_play->setToolTip(name);
        m_play->setAccessibleName(name);
    });
    connect(m_backend.get(), &MediaBackend::durationChanged, this, [this](qint64 ms) {
        m_duration = ms;
        // The slider holds milliseconds in an int, which ends at about 24.8 days; longer values
        // are cut to that. m_duration keeps the full length for the label.
        m_position->setRange(0, int(qMin<qint64>(ms, INT_MAX)));
    });
    connect(m_backend.get(), &MediaBackend::positionChanged, this, [this](qint64 ms) {
        // While the user drags, the handle is left alone; otherwise each position report would
        // pull it back. The time label goes on following the playback.
        if (!m_position->isSliderDown())
            m_position->setValue(int(qMin<qint64>(ms, INT_MAX)));
        m_time->setText(clock(ms) + QStringLiteral(" / ") + clock(m_duration));
    });
    // sliderMoved comes from the user's dragging only. valueChanged would also fire for the
    // setValue() above and turn every position report into a seek.
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) { m_backend->seek(value); });
    connect(m_playback.get(), &VideoPlayback::stateChanged, this, &VideoPreview::stateChanged);
    // The autoplay preference is part of what a run is for: switching it opens the video again.
    connect(&m_previews.store(), &ClipStore::snapshotChanged, this, [this] {
        // The store may change for reasons that do not matter here, so the keys are compared. A
        // hidden preview does nothing, since showEvent() starts a run anyway.
        if (isVisible() && runKey() != m_key)
            startRun();
    });
    // Nothing has been emitted yet, so the first visibility is set by hand: the idle state shows
    // the loading label.
    stateChanged();
}

// The playback's own destructor does not stop the back end, so it is done here, while the widgets
// that stateChanged() touches still exist.
VideoPreview::~VideoPreview()
{
    m_playback->stop();
}

// The id and paths never change after construction, so only the ending can differ, for example
// from "true" to "false" when the preference is switched. With a fixed m_autoplay the key stays
// the same for good.
QString VideoPreview::runKey() const
{
    const bool autoplay = m_autoplay.value_or(m_previews.store().snapshot().preferences.videoAutoplay);
    return m_id.toString(QUuid::WithoutBraces).toUpper() + m_paths.join(QString())
           + (autoplay ? QStringLiteral("true") : QStringLiteral("false"));
}

void VideoPreview::startRun()
{
    // The key is kept even when the run fails, so later store changes do not retry a broken video.
    // Hiding and showing the preview does.
    m_key = runKey();
    m_playback->open(m_asset, m_autoplay.value_or(m_previews.store().snapshot().preferences.videoAutoplay));
}

void VideoPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_playback->state() == VideoPlayback::State::idle || runKey() != m_key)
        startRun();
}

void VideoPreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // This makes the state idle, which is what lets the next showEvent() open the video again.
    m_playback->stop();
    m_key.clear();
}

bool VideoPreview::offersOriginal() const
{
    if (m_asset.isEmpty())
        return false;
    struct stat st {};
    // lstat() does not follow links, unlike the check in FileStamp::of(). A link to a video can
    // therefore play, but is not offered as an original.
    return ::lstat(QFile::encodeName(m_asset).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool VideoPreview::isExecutable(const QString &path)
{
    return desktopfiles::runsAsProgram(path);
}

void VideoPreview::openOriginal()
{
    // Checked again at the click, because the file may have gone since the button was shown.
    if (!offersOriginal())
        return;
    // For a program or script the second argument is true, which asks for its folder to be shown
    // instead.
    m_openFile(m_asset, isExecutable(m_asset));
}

// Exactly one of the controls, the loading label and the failure panel is visible afterwards. The
// view may be null and is shown only when ready.
void VideoPreview::stateChanged()
{
    const VideoPlayback::State state = m_playback->state();
    QWidget *view = m_backend->view();
    const bool ready = state == VideoPlayback::State::ready;
    if (view) {
        view->setVisible(ready);
        if (ready)
            view->lower();
    }
    m_controls->setVisible(ready);
    m_loading->setVisible(state != VideoPlayback::State::failed && !ready);
    m_failure->setVisible(state == VideoPlayback::State::failed);
    if (state == VideoPlayback::State::failed) {
        m_message->setText(m_playback->message());
        m_open->setVisible(offersOriginal());
    }
    layoutParts();
    update();
}

// At a height of 300 the view gets 266 and the bar starts at 266. Below 34 the view's height stays
// 0 rather than negative.
void VideoPreview::layoutParts()
{
    // The picture above the control bar, not under it: the video surface may be a window of its
    // own that nothing can be drawn over.
    if (QWidget *view = m_backend->view())
        view->setGeometry(0, 0, width(), qMax(0, height() - kControlsHeight));
    m_failure->setGeometry(rect());
    m_loading->setGeometry(rect());
    m_controls->setGeometry(0, height() - kControlsHeight, width(), kControlsHeight);
}

void VideoPreview::resizeEvent(QResizeEvent *)
{
    layoutParts();
}

void VideoPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::Theme::canvas(this));
}

} // namespace ondrel
