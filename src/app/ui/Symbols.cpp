/*
 * Turns SVG drawings from the resources into icons and pixmaps of one colour. Where a drawing
 * exists, an icon gets a SymbolEngine and a pixmap is made directly; both end in render(), which
 * recolours the SVG text, paints it and caches the result. Other names go to the desktop icon
 * theme under a mapped name. The drawings sit in a static hash without a lock, so calls belong on
 * the GUI thread.
 */
#include "Symbols.h"

#include "Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QWidget>

#include <optional>

// The resource lives in this static library: it registers itself once, on first use.
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace ondrel::ui::Symbols {

namespace {

const QString kPrefix = QStringLiteral(":/symbols/");

void ensureResources()
{
    // A function-local static runs the lambda on the first call only. The wrapper it calls stands
    // at file scope because Q_INIT_RESOURCE cannot be used inside a namespace.
    static const bool done = [] {
        initSymbolResources();
        return true;
    }();
    Q_UNUSED(done);
}

// The drawing of a symbol with "currentColor" in it, read once.
const QByteArray &drawing(const QString &name)
{
    static QHash<QString, QByteArray> drawings;
    auto it = drawings.find(name);
    if (it == drawings.end()) {
        ensureResources();
        QFile file(kPrefix + name + QStringLiteral(".svg"));
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // A file that cannot be opened is stored as an empty array, so a miss is remembered too
        // and has() reads it as "not drawn".
        it = drawings.insert(name, bytes);
    }
    // The reference points into the hash and may dangle after the next insert: copy it or use it
    // at once.
    return *it;
}

// Renders our drawing in one colour, cached by name, colour, size and ratio.
const char *strokeWidth(Weight weight)
{
    switch (weight) {
    case Weight::ultraLight: return "0.9";
    case Weight::light: return "1.3";
    case Weight::medium: return "2.1";
    // Regular leaves the switch for "1.7", the width render() looks for in the drawings when it
    // applies another weight.
    case Weight::regular: break;
    }
    return "1.7";
}

QPixmap render(const QString &name, QSize size, const QColor &color, qreal ratio, Weight weight = Weight::regular)
{
    // Work is done in device pixels: 16x16 at ratio 1.5 is painted as 24x24.
    const QSize device = (QSizeF(size) * ratio).toSize();
    if (device.isEmpty())
        return {};
    // The colour goes in with its alpha (HexArgb), because the opacity is painted into the cached
    // pixels.
    const QString key = QStringLiteral("ondrel-symbol:%1:%2:%3x%4:%5")
                            .arg(name, color.name(QColor::HexArgb))
                            .arg(device.width())
                            .arg(device.height())
                            .arg(int(weight));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    // Editing this copy leaves the stored drawing with its "currentColor" for the next colour.
    QByteArray svg = drawing(name);
    // Written without alpha, which the painter's opacity adds below; putting it in both places
    // would fade the symbol twice.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    // Matches the exact attribute text, so a stroke of any other width keeps its own.
    if (weight != Weight::regular)
        svg.replace("stroke-width=\"1.7\"", QByteArray("stroke-width=\"") + strokeWidth(weight) + '"');
    // Elements of class "cut" are cut out of the drawing (a check inside a filled circle), so
    // whatever lies beneath shows through in any scheme.
    static const QRegularExpression cutElement(QStringLiteral(R"(<[^<>]*class="cut"[^<>]*/>)"));
    QByteArray cuts;
    if (svg.contains("class=\"cut\"")) {
        QString text = QString::fromUtf8(svg);
        // Keeps everything up to the end of the opening svg tag, so the cut elements are laid out
        // in the same coordinates as the rest of the drawing.
        QString cutOnly = text.left(text.indexOf(u'>', text.indexOf(QLatin1String("<svg"))) + 1);
        for (const QRegularExpressionMatch &match : cutElement.globalMatch(text))
            cutOnly += match.captured();
        cuts = (cutOnly + QStringLiteral("</svg>")).toUtf8();
        // Must follow the loop above, which collects the cut elements from the text before they
        // are removed here.
        svg = text.remove(cutElement).toUtf8();
    }
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(color.alphaF());
        // Square drawings keep their proportions, centred in the given box.
        const int side = qMin(device.width(), device.height());
        const QRect box((device.width() - side) / 2, (device.height() - side) / 2, side, side);
        QSvgRenderer(svg).render(&painter, box);
        if (!cuts.isEmpty()) {
            // DestinationOut erases by the alpha of what is drawn, so a faded symbol needs full
            // opacity here to get a complete hole.
            painter.setOpacity(1);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            QSvgRenderer(cuts).render(&painter, box);
        }
    }
    // The block above has ended the painter, which must not be active on the image when it is
    // moved away.
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Keeps a name and an optional colour and renders only when asked. Without a colour, each request
// picks one from the current scheme, so an existing icon follows a palette change.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString name, std::optional<QColor> color) : m_name(std::move(name)), m_color(std::move(color)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The device type is checked before the cast. On anything but a widget, such as a pixmap,
        // colorFor() falls back to the application's palette.
        const QWidget *widget = painter->device() && painter->device()->devType() == QInternal::Widget
                                    ? static_cast<const QWidget *>(painter->device())
                                    : nullptr;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, render(m_name, rect.size(), colorFor(mode, widget), ratio));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return render(m_name, size, colorFor(mode, nullptr), 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return render(m_name, size, colorFor(mode, nullptr), scale);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new SymbolEngine(*this); }
    QString key() const override { return QStringLiteral("ondrel-symbol"); }
    QString iconName() override { return m_name; }
    // Holds because icon() creates an engine only after has() has found a drawing.
    bool isNull() override { return false; }

private:
    QColor colorFor(QIcon::Mode mode, const QWidget *widget) const
    {
        // A fixed colour stays as it is when selected; only scheme-coloured symbols turn white.
        if (mode == QIcon::Selected && !m_color)
            return Qt::white;
        const Scheme scheme = widget ? Theme::schemeOf(widget) : Theme::schemeOf(QApplication::palette());
        QColor color = m_color.value_or(Theme::primary(scheme));
        // Applies to fixed colours as well. The light primary colour with alpha 217 ends at about
        // 76.
        if (mode == QIcon::Disabled)
            color = Theme::withOpacity(color, 0.35);
        return color;
    }

    QString m_name;
    std::optional<QColor> m_color;
};

// Desktop icon theme names for the symbols we might be asked for but do not draw.
const QHash<QString, QString> &themeNames()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("bell"), QStringLiteral("appointment-soon")},
        {QStringLiteral("eye"), QStringLiteral("document-preview")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("globe"), QStringLiteral("applications-internet")},
        {QStringLiteral("app"), QStringLiteral("application-x-executable")},
    };
    return names;
}

} // namespace

bool has(const QString &name)
{
    return !name.isEmpty() && !drawing(name).isEmpty();
}

QStringList names()
{
    // The listing may come before any drawing is read, so the resources have to be registered here
    // too.
    ensureResources();
    QStringList list;
    for (const QString &file : QDir(kPrefix).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        list.append(file.chopped(4));
    return list;
}

QString themeName(const QString &name)
{
    // An unmapped name passes through unchanged: "doc.on.doc" gives "edit-copy", "tray" stays
    // "tray".
    return themeNames().value(name, name);
}

QIcon icon(const QString &name)
{
    // QIcon takes ownership of the engine.
    if (has(name))
        return QIcon(new SymbolEngine(name, std::nullopt));
    return QIcon::fromTheme(themeName(name));
}

QIcon icon(const QString &name, const QColor &color)
{
    if (has(name))
        return QIcon(new SymbolEngine(name, color));
    return QIcon::fromTheme(themeName(name));
}

QIcon icon(const QString &name, const QWidget *widget)
{
    // The colour is fixed at this call: the icon does not follow a later scheme change and does
    // not turn white when selected.
    return icon(name, Theme::primary(widget));
}

QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio, Weight weight)
{
    if (has(name))
        return render(name, QSize(size, size), color, devicePixelRatio, weight);
    // Theme icons come in their own colours; `color` and `weight` have no effect on them.
    const QIcon fallback = QIcon::fromTheme(themeName(name));
    return fallback.isNull() ? QPixmap() : fallback.pixmap(QSize(size, size), devicePixelRatio);
}

} // namespace ondrel::ui::Symbols
