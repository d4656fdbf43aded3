#pragma once

#include "ui/AppDeps.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

class QMenu;
class QPushButton;
class QToolButton;

namespace ondrel {

class LibraryCommands;
class LibraryWindowState;

namespace ui {
class ToolButton;
}

// One line of footer text in the accent or the secondary colour, cut with an ellipsis when the
// footer is too narrow for it. Always plain text.
class FooterText : public QLabel {
    Q_OBJECT
public:
    enum class Tone { accent, secondary };
    explicit FooterText(QWidget *parent = nullptr);
    void setTone(Tone tone, int pixelSize);
    Tone tone() const { return m_tone; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone m_tone = Tone::secondary;
};

// The bottom bar of the library window: one status line (the running Multi-Clip session with
// Finish and Cancel, else the store's message with a dismiss button, else the selection count),
// "Undo delete" while a deletion can be undone, and the batch actions while clips are selected
// (copy, move, combine, earlier and later in the manual order, delete), or a keyboard hint when
// nothing is selected.
//
// It keeps no state: it reads the store and the window state. Their signals only schedule an
// update; the update runs once per burst of changes and costs no more than the number of
// selected clips. The move menu is built when it opens.
class LibraryFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;
    static inline const QString kHint = QStringLiteral("Ctrl F  Search   ·   Ctrl N  New clip");
    // The hint while there is no editor to write a new clip in.
    static inline const QString kSearchHint = QStringLiteral("Ctrl F  Search");
    static inline const QString kReady = QStringLiteral("Ready when you are");

    LibraryFooter(LibraryWindowState &state, const AppDeps &app, LibraryCommands &commands,
                  QWidget *parent = nullptr);

    // Brings the footer up to date at once (the signals do it within one turn of the event loop).
    void sync();

    // The status line as it reads now.
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void schedule();
    void buildMoveMenu();

    LibraryWindowState &m_state;
    AppDeps m_app;
    LibraryCommands &m_commands;
    QTimer m_timer;

    FooterText *m_status = nullptr;
    QPushButton *m_finish = nullptr;
    QPushButton *m_cancel = nullptr;
    QToolButton *m_dismiss = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_move = nullptr;
    QMenu *m_moveMenu = nullptr;
    QPushButton *m_combine = nullptr;
    ui::ToolButton *m_earlier = nullptr;
    ui::ToolButton *m_later = nullptr;
    ui::ToolButton *m_delete = nullptr;
    FooterText *m_hint = nullptr;
};

} // namespace ondrel
