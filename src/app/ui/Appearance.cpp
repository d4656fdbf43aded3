#include "Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace ondrel::ui::Appearance {

Scheme schemeFor(const QString &preference, Scheme system)
{
    if (preference == QLatin1String("System"))
        return system;
    if (preference == QLatin1String("Light"))
        return Scheme::light;
    return Scheme::dark;
}

Scheme systemScheme()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A short bound: without a portal the session bus answers at once with an error.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return Scheme::light;
    QVariant value = reply.arguments().first();
    // The value comes wrapped in one or two variants.
    for (int i = 0; i < 2 && value.canConvert<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value.toUInt() == 1 ? Scheme::dark : Scheme::light;
}

QPalette palette(Scheme scheme)
{
    const bool dark = scheme == Scheme::dark;
    QPalette p;
    const QColor window = Theme::canvas(scheme);
    const QColor text = dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x1D, 0x1D, 0x1F);
    const QColor base = dark ? QColor(0x14, 0x14, 0x14) : QColor(0xFF, 0xFF, 0xFF);
    const QColor button = Theme::surface(scheme);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, button);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, Theme::secondary(scheme));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, Theme::accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, Theme::accent());
    p.setColor(QPalette::Light, dark ? QColor(0x3A, 0x3A, 0x3A) : QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::Midlight, dark ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Mid, dark ? QColor(0x24, 0x24, 0x24) : QColor(0xC8, 0xC8, 0xC8));
    p.setColor(QPalette::Dark, dark ? QColor(0x10, 0x10, 0x10) : QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Shadow, Qt::black);
    const QColor disabled = dark ? QColor(0x77, 0x77, 0x77) : QColor(0x9A, 0x9A, 0x9A);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

void apply(const QString &preference)
{
    const Scheme scheme = schemeFor(preference, preference == QLatin1String("System") ? systemScheme() : Scheme::light);
    if (auto *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(palette(scheme));
}

void apply(QWidget *window, Scheme scheme)
{
    if (window)
        window->setPalette(palette(scheme));
}

} // namespace ondrel::ui::Appearance
