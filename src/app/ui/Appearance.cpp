#include "Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>

#include <optional>

namespace ondrel::ui::Appearance {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's value: 1 prefers dark, 2 prefers light, 0 (or anything else) no preference.
Scheme schemeOfValue(const QVariant &value)
{
    bool ok = false;
    const uint number = portalSettingValue(value).toUInt(&ok);
    return ok && number == 1 ? Scheme::dark : Scheme::light;
}

QDBusMessage ask(const QDBusConnection &bus, const QString &method)
{
    return bus.call(portalSettingRequest(kNamespace, kKey, method), QDBus::Block, kPortalTimeoutMs);
}

// Holds the desktop's scheme and follows its changes: the portal is asked once, the first time
// the scheme is wanted, and its change signal keeps the value current after that. While the
// application's preference is "System", a change recolours the application at once.
class SystemFollower : public QObject {
    Q_OBJECT
public:
    static SystemFollower &instance()
    {
        static QPointer<SystemFollower> follower;
        if (!follower) {
            follower = new SystemFollower(qApp);
            QDBusConnection bus = QDBusConnection::sessionBus();
            // From whichever connection owns the portal now (it may come and go). The slot's
            // argument type must be known by name before the signal can be connected.
            qRegisterMetaType<QDBusVariant>();
            if (bus.isConnected())
                bus.connect(QString(), kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), follower,
                            SLOT(settingChanged(QString, QString, QDBusVariant)));
        }
        return *follower;
    }

    QString preference;

    Scheme scheme()
    {
        if (!m_scheme)
            m_scheme = systemScheme();
        return *m_scheme;
    }

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
    {
        if (group != kNamespace || key != kKey)
            return;
        m_scheme = schemeOfValue(QVariant::fromValue(value));
        if (preference == QLatin1String("System"))
            applyPalette(*m_scheme);
    }

public:
    static void applyPalette(Scheme scheme)
    {
        const QPalette p = palette(scheme);
        QApplication::setPalette(p);
        QToolTip::setPalette(p);
    }

private:
    using QObject::QObject;
    std::optional<Scheme> m_scheme;
};

// Fusion, with popup menus drawn like the rest of the windows: a ground of the scheme with a
// hairline edge, room around the items, and the chosen item on a rounded accent patch inset
// from the edges (Fusion paints a square band from edge to edge and a heavy frame). Every
// colour comes from the menu's palette, so a window forced into the other scheme keeps menus
// of its own scheme.
class AppStyle : public QProxyStyle {
public:
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    static constexpr int kMenuMargin = 5;
    static constexpr qreal kItemRadius = 5;

    static QColor menuGround(const QPalette &palette)
    {
        return Theme::schemeOf(palette) == Scheme::dark ? QColor(0x23, 0x23, 0x25) : QColor(0xFF, 0xFF, 0xFF);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelMenu) {
            painter->fillRect(option->rect, menuGround(option->palette));
            return;
        }
        if (element == PE_FrameMenu) {
            painter->save();
            painter->setPen(Theme::border(Theme::schemeOf(option->palette)));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const Scheme scheme = Theme::schemeOf(option->palette);
        if (item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty()) {
            painter->save();
            painter->setPen(Theme::border(scheme));
            const qreal y = item->rect.center().y() + 0.5;
            painter->drawLine(QPointF(item->rect.left() + 6, y), QPointF(item->rect.right() - 6, y));
            painter->restore();
            return;
        }
        QStyleOptionMenuItem copy(*item);
        if ((item->state & State_Selected) && (item->state & State_Enabled)) {
            // The patch here; Fusion still draws the text, symbol and arrow as selected (white),
            // its band and frame in a transparent highlight.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(option->palette.color(QPalette::Highlight));
            painter->drawRoundedRect(QRectF(item->rect).adjusted(0, 0.5, 0, -0.5), kItemRadius, kItemRadius);
            painter->restore();
            copy.palette.setColor(QPalette::Highlight, Qt::transparent);
        }
        QProxyStyle::drawControl(element, &copy, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (metric) {
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return kMenuMargin;
        case PM_MenuPanelWidth:
            return 1;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        // A little more height per item than Fusion's, as the window's rows have.
        if (type == CT_MenuItem) {
            const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            if (item && item->menuItemType != QStyleOptionMenuItem::Separator)
                result.rheight() += 4;
        }
        return result;
    }
};

} // namespace

bool isApplicationStyle(const QStyle *style)
{
    return dynamic_cast<const AppStyle *>(style) != nullptr;
}

QDBusMessage portalSettingRequest(const QString &group, const QString &key, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    call << group << key;
    return call;
}

QVariant portalSettingValue(QVariant value)
{
    // The value comes wrapped in one or two variants (Read wraps twice, ReadOne once).
    for (int i = 0; i < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

Scheme schemeFor(const QString &preference, Scheme system)
{
    if (preference == QLatin1String("System"))
        return system;
    if (preference == QLatin1String("Light"))
        return Scheme::light;
    return Scheme::dark;
}

Scheme preferredScheme(const QString &preference)
{
    if (preference != QLatin1String("System"))
        return schemeFor(preference, Scheme::light);
    return qApp ? SystemFollower::instance().scheme() : systemScheme();
}

Scheme systemScheme(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return Scheme::light;
    // Newer portals answer ReadOne; older ones only know Read. Any other failure (no portal,
    // no answer in time) ends the question.
    QDBusMessage reply = ask(bus, QStringLiteral("ReadOne"));
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        reply = ask(bus, QStringLiteral("Read"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return Scheme::light;
    return schemeOfValue(reply.arguments().first());
}

Scheme systemScheme()
{
    return systemScheme(QDBusConnection::sessionBus());
}

QPalette palette(Scheme scheme)
{
    const bool dark = scheme == Scheme::dark;
    QPalette p;
    const QColor window = Theme::canvas(scheme);
    const QColor text = dark ? QColor(0xEC, 0xEC, 0xEE) : QColor(0x1D, 0x1D, 0x1F);
    const QColor base = dark ? QColor(0x16, 0x16, 0x17) : QColor(0xFF, 0xFF, 0xFF);
    const QColor button = Theme::surface(scheme);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x1F, 0x1F, 0x20) : QColor(0xF3, 0xF4, 0xF6));
    p.setColor(QPalette::ToolTipBase, dark ? QColor(0x2A, 0x2A, 0x2C) : QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, Theme::secondary(scheme));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, Theme::accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, Theme::accent());
    p.setColor(QPalette::LinkVisited, Theme::accent().darker(120));
    p.setColor(QPalette::Light, dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::Midlight, dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xE3, 0xE5, 0xE9));
    p.setColor(QPalette::Mid, dark ? QColor(0x24, 0x24, 0x26) : QColor(0xC9, 0xCC, 0xD1));
    p.setColor(QPalette::Dark, dark ? QColor(0x0E, 0x0E, 0x0F) : QColor(0xA3, 0xA6, 0xAB));
    p.setColor(QPalette::Shadow, Qt::black);
    const QColor disabled = dark ? QColor(0x6E, 0x6E, 0x73) : QColor(0xA1, 0xA1, 0xA6);
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xC9, 0xCC, 0xD1));
    return p;
}

void apply(const QString &preference)
{
    if (!isApplicationStyle(QApplication::style()))
        QApplication::setStyle(new AppStyle);
    SystemFollower &follower = SystemFollower::instance();
    follower.preference = preference;
    SystemFollower::applyPalette(preferredScheme(preference));
}

void apply(QWidget *window, Scheme scheme)
{
    if (window)
        window->setPalette(palette(scheme));
}

void apply(QWidget *window, const QString &preference)
{
    apply(window, preferredScheme(preference));
}

} // namespace ondrel::ui::Appearance

#include "Appearance.moc"
