#pragma once

#include <QString>
#include <QToolButton>

namespace ondrel {

// The "Writing tools" menu: Rewrite, Summary, a divider, Friendly, Professional, Concise.
// Choosing one emits its title. Disabled while its surface is busy or the model is not
// available; its help text says why.
class WritingToolsMenu final : public QToolButton {
    Q_OBJECT
public:
    explicit WritingToolsMenu(QWidget *parent = nullptr);
    // busy: the surface cannot start a run now; state: the hub's availability line.
    void follow(bool busy, bool available, const QString &state);

signals:
    void chosen(const QString &title);
};

} // namespace ondrel
