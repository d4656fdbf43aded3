#include "LinuxPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ondrel::platform {

namespace {

// Targets every X11 selection owner offers about the selection itself, not content.
bool isSelectionMetaTarget(const QString &type)
{
    static const QStringList meta = {
        QStringLiteral("TARGETS"),   QStringLiteral("MULTIPLE"),         QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"),        QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("LENGTH"),     QStringLiteral("INCR"),
        QStringLiteral("CLIPBOARD_MANAGER"),
    };
    return type.isEmpty() || meta.contains(type);
}

} // namespace

LinuxPasteboard::LinuxPasteboard(QObject *parent)
    : Pasteboard(parent), m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !m_writing)
            ownerChanged();
    });
}

void LinuxPasteboard::ownerChanged()
{
    ++m_count;
    m_types.reset();
    emit changeCountChanged(m_count);
}

QStringList LinuxPasteboard::types() const
{
    if (m_types)
        return *m_types;
    QStringList types;
    if (const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard)) {
        for (const QString &format : mime->formats()) {
            if (!isSelectionMetaTarget(format) && !types.contains(format))
                types.append(format);
        }
    }
    m_types = types;
    return types;
}

std::optional<QByteArray> LinuxPasteboard::data(const QString &type) const
{
    if (!types().contains(type))
        return std::nullopt;
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return std::nullopt;
    QByteArray bytes = mime->data(type);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

bool LinuxPasteboard::write(const QList<Representation> &representations)
{
    m_writing = true;
    if (representations.isEmpty()) {
        m_clipboard->clear(QClipboard::Clipboard);
    } else {
        auto *mime = new QMimeData;
        for (const Representation &r : representations)
            mime->setData(r.type, r.data);
        m_clipboard->setMimeData(mime, QClipboard::Clipboard); // the clipboard owns it now
    }
    m_writing = false;
    ownerChanged();
    if (representations.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return true; // in-process clipboards (offscreen) always take the content
    return m_clipboard->ownsClipboard();
}

} // namespace ondrel::platform
