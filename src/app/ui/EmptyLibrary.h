#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace ondrel {
class ClipStore;
}

namespace ondrel::ui {

// The placeholder of an empty library or an empty search. Its message follows the store's
// preferences (capture approved and not paused, or not).
class EmptyLibrary : public QWidget {
    Q_OBJECT
public:
    EmptyLibrary(ClipStore &store, QWidget *parent = nullptr);
    void setSearching(bool searching);
    bool isSearching() const { return m_searching; }

    QString symbol() const { return m_searching ? QStringLiteral("magnifyingglass") : QStringLiteral("square.on.square"); }
    QString title() const { return m_title->text(); }
    QString message() const { return m_message->text(); }
    QPushButton *button() const { return m_button; }

signals:
    // The button: "Clear filters" while searching, "Create a note" otherwise.
    void actionTriggered();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();
    ClipStore &m_store;
    bool m_searching = false;
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace ondrel::ui
