#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace ondrel::journey {

// One object of another process's accessibility tree, read over the accessibility bus (AT-SPI):
// what a screen reader sees of a widget, its name, role, states and place on the screen.
class AccessibleNode {
public:
    AccessibleNode() = default;
    AccessibleNode(QDBusConnection bus, QString service, QString path)
        : m_bus(std::move(bus)), m_service(std::move(service)), m_path(std::move(path)) {}

    bool isValid() const { return !m_service.isEmpty(); }
    QString name() const;
    QString description() const;
    QString role() const; // the role's name: "push button", "menu item", "text", ...
    QList<AccessibleNode> children() const;
    std::optional<AccessibleNode> parent() const;
    QRect extents() const; // on the screen
    bool isShowing() const; // showing and visible
    bool isEnabled() const;
    bool isChecked() const;
    bool isFocused() const;
    QString text() const; // an editable or read-only text's content

    // The first showing node at or under this one (depth first) that satisfies the test.
    std::optional<AccessibleNode> find(const std::function<bool(const AccessibleNode &)> &test, int depth = 40) const;
    QList<AccessibleNode> findAll(const std::function<bool(const AccessibleNode &)> &test, int depth = 40) const;
    // Every showing node's role and name, indented, for failure messages.
    QString dump(int depth = 40) const;

private:
    QVariant property(const QString &interface, const QString &name) const;
    QList<QVariant> call(const QString &interface, const QString &method, const QList<QVariant> &arguments = {}) const;
    quint64 states() const;
    void collect(const std::function<bool(const AccessibleNode &)> &test, int depth, bool firstOnly,
                 QList<AccessibleNode> &out) const;

    QDBusConnection m_bus{QString()};
    QString m_service;
    QString m_path;
};

// The accessibility bus of this session: the one the session bus's launcher hands out. It
// also follows the keyboard focus as a screen reader does, which is how the items of a popup
// menu are found: popups are not among an application's windows.
class AccessibilityBus : public QObject {
    Q_OBJECT
public:
    AccessibilityBus();
    bool isConnected() const { return m_bus.isConnected(); }
    // The application root of the process with this id, once it has joined the bus.
    std::optional<AccessibleNode> application(qint64 pid) const;
    // The object that last took the keyboard focus, if any since the last forgetFocus().
    std::optional<AccessibleNode> focused() const { return m_focused; }
    void forgetFocus() { m_focused.reset(); }

private slots:
    void stateChanged(const QDBusMessage &message);

private:
    QDBusConnection m_bus{QString()};
    std::optional<AccessibleNode> m_focused;
};

// Tests on nodes that read like what a person looks for.
std::function<bool(const AccessibleNode &)> named(const QString &name, const QString &role = {});
std::function<bool(const AccessibleNode &)> nameStartsWith(const QString &prefix, const QString &role = {});
// A clip's card or row, whose name is "<Kind>, <title>".
std::function<bool(const AccessibleNode &)> card(const QString &title);

} // namespace ondrel::journey
