/*
 * Reads the tree of user interface elements that a program offers over the AT-SPI accessibility
 * bus, and searches it. A node is addressed by bus connection, service and object path, and its
 * readers ask the program anew through blocking D-Bus calls, so answers are current but each costs
 * a round trip. AccessibilityBus connects to that bus, remembers the element that last gained
 * focus and finds the root node of a process; searches walk down from such a node with the tests
 * built by named(), nameStartsWith() and card(). A failed call yields an empty value rather than
 * an error.
 */
#include "AccessibleNode.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace ondrel::journey {

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// The limit holds for a single call. A search makes several calls per element, so with a program
// that has stopped answering it can take many times as long.
constexpr int kCallTimeoutMs = 3000;

// State bits of the accessibility protocol.
constexpr int kChecked = 4;
constexpr int kEnabled = 8;
constexpr int kFocused = 12;
constexpr int kShowing = 25;
constexpr int kVisible = 30;

} // namespace

// Errors and timeouts come back as an empty list, the same as a reply without arguments. Callers
// check for empty before they take the first value.
QList<QVariant> AccessibleNode::call(const QString &interface, const QString &method, const QList<QVariant> &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, m_path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QList<QVariant>();
}

QVariant AccessibleNode::property(const QString &interface, const QString &name) const
{
    const QList<QVariant> out =
        call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    // Properties.Get wraps its value in a D-Bus variant; without unwrapping it, toString() on the
    // result would not give the text.
    return out.isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(out.first()).variant();
}

QString AccessibleNode::name() const { return property(kAccessible, QStringLiteral("Name")).toString(); }

QString AccessibleNode::description() const { return property(kAccessible, QStringLiteral("Description")).toString(); }

QString AccessibleNode::role() const
{
    const QList<QVariant> out = call(kAccessible, QStringLiteral("GetRoleName"));
    return out.isEmpty() ? QString() : out.first().toString();
}

QList<AccessibleNode> AccessibleNode::children() const
{
    QList<AccessibleNode> out;
    const QList<QVariant> reply = call(kAccessible, QStringLiteral("GetChildren"));
    if (reply.isEmpty())
        return out;
    // Qt hands over compound D-Bus types still packed. They have to be read in exactly the order
    // of their signature, here an array of structures of service name and object path.
    const QDBusArgument array = qvariant_cast<QDBusArgument>(reply.first());
    array.beginArray();
    while (!array.atEnd()) {
        QString service;
        QDBusObjectPath path;
        array.beginStructure();
        array >> service >> path;
        array.endStructure();
        // The service comes from the reference and not from this node, so a child that lives in
        // another process is addressed correctly.
        out.append(AccessibleNode(m_bus, service, path.path()));
    }
    array.endArray();
    return out;
}

std::optional<AccessibleNode> AccessibleNode::parent() const
{
    const QVariant reference = property(kAccessible, QStringLiteral("Parent"));
    // After a failed call the value is an invalid QVariant, which cannot be converted and ends
    // here.
    if (!reference.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument box = qvariant_cast<QDBusArgument>(reference);
    QString service;
    QDBusObjectPath path;
    box.beginStructure();
    box >> service >> path;
    box.endStructure();
    // The protocol marks "no parent" with a reference to this null path instead of leaving the
    // property out.
    if (service.isEmpty() || path.path() == QLatin1String("/org/a11y/atspi/null"))
        return std::nullopt;
    return AccessibleNode(m_bus, service, path.path());
}

QRect AccessibleNode::extents() const
{
    // The argument is the coordinate type and has to be unsigned to match the method's signature;
    // 0 asks for screen coordinates. On failure the rectangle is empty, so its size tells whether
    // there was an answer.
    const QList<QVariant> reply = call(QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u});
    if (reply.isEmpty())
        return {};
    const QDBusArgument box = qvariant_cast<QDBusArgument>(reply.first());
    int x = 0, y = 0, width = 0, height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return QRect(x, y, width, height);
}

// The protocol sends the state set as two 32-bit words, the low one first. The words 33554688 and
// 0 have bits 8 and 25 set, which reads as enabled and showing. The high word is widened before
// the shift, because shifting a 32-bit value by 32 is undefined. Without a full answer no state is
// set, so the element counts as neither showing nor enabled.
quint64 AccessibleNode::states() const
{
    const QList<QVariant> reply = call(kAccessible, QStringLiteral("GetState"));
    if (reply.isEmpty())
        return 0;
    const QDBusArgument array = qvariant_cast<QDBusArgument>(reply.first());
    QList<uint> words;
    array >> words;
    return words.size() < 2 ? 0 : (quint64(words[1]) << 32) | words[0];
}

bool AccessibleNode::isShowing() const
{
    // Read once, so that both bits come from the same moment. The shift binds tighter than the &,
    // so each test picks out a single bit.
    const quint64 s = states();
    return (s >> kShowing & 1) && (s >> kVisible & 1);
}

bool AccessibleNode::isEnabled() const { return states() >> kEnabled & 1; }
bool AccessibleNode::isChecked() const { return states() >> kChecked & 1; }
bool AccessibleNode::isFocused() const { return states() >> kFocused & 1; }

QString AccessibleNode::text() const
{
    // An end offset of -1 stands for the end of the text.
    const QList<QVariant> reply = call(QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    return reply.isEmpty() ? QString() : reply.first().toString();
}

// Walks depth first, a parent before its children, and never tests the starting node itself. A
// child that is not showing is skipped with its whole subtree. Depth 0 looks at the direct
// children only, depth 1 at their children too. Unless firstOnly is set, the search also goes on
// below a match, so nested matches are all collected.
void AccessibleNode::collect(const std::function<bool(const AccessibleNode &)> &test, int depth, bool firstOnly,
                             QList<AccessibleNode> &out) const
{
    for (const AccessibleNode &child : children()) {
        // A match may have come from the subtree of the previous sibling; stopping here saves the
        // calls for the remaining ones.
        if (firstOnly && !out.isEmpty())
            return;
        if (!child.isShowing())
            continue;
        if (test(child)) {
            out.append(child);
            if (firstOnly)
                return;
        }
        if (depth > 0)
            child.collect(test, depth - 1, firstOnly, out);
    }
}

std::optional<AccessibleNode> AccessibleNode::find(const std::function<bool(const AccessibleNode &)> &test, int depth) const
{
    QList<AccessibleNode> out;
    collect(test, depth, true, out);
    return out.isEmpty() ? std::nullopt : std::optional<AccessibleNode>(out.first());
}

QList<AccessibleNode> AccessibleNode::findAll(const std::function<bool(const AccessibleNode &)> &test, int depth) const
{
    QList<AccessibleNode> out;
    collect(test, depth, false, out);
    return out;
}

// Shows what a search could see: elements that are not showing are left out with everything below
// them, as in collect(). Direct children stand at the margin and each further level is indented by
// two more spaces.
QString AccessibleNode::dump(int depth) const
{
    QString out;
    // A named std::function, captured by reference, lets the lambda call itself.
    std::function<void(const AccessibleNode &, int)> walk = [&](const AccessibleNode &node, int level) {
        for (const AccessibleNode &child : node.children()) {
            if (!child.isShowing())
                continue;
            out += QString(level * 2, u' ') + child.role() + QStringLiteral(" \"") + child.name() + QStringLiteral("\"\n");
            if (level < depth)
                walk(child, level + 1);
        }
    };
    walk(*this, 0);
    return out;
}

AccessibilityBus::AccessibilityBus()
{
    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The accessibility bus is separate from the session bus, which is only asked for its address.
    // Without a valid answer nothing is connected or registered, and application() checks the
    // connection before it uses it.
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(request, QDBus::Block, 10000);
    if (!address.isValid())
        return;
    m_bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("journey-a11y"));
    // Applications send focus changes only once a listener asked the registry for them.
    m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"), this,
                  SLOT(stateChanged(QDBusMessage)));
    for (const QString &event : {QStringLiteral("focus:"), QStringLiteral("object:state-changed:focused")}) {
        QDBusMessage reg = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                                          QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        reg.setArguments({event, QStringList(), QString()});
        m_bus.call(reg, QDBus::Block, 10000);
    }
}

// Only gaining focus (value 1) is taken over. A loss is ignored, so m_focused keeps the last
// element until another one gains focus. The sender and path of the signal identify the element.
void AccessibilityBus::stateChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() >= 2 && args[0].toString() == QLatin1String("focused") && args[1].toInt() == 1)
        m_focused = AccessibleNode(m_bus, message.service(), message.path());
}

std::optional<AccessibleNode> AccessibilityBus::application(qint64 pid) const
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusConnectionInterface *daemon = m_bus.interface();
    for (const QString &service : daemon->registeredServiceNames().value()) {
        // Each connection has one unique name starting with ":"; skipping the well-known names
        // avoids asking the same connection twice. If a service has gone since the list was made,
        // its pid reads as 0 and does not match.
        if (!service.startsWith(u':') || daemon->servicePid(service).value() != uint(pid))
            continue;
        AccessibleNode root(m_bus, service, kRootPath);
        // One process can hold several connections to the bus, so a matching pid is not enough:
        // the root object must also answer with the application role.
        if (root.role() == QLatin1String("application"))
            return root;
    }
    return std::nullopt;
}

// The name must match exactly, while an empty role accepts any. Both strings are captured by value
// because the returned test outlives this call. The role is asked for only when the name fits,
// which saves a call on the other elements.
std::function<bool(const AccessibleNode &)> named(const QString &name, const QString &role)
{
    return [name, role](const AccessibleNode &node) {
        return node.name() == name && (role.isEmpty() || node.role() == role);
    };
}

std::function<bool(const AccessibleNode &)> nameStartsWith(const QString &prefix, const QString &role)
{
    return [prefix, role](const AccessibleNode &node) {
        return node.name().startsWith(prefix) && (role.isEmpty() || node.role() == role);
    };
}

// Matches a list item whose name ends in a comma, a space and the title. For "the recent clip",
// "Text, the recent clip" matches but "Text, see the recent clip" does not, since the separator
// has to stand right before the title.
std::function<bool(const AccessibleNode &)> card(const QString &title)
{
    return [title](const AccessibleNode &node) {
        return node.role() == QLatin1String("list item") && node.name().endsWith(QStringLiteral(", ") + title);
    };
}

} // namespace ondrel::journey
