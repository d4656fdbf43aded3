#include "LinuxPasteboard.h"

#include "pasteboard/PasteboardTypes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace ondrel::platform {

namespace {

using Status = PasteboardRead::Status;

const QString kPlainText = PasteboardTypes::plainText;
const QString kUriList = PasteboardTypes::fileURLs;
const QByteArray kUtf8String = QByteArrayLiteral("UTF8_STRING");
const QByteArray kString = QByteArrayLiteral("STRING");
const QByteArray kText = QByteArrayLiteral("TEXT");
const QByteArray kMozUrl = QByteArray(PasteboardTypes::mozURL.data(), PasteboardTypes::mozURL.size());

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

// The type a target is listed as.
QString typeOfTarget(const QByteArray &target)
{
    if (target == kUtf8String || target == kString || target == kText)
        return kPlainText;
    if (target == kMozUrl)
        return kUriList;
    return QString::fromLatin1(target);
}

// The target a type is read from, among the offered ones; empty when none.
QByteArray targetOfType(const QString &type, const QList<QByteArray> &offered)
{
    QList<QByteArray> candidates;
    if (type == kPlainText)
        candidates = {kUtf8String, kString, kText};
    else if (type == kUriList)
        candidates = {type.toLatin1(), kMozUrl};
    candidates.append(type.toLatin1());
    for (const QByteArray &candidate : candidates) {
        if (offered.contains(candidate))
            return candidate;
    }
    return {};
}

// A browser's link list ("link\ntitle\n..." in UTF-16) as a URI list of its links.
QByteArray linksOfMozUrl(const QByteArray &bytes)
{
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(u'\n');
    QStringList links;
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QString link = lines[i].trimmed();
        if (!link.isEmpty())
            links.append(link);
    }
    return links.join(QStringLiteral("\r\n")).toUtf8();
}

// The bytes of a target as the type they are listed as; the result is judged against the
// limit again, since a conversion may grow it.
PasteboardRead converted(PasteboardRead read, const QByteArray &target, qsizetype maxBytes)
{
    if (!read.hasData())
        return read;
    if (target == kString)
        return PasteboardRead::of(QString::fromLatin1(read.bytes).toUtf8(), maxBytes);
    if (target == kMozUrl)
        return PasteboardRead::of(linksOfMozUrl(read.bytes), maxBytes);
    return read;
}

// Workers for selection reads: each read waits for another application, at most for its
// deadlines, without holding up the application's general pool.
QThreadPool *selectionReadPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives until exit; workers end with their deadlines
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

QByteArray displayName()
{
    return qgetenv("DISPLAY");
}

} // namespace

LinuxPasteboard::LinuxPasteboard(QObject *parent)
    : Pasteboard(parent), m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard || m_writing)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, writes = m_writes] {
                if (writes == m_writes)
                    ownerChanged();
            },
            Qt::QueuedConnection);
    });
}

void LinuxPasteboard::ownerChanged()
{
    ++m_count;
    m_targets = {};
    m_targetsCount = -1;
    emit changeCountChanged(m_count);
}

bool LinuxPasteboard::readsLocally() const
{
    return QGuiApplication::platformName() != QLatin1String("xcb") || m_clipboard->ownsClipboard();
}

QFuture<SelectionReader::Targets> LinuxPasteboard::targets()
{
    if (m_targetsCount != m_count) {
        m_targets = QtConcurrent::run(selectionReadPool(), &SelectionReader::targets, displayName(), m_deadlines);
        m_targetsCount = m_count;
    }
    return m_targets;
}

QCoro::Task<QStringList> LinuxPasteboard::types()
{
    QStringList types;
    if (readsLocally()) {
        if (const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard)) {
            for (const QString &format : mime->formats()) {
                if (!isSelectionMetaTarget(format) && !types.contains(format))
                    types.append(format);
            }
        }
        co_return types;
    }
    const QFuture<SelectionReader::Targets> listing = targets();
    const SelectionReader::Targets offered = co_await listing;
    for (const QByteArray &target : offered.names) {
        const QString type = typeOfTarget(target);
        if (!isSelectionMetaTarget(type) && !types.contains(type))
            types.append(type);
    }
    co_return types;
}

QCoro::Task<PasteboardRead> LinuxPasteboard::data(QString type, qsizetype maxBytes)
{
    if (readsLocally()) {
        const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
        if (!mime || !mime->hasFormat(type))
            co_return PasteboardRead();
        co_return PasteboardRead::of(mime->data(type), maxBytes); // our own content, already in memory
    }
    QPointer<LinuxPasteboard> self(this);
    const QFuture<SelectionReader::Targets> listing = targets();
    const SelectionReader::Targets offered = co_await listing;
    if (!self)
        co_return PasteboardRead::withStatus(Status::failed);
    if (offered.status != Status::data)
        co_return PasteboardRead::withStatus(offered.status == Status::tooLarge ? Status::failed : offered.status);
    const QByteArray target = targetOfType(type, offered.names);
    if (target.isEmpty())
        co_return PasteboardRead();
    // A Latin-1 text may double in UTF-8, so its limit is judged after the conversion as well.
    const QFuture<PasteboardRead> reading = QtConcurrent::run(selectionReadPool(), &SelectionReader::read,
                                                              displayName(), target, maxBytes, m_deadlines);
    PasteboardRead read = co_await reading;
    co_return converted(std::move(read), target, maxBytes);
}

bool LinuxPasteboard::write(const QList<Representation> &representations)
{
    ++m_writes;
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
