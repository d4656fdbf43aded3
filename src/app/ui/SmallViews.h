#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace ondrel {
class ClipStore;
}

namespace ondrel::ui {

// The product mark and name, read as one element.
class Brand : public QWidget {
    Q_OBJECT
public:
    explicit Brand(QWidget *parent = nullptr);
};

// A square icon button with a tooltip; its accessible name is the title and its object name
// the title in lower case with spaces as hyphens.
class ToolButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolButton(const QString &icon, const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
};

// A capsule toggle for a filter, optionally tinted with a collection's colour.
class FilterPill : public QAbstractButton {
    Q_OBJECT
public:
    FilterPill(const QString &label, std::optional<QString> color = std::nullopt, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_color;
    bool m_selected = false;
};

// The placeholder of an empty library or an empty search. Its message follows the store's
// preferences (capture approved and not paused, or not).
class EmptyLibrary : public QWidget {
    Q_OBJECT
public:
    EmptyLibrary(ClipStore &store, QWidget *parent = nullptr);
    void setSearching(bool searching);
    bool isSearching() const { return m_searching; }

signals:
    // The button: "Clear filters" while searching, "Create a note" otherwise.
    void actionTriggered();

private:
    void refresh();
    ClipStore &m_store;
    bool m_searching = false;
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace ondrel::ui
