/*
 * Finds icons for application identifiers and shows them in small widgets. A widget asks the
 * shared resolver, which answers from its table or gets the icon's name from the locator or the
 * workspace, has it read on a worker thread and stores the result in finish(). The resolved signal
 * then makes the widgets showing that identifier ask again. The worker runs only the static
 * readIconFile() and touches none of the resolver's state.
 */
#include "SourceAppIcon.h"

#include "Workspace.h"
#include "image/ImageDecoding.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace ondrel {

SourceIconResolver &SourceIconResolver::shared()
{
    // Lives for the whole run, like the answers it keeps.
    static SourceIconResolver *resolver = new SourceIconResolver;
    return *resolver;
}

bool SourceIconResolver::isPlausibleIdentifier(QStringView identifier)
{
    if (identifier.isEmpty() || identifier.size() > kMaxIdentifierLength)
        return false;
    // Only ASCII passes, and a slash does not, so an accepted identifier can't be a path:
    // org.gnome.Maps is accepted, a/b is not.
    for (QChar c : identifier) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
                        || u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    // "." and ".." name folders, never an application.
    return identifier != u"." && identifier != u"..";
}

std::optional<QIcon> SourceIconResolver::icon(const QString &identifier)
{
    if (!isPlausibleIdentifier(identifier))
        return std::nullopt;
    auto it = m_entries.constFind(identifier);
    if (it != m_entries.constEnd())
        return it->icon;
    // Stored before the lookup starts, so that a second request finds the pending entry and starts
    // no other one.
    m_entries.insert(identifier, Entry());
    ++m_lookups;
    std::optional<QString> named;
    if (m_locator)
        named = m_locator(identifier);
    else if (m_workspace)
        named = m_workspace->installedApplicationIcon(identifier);
    // Also reached when there is neither a locator nor a workspace. The entry stays as the answer
    // "none", and no signal is sent, since the caller has its answer already.
    if (!named) {
        m_entries[identifier].pending = false;
        return std::nullopt;
    }
    // The answer comes back to this thread through the future's continuation, which the
    // resolver (a process-wide object) outlives.
    const quint64 generation = m_generation;
    // The continuation carries the generation of this moment, which lets finish() recognise a read
    // that was overtaken by clear().
    QtConcurrent::run([icon = *named] { return readIconFile(icon); })
        .then(this, [this, identifier, generation](std::optional<SourceIconFile> file) {
            finish(identifier, generation, std::move(file));
        });
    // A lookup that finished at once has answered already (its continuation ran on this
    // thread before `then` returned).
    return m_entries.value(identifier).icon;
}

bool SourceIconResolver::isPending(const QString &identifier) const
{
    auto it = m_entries.constFind(identifier);
    return it != m_entries.constEnd() && it->pending;
}

void SourceIconResolver::followWorkspace(platform::Workspace *workspace)
{
    // The previous workspace is disconnected first, so that only the current one can cause new
    // lookups. Answers already stored stay.
    disconnect(m_workspaceChanges);
    m_workspace = workspace;
    if (workspace)
        m_workspaceChanges = connect(workspace, &platform::Workspace::installedApplicationsChanged, this,
                                     &SourceIconResolver::installedApplicationsChanged);
}

void SourceIconResolver::setLocator(Locator locator)
{
    m_locator = std::move(locator);
}

void SourceIconResolver::installedApplicationsChanged()
{
    // Forgotten and announced, so that the icons showing them ask again.
    QStringList unanswered;
    // The identifiers are gathered first, because the loop below changes the table and would
    // invalidate this iterator. Pending entries are left alone: their reads still end in finish().
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (!it->pending && !it->icon)
            unanswered.append(it.key());
    for (const QString &identifier : unanswered) {
        // Removed before the signal: a widget that answers it calls icon() at once, and a new
        // lookup starts only if no entry is found.
        m_entries.remove(identifier);
        emit resolved(identifier);
    }
}

void SourceIconResolver::clear()
{
    // The new generation makes finish() drop reads begun earlier, whose late answers would
    // otherwise land in the emptied table. No signal is sent, so widgets keep what they show until
    // they next ask.
    m_entries.clear();
    ++m_generation;
}

// Returns a QImage or a name rather than a QIcon, because pixmaps belong to the GUI thread;
// finish() makes the icon there.
std::optional<SourceIconFile> SourceIconResolver::readIconFile(QString icon)
{
    if (icon.isEmpty())
        return std::nullopt;
    if (icon.startsWith(u'/')) {
        const QFileInfo info(icon);
        if (!info.isFile() || info.size() <= 0 || info.size() > kMaxImageBytes)
            return std::nullopt;
        QImageReader reader(icon);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // An image with a side above 64 is scaled with its proportions kept: 256x128 becomes
        // 64x32. A smaller one, or one whose size the reader can't tell beforehand, is read as it
        // is.
        QImage image = size.isValid() && (size.width() > kImageSide || size.height() > kImageSide)
                                 ? ImageDecoding::readScaled(reader, size.scaled(kImageSide, kImageSide, Qt::KeepAspectRatio))
                                 : ImageDecoding::trueColor(reader.read());
        if (image.isNull())
            return std::nullopt;
        return SourceIconFile{QString(), std::move(image)};
    }
    // A theme name; older files sometimes add the image's extension, which theme names lack.
    if (icon.contains(u'/'))
        return std::nullopt;
    // Each extension listed is four characters long, which the fixed chop relies on: firefox.png
    // becomes firefox.
    for (const char *extension : {".png", ".svg", ".xpm"})
        if (icon.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            icon.chop(4);
    if (icon.isEmpty())
        return std::nullopt;
    return SourceIconFile{icon, QImage()};
}

void SourceIconResolver::finish(const QString &identifier, quint64 generation, std::optional<SourceIconFile> file)
{
    if (generation != m_generation)
        return; // answered for a cache that has been cleared since
    // The entry is settled even if the read gave nothing or the theme lacks the name; without an
    // icon it then stands for "none".
    Entry &entry = m_entries[identifier];
    entry.pending = false;
    if (file && !file->image.isNull()) {
        entry.icon = QIcon(QPixmap::fromImage(file->image));
    } else if (file && !file->themeName.isEmpty()) {
        QIcon icon = QIcon::fromTheme(file->themeName);
        if (!icon.isNull())
            entry.icon = icon;
    }
    // Sent last, since the widgets answering it read the entry straight away.
    emit resolved(identifier);
}

SourceAppIcon::SourceAppIcon(QSize size, int symbolSize, QWidget *parent)
    : QWidget(parent), m_size(size), m_symbolSize(symbolSize)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&SourceIconResolver::shared(), &SourceIconResolver::resolved, this, [this](const QString &identifier) {
        if (identifier == m_identifier)
            refresh();
    });
}

void SourceAppIcon::setSource(const QString &identifier, const QString &fallbackSymbol)
{
    // Without an icon the call goes on even for equal arguments, which asks the resolver again;
    // for a known identifier that is only a table lookup.
    if (identifier == m_identifier && fallbackSymbol == m_fallback && m_icon)
        return;
    m_identifier = identifier;
    m_fallback = fallbackSymbol;
    refresh();
}

void SourceAppIcon::refresh()
{
    m_icon = SourceIconResolver::shared().icon(m_identifier);
    update();
}

void SourceAppIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_icon) {
        const int side = qMin(width(), height());
        m_icon->paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
        return;
    }
    const QPixmap symbol = ui::Symbols::pixmap(m_fallback, m_symbolSize, ui::Theme::secondary(this), devicePixelRatioF());
    if (symbol.isNull())
        return;
    // The pixmap counts device pixels, the widget logical ones: 32 pixels at ratio 2 are centred
    // as 16.
    const QSizeF logical = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), symbol);
}

} // namespace ondrel
