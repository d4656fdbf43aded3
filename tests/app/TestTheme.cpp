/*
 * Checks the colours of both schemes, the choice between them from a preference text and the
 * desktop's setting, and the symbols and menus drawn with them. Applying a preference changes the
 * palette and style of the whole application, so cleanup() puts Light back after each test. Tests
 * of the desktop's setting put a fake settings portal on the session bus under the real portal's
 * name; they are skipped when there is no bus or a portal already runs there. Drawing is checked
 * by reading pixels from rendered images.
 */
#include "TestRegistry.h"

#include "ui/Appearance.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QMenu>
#include <QStyle>
#include <QWidget>
#include <QProxyStyle>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace ondrel;
using namespace ondrel::ui;

namespace {

// The name and path under which the desktop's settings portal is found. The tests may claim them
// only while nobody else owns the name.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A settings portal that knows both ways of reading a setting.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The number handed out for every setting. As the rows below use it, 1 prefers dark, 2 prefers
    // light and 0 states no preference.
    uint value = 0;
    // Each read, as "group key", from either method. It shows both what was asked and that nothing
    // was asked.
    QStringList asked;
public slots:
    // Slots are exported under their C++ names, so this spelling is the D-Bus method name. The
    // number comes back inside one variant.
    QDBusVariant ReadOne(const QString &group, const QString &key)
    {
        asked.append(group + u' ' + key);
        return QDBusVariant(QVariant::fromValue(value));
    }
    QDBusVariant Read(const QString &group, const QString &key)
    {
        asked.append(group + u' ' + key);
        // A variant within a variant: the caller has to unwrap twice to reach the number.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
    }
};

// An older portal: only Read, which wraps the value twice.
class OlderPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint value = 0;
public slots:
    // There is no ReadOne slot here, so a call to it comes back as an error and the reader has to
    // turn to Read to learn the value.
    QDBusVariant Read(const QString &, const QString &)
    {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
    }
};

// The colour that covers most of the drawn (non-transparent) pixels.
QColor inkOf(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Soft edge pixels are left out. For the rest the alpha is set to full, so one colour
            // at slightly different opacities is counted as one entry and not as several.
            if (qAlpha(pixel) > 200)
                ++counts[pixel | 0xFF000000u];
        }
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    // An image without any pixel opaque enough gives an invalid colour, which equals none of the
    // colours the tests expect.
    return most ? QColor::fromRgb(best) : QColor();
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and data row, also when one fails or is skipped, so a dark
    // application never leaks into the next test.
    void cleanup() { Appearance::apply(QStringLiteral("Light")); }

    void paletteValues_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("canvas");
        QTest::addColumn<QString>("sidebar");
        QTest::addColumn<QString>("surface");
        QTest::newRow("light") << int(Scheme::light) << "#f5f6f8" << "#ffffff" << "#e9ecf1";
        QTest::newRow("dark") << int(Scheme::dark) << "#080808" << "#000000" << "#1b1b1b";
    }
    void paletteValues()
    {
        QFETCH(int, scheme);
        QFETCH(QString, canvas);
        QFETCH(QString, sidebar);
        QFETCH(QString, surface);
        const auto s = Scheme(scheme);
        QCOMPARE(Theme::canvas(s).name(), canvas);
        QCOMPARE(Theme::sidebar(s).name(), sidebar);
        QCOMPARE(Theme::surface(s).name(), surface);
        // The accent takes no scheme: both rows expect the same blue.
        QCOMPARE(Theme::accent(), QColor(0x00, 0x80, 0xFF));
        // Text reads on every background of its scheme, the secondary text less strongly.
        const auto contrast = [](QColor ink, QColor paper) {
            // Ink may be translucent, so it is first mixed with the paper and the distance to the
            // bare paper is taken from the mix. Black at half opacity on white gives |0.5 * 0 +
            // 0.5 * 1 - 1| = 0.5.
            const qreal a = ink.alphaF();
            return std::abs(a * ink.lightnessF() + (1 - a) * paper.lightnessF() - paper.lightnessF());
        };
        // The contrast ratio of accessibility guidelines, of text laid over its ground: body
        // text needs 4.5:1.
        const auto ratio = [](QColor ink, QColor paper) {
            // Turns an sRGB channel into linear light, which the luminance weights below need; the
            // small values follow a straight line instead of the power curve.
            const auto linear = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
            const auto luminance = [&](qreal r, qreal g, qreal b) {
                return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
            };
            const qreal a = ink.alphaF();
            // The mixing is done on the stored channel values, as painting does it, and only the
            // result is turned into luminance.
            const qreal over = luminance(a * ink.redF() + (1 - a) * paper.redF(), a * ink.greenF() + (1 - a) * paper.greenF(),
                                         a * ink.blueF() + (1 - a) * paper.blueF());
            const qreal under = luminance(paper.redF(), paper.greenF(), paper.blueF());
            // The lighter of the two goes on top, so the ratio is at least 1 in either scheme.
            // Black on white gives (1 + 0.05) / (0 + 0.05) = 21.
            return (std::max(over, under) + 0.05) / (std::min(over, under) + 0.05);
        };
        for (const QColor &paper : {Theme::canvas(s), Theme::sidebar(s), Theme::surface(s)}) {
            QVERIFY2(ratio(Theme::secondary(s), paper) >= 4.5,
                     qPrintable(paper.name() + QStringLiteral(": ") + QString::number(ratio(Theme::secondary(s), paper))));
            QVERIFY(ratio(Theme::primary(s), paper) >= 4.5);
            QVERIFY(contrast(Theme::primary(s), paper) > 0.6);
            QVERIFY(contrast(Theme::secondary(s), paper) > 0.3);
            QVERIFY(contrast(Theme::secondary(s), paper) < contrast(Theme::primary(s), paper));
            // A border has to be visible but faint, hence a lower and an upper bound.
            QVERIFY(contrast(Theme::border(s), paper) > 0.03);
            QVERIFY(contrast(Theme::border(s), paper) < 0.2);
        }
    }

    void colourTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("drawn");
        QTest::addColumn<int>("alpha");
        QTest::newRow("palette text") << "#0080FF" << "#0080ff" << 255;
        QTest::newRow("lower case, no hash") << "34c7c0" << "#34c7c0" << 255;
        // Blanks around the text are dropped and each digit is doubled: "abc" becomes "aabbcc".
        QTest::newRow("short form with spaces") << " #abc " << "#aabbcc" << 255;
        // The alpha comes last, as #RRGGBBAA. QColor's own reading of eight digits puts it first
        // and would give #223380 with alpha 0x11.
        QTest::newRow("with alpha") << "#11223380" << "#112233" << 0x80;
        // QColor knows "teal" by name, but only hex digits count here. Text that cannot be read is
        // drawn in the fallback colour #2878ff.
        QTest::newRow("not a colour") << "teal" << "#2878ff" << 255;
        QTest::newRow("five digits") << "#12345" << "#2878ff" << 255;
        QTest::newRow("empty") << "" << "#2878ff" << 255;
    }
    void colourTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, drawn);
        QFETCH(int, alpha);
        const QColor color = Theme::colorFromText(text);
        // name() leaves the alpha out, so it is compared separately: "#11223380" gives "#112233"
        // and 128.
        QCOMPARE(color.name(), drawn);
        QCOMPARE(color.alpha(), alpha);
        // Tints are opaque, and absent for text that is no colour.
        const std::optional<QColor> tint = Theme::tint(text);
        // The fallback colour in a row also marks its text as unreadable, so a row with valid text
        // must not use #2878ff.
        QCOMPARE(tint.has_value(), drawn != QLatin1String("#2878ff"));
        if (tint)
            QCOMPARE(tint->alpha(), 255);
    }

    void appearanceTable_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<int>("system");
        QTest::addColumn<int>("expected");
        QTest::newRow("System on a light desktop") << "System" << int(Scheme::light) << int(Scheme::light);
        QTest::newRow("System on a dark desktop") << "System" << int(Scheme::dark) << int(Scheme::dark);
        QTest::newRow("Light on a dark desktop") << "Light" << int(Scheme::dark) << int(Scheme::light);
        QTest::newRow("Dark on a light desktop") << "Dark" << int(Scheme::light) << int(Scheme::dark);
        QTest::newRow("unknown text is dark") << "Sepia" << int(Scheme::light) << int(Scheme::dark);
        QTest::newRow("empty text is dark") << "" << int(Scheme::light) << int(Scheme::dark);
        QTest::newRow("names are exact") << "light" << int(Scheme::light) << int(Scheme::dark);
        QTest::newRow("system in lower case is dark") << "system" << int(Scheme::light) << int(Scheme::dark);
    }
    void appearanceTable()
    {
        QFETCH(QString, preference);
        QFETCH(int, system);
        QFETCH(int, expected);
        // The desktop's scheme is passed in as an argument, so the whole table can be checked
        // without a bus or a portal.
        QCOMPARE(int(Appearance::schemeFor(preference, Scheme(system))), expected);
        if (preference != QLatin1String("System")) {
            // Only "System" asks the desktop; the others are decided by the text alone.
            QCOMPARE(int(Appearance::preferredScheme(preference)), expected);
        }
    }

    void applyingChoosesThePalette_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<int>("expected");
        QTest::newRow("Light") << "Light" << int(Scheme::light);
        QTest::newRow("Dark") << "Dark" << int(Scheme::dark);
        QTest::newRow("anything else") << "Midnight" << int(Scheme::dark);
    }
    void applyingChoosesThePalette()
    {
        QFETCH(QString, preference);
        QFETCH(int, expected);
        const auto scheme = Scheme(expected);
        QWidget existing; // shown before the change: recoloured without being rebuilt
        existing.show();
        // The opposite scheme goes first, so the next call is a real change. The Light row would
        // otherwise start from the Light that cleanup() left behind.
        Appearance::apply(preference == QLatin1String("Light") ? QStringLiteral("Dark") : QStringLiteral("Light"));
        Appearance::apply(preference);
        QVERIFY(Appearance::isApplicationStyle(QApplication::style()));
        // The cast relies on the check above: a failed QVERIFY returns from the test, so this line
        // is reached only with the application's own style.
        QCOMPARE(static_cast<QProxyStyle *>(QApplication::style())->baseStyle()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), Theme::canvas(scheme));
        // The scheme is worked out from the palette alone, which is how code that holds just a
        // palette or a widget can find its colours.
        QCOMPARE(Theme::schemeOf(QApplication::palette()), scheme);
        QTRY_COMPARE(Theme::surface(&existing), Theme::surface(scheme)); // with the next turn of the event loop
        QCOMPARE(Theme::accent(), QColor(0x00, 0x80, 0xFF));
        // Text colours of the palette read on its window colour.
        const QPalette p = QApplication::palette();
        QVERIFY(std::abs(p.color(QPalette::WindowText).lightnessF() - p.color(QPalette::Window).lightnessF()) > 0.7);
        QVERIFY(std::abs(p.color(QPalette::Text).lightnessF() - p.color(QPalette::Base).lightnessF()) > 0.7);
    }

    void oneWindowTakesItsOwnScheme()
    {
        Appearance::apply(QStringLiteral("Light"));
        QWidget forced;
        // Has no colours of its own, so it shows whether the scheme forced on the window also
        // reaches the widgets inside it.
        auto *child = new QWidget(&forced);
        QWidget other;
        other.show();
        forced.show();
        Appearance::apply(&forced, Scheme::dark);
        QCOMPARE(Theme::canvas(child), QColor(0x08, 0x08, 0x08));
        QCOMPARE(Theme::sidebar(child), QColor(0, 0, 0));
        QCOMPARE(Theme::surface(&forced), QColor(0x1B, 0x1B, 0x1B));
        QCOMPARE(Theme::canvas(&other), QColor(0xF5, 0xF6, 0xF8));
        // And the other way round inside a dark application.
        Appearance::apply(QStringLiteral("Dark"));
        QWidget light;
        light.show();
        // The overload that takes a preference text; the call above gave the scheme itself.
        Appearance::apply(&light, QStringLiteral("Light"));
        QCOMPARE(Theme::schemeOf(&light), Scheme::light);
        // The new application palette reaches windows that already exist through the event loop,
        // hence the wait. The window coloured directly, above, is right at once.
        QTRY_COMPARE(Theme::schemeOf(&other), Scheme::dark);
        QCOMPARE(Theme::schemeOf(&forced), Scheme::dark);
    }

    void desktopSchemeFromThePortal_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("expected");
        // The value would mean dark if anything delivered it, so a light result shows that the
        // default was used.
        QTest::newRow("no portal") << "none" << 1u << int(Scheme::light);
        QTest::newRow("prefers dark") << "current" << 1u << int(Scheme::dark);
        QTest::newRow("prefers light") << "current" << 2u << int(Scheme::light);
        QTest::newRow("no preference") << "current" << 0u << int(Scheme::light);
        QTest::newRow("older portal, prefers dark") << "older" << 1u << int(Scheme::dark);
        QTest::newRow("older portal, no preference") << "older" << 0u << int(Scheme::light);
    }
    void desktopSchemeFromThePortal()
    {
        QFETCH(QString, portal);
        QFETCH(uint, value);
        QFETCH(int, expected);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        // A name that is already owned could not be claimed, and the answers would then depend on
        // the settings of whoever runs the tests.
        if (bus.interface()->isServiceRegistered(kPortal))
            QSKIP("a settings portal runs on this bus");
        FakePortal current;
        OlderPortal older;
        current.value = older.value = value;
        // The two classes are unrelated, so both need a cast to QObject before the conditional has
        // one type. "none" leaves it null, and nothing is registered.
        QObject *object = portal == QLatin1String("current") ? static_cast<QObject *>(&current)
                          : portal == QLatin1String("older") ? static_cast<QObject *>(&older)
                                                             : nullptr;
        if (object) {
            // The object goes up before the name, so whoever sees the name can already call the
            // object.
            QVERIFY(bus.registerObject(kPortalPath, object, QDBusConnection::ExportAllSlots));
            QVERIFY(bus.registerService(kPortal));
        }
        // The result is kept and the portal taken down before anything is compared: a failed
        // QCOMPARE returns at once and would leave the name registered for the tests that follow.
        const Scheme scheme = Appearance::systemScheme();
        if (object) {
            bus.unregisterService(kPortal);
            bus.unregisterObject(kPortalPath);
        }
        QCOMPARE(int(scheme), expected);
        // Exactly one read. Both methods log the same text, so trying Read after a successful
        // ReadOne would add a second entry and fail here.
        if (object == &current)
            QCOMPARE(current.asked, QStringList{QStringLiteral("org.freedesktop.appearance color-scheme")});
        // "System" then follows the desktop; the other preferences never ask.
        if (!object)
            QCOMPARE(int(Appearance::preferredScheme(QStringLiteral("System"))), int(Scheme::light));
    }

    void withoutABusTheDesktopIsLight()
    {
        // An address with no socket behind it makes the connection fail on any machine, so this
        // test needs no session bus and is not skipped.
        const QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                      QStringLiteral("nowhere"));
        QVERIFY(!nowhere.isConnected());
        QCOMPARE(Appearance::systemScheme(nowhere), Scheme::light);
        // Qt keeps a named connection in a process-wide list until it is removed by that name.
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }

    // "System" uses the scheme the application holds: the portal is asked once at most, and its
    // change signal keeps the value current, so a window made later never waits for the bus.
    void systemSchemeIsHeldAndFollowed()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        if (bus.interface()->isServiceRegistered(kPortal))
            QSKIP("a settings portal runs on this bus");
        FakePortal portal;
        portal.value = 1;
        QVERIFY(bus.registerObject(kPortalPath, &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(kPortal));
        // Announces a change as the portal does: group, key and new value. The result only tells
        // whether the message could be sent, not that anyone received it.
        const auto changed = [&bus](uint value) {
            QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                             QStringLiteral("SettingChanged"));
            // The value is wrapped so that it travels as a D-Bus variant and not as a bare number.
            signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                   << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
            return bus.send(signal);
        };
        // Makes sure the application holds a value, whether or not an earlier test already led to
        // that. A read of the portal is still allowed here, so the log is emptied only afterwards.
        Appearance::preferredScheme(QStringLiteral("System"));
        portal.asked.clear();
        QVERIFY(changed(1));
        // The signal arrives through the event loop, so the held value changes a little after the
        // send.
        QTRY_COMPARE(int(Appearance::preferredScheme(QStringLiteral("System"))), int(Scheme::dark));
        QWidget window;
        Appearance::apply(&window, QStringLiteral("System"));
        QCOMPARE(Theme::schemeOf(&window), Scheme::dark);
        // The portal object itself still answers 1, which is dark. Light can therefore only come
        // from the value carried by the signal, not from a new read.
        QVERIFY(changed(2));
        QTRY_COMPARE(int(Appearance::preferredScheme(QStringLiteral("System"))), int(Scheme::light));
        QVERIFY(portal.asked.isEmpty());
        bus.unregisterService(kPortal);
        bus.unregisterObject(kPortalPath);
    }

    void symbolsTheWindowsUse_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"doc.text", "link", "photo", "chevron.left.forwardslash.chevron.right", "drop", "doc", "square.on.circle",
              "play.rectangle", "square.stack", "magnifyingglass", "square.on.square", "externaldrive", "lock",
              "pause.circle", "plus", "folder", "star", "pin", "tray", "trash", "pencil", "paintpalette", "circle.fill",
              "checkmark.circle.fill", "o.square", "xmark", "ellipsis", "line.3.horizontal.decrease", "square.grid.2x2",
              "list.bullet", "rectangle.split.3x1", "gearshape"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void symbolsTheWindowsUse()
    {
        QFETCH(QString, name);
        QVERIFY(Symbols::has(name));
        QVERIFY(Symbols::names().contains(name));
        // Drawn in the colour asked for, at the size and ratio asked for.
        const QColor rose(0xE9, 0x64, 0x76);
        // The size is in logical pixels: 20 at a ratio of 2.0 makes 40 by 40 device pixels.
        const QPixmap pixmap = Symbols::pixmap(name, 20, rose, 2.0);
        QCOMPARE(pixmap.size(), QSize(40, 40));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        // The comparison can be exact because inkOf() picks the commonest solid colour and soft
        // edges do not count.
        QCOMPARE(inkOf(pixmap.toImage()), rose);
        QCOMPARE(Symbols::icon(name).name(), name);
    }

    void symbolsFollowTheScheme()
    {
        Appearance::apply(QStringLiteral("Light"));
        // Neither a colour nor a widget is given, so the symbol takes its ink from the
        // application's palette: dark ink on Light, light ink on Dark.
        const QColor onLight = inkOf(Symbols::icon(QStringLiteral("tray")).pixmap(24).toImage());
        Appearance::apply(QStringLiteral("Dark"));
        const QColor onDark = inkOf(Symbols::icon(QStringLiteral("tray")).pixmap(24).toImage());
        QVERIFY2(onLight.lightnessF() < 0.3, qPrintable(onLight.name()));
        QVERIFY2(onDark.lightnessF() > 0.7, qPrintable(onDark.name()));
        // A window forced light inside the dark application gets dark symbols.
        QWidget light;
        // With a widget given, its scheme decides and not the application's, which is still Dark
        // here.
        Appearance::apply(&light, Scheme::light);
        QVERIFY(inkOf(Symbols::icon(QStringLiteral("tray"), &light).pixmap(24).toImage()).lightnessF() < 0.3);
        // Highlighted menu rows draw white; a fixed colour stays that colour.
        QCOMPARE(inkOf(Symbols::icon(QStringLiteral("folder")).pixmap(QSize(24, 24), QIcon::Selected).toImage()), QColor(Qt::white));
        QCOMPARE(inkOf(Symbols::icon(QStringLiteral("folder"), Theme::accent()).pixmap(24).toImage()), Theme::accent());
    }

    // Popup menus in the application's look, in either scheme: the scheme's ground inside a
    // hairline edge, and the chosen item on a rounded accent patch kept off the edges, its text
    // white.
    void menusWearTheWindowsLook_data()
    {
        QTest::addColumn<QString>("preference");
        // The ground of a menu is a colour of its own; in the dark scheme it is lighter than the
        // canvas (#232325 against #080808).
        QTest::addColumn<QColor>("ground");
        QTest::newRow("light") << "Light" << QColor(0xFF, 0xFF, 0xFF);
        QTest::newRow("dark") << "Dark" << QColor(0x23, 0x23, 0x25);
    }
    void menusWearTheWindowsLook()
    {
        QFETCH(QString, preference);
        QFETCH(QColor, ground);
        Appearance::apply(preference);
        QMenu menu;
        menu.addAction(QStringLiteral("Grid"));
        QAction *chosen = menu.addAction(QStringLiteral("List"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("Clear all clips…"));
        // The menu is never shown, so the style has to be applied by hand before sizeHint() is
        // asked; the margins it adds are part of the size and of the item positions read below.
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        menu.setActiveAction(chosen);
        const QImage image = menu.grab().toImage();
        const QRect item = menu.actionGeometry(chosen);
        const Scheme scheme = Theme::schemeOf(menu.palette());
        QCOMPARE(scheme, preference == QLatin1String("Light") ? Scheme::light : Scheme::dark);

        // The edge is the scheme's hairline over the ground, not Fusion's darker frame.
        const QColor edge = image.pixelColor(image.width() / 2, 0);
        // Two bounds: close to the ground in lightness, so not a heavy frame, yet not equal to it,
        // so an edge is really drawn.
        QVERIFY2(std::abs(edge.lightnessF() - ground.lightnessF()) < 0.2, qPrintable(edge.name()));
        QVERIFY(edge != ground);
        // Room between the edge and the items, in the ground colour.
        QVERIFY(item.left() >= 4 && item.top() >= 4);
        // Column 2 lies between the edge at column 0 and the items, which start at column 4 or
        // later.
        QCOMPARE(image.pixelColor(2, item.center().y()), ground);
        // The patch: accent inside, the ground at its corner (rounded), white text on it.
        QCOMPARE(image.pixelColor(item.left() + 3, item.center().y()), Theme::accent());
        QCOMPARE(image.pixelColor(item.topLeft()), ground);
        // Shrunk to stay off the rounded corners: in the light scheme the ground showing there is
        // white and would pass for text.
        const QRect inside = item.adjusted(6, 3, -6, -3);
        bool white = false;
        for (int x = inside.left(); x <= inside.right() && !white; ++x)
            for (int y = inside.top(); y <= inside.bottom() && !white; ++y)
                white = image.pixelColor(x, y).lightnessF() > 0.95;
        QVERIFY(white);
        // The other items sit on the ground.
        const QRect other = menu.actionGeometry(menu.actions().first());
        // "Grid" is not the chosen item, so the same spot that is accent in the chosen row has to
        // show the ground here.
        QCOMPARE(image.pixelColor(other.left() + 3, other.center().y()), ground);
    }

    void unknownSymbolsComeFromTheIconTheme()
    {
        const QString name = QStringLiteral("no.such.symbol");
        QVERIFY(!Symbols::has(name));
        // Whether the icon theme has such a name depends on the machine, so the result is compared
        // with the theme's own answer and not with a fixed one.
        QCOMPARE(Symbols::icon(name).isNull(), QIcon::fromTheme(name).isNull());
        // Some symbol names are translated for the theme: "doc.on.doc" is looked up as
        // "edit-copy".
        QCOMPARE(Symbols::themeName(QStringLiteral("doc.on.doc")), QStringLiteral("edit-copy"));
        // An empty pixmap can be expected only where the theme has no icon of that name either.
        if (QIcon::fromTheme(name).isNull())
            QVERIFY(Symbols::pixmap(name, 16, Qt::black).isNull());
    }
};

ONDREL_TEST(TestTheme)
#include "TestTheme.moc"
