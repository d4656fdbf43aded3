/*
 * Builds a tool button whose menu entries come from the shared list of writing actions, and
 * reports a choice as the signal chosen. The owner calls follow to switch the button on or off.
 */
#include "WritingToolsMenu.h"

#include "connections/WritingAction.h"

#include <QMenu>

namespace ondrel {

WritingToolsMenu::WritingToolsMenu(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("writing-tools"));
    setText(QStringLiteral("Writing tools"));
    setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("writing-tools-menu"));
    for (WritingAction action : writing::allActions) {
        if (action == WritingAction::friendly)
            menu->addSeparator();
        const QString title = writing::title(action);
        // The title is captured by value because the loop's string is gone when the entry is
        // triggered.
        menu->addAction(title, this, [this, title] { emit chosen(title); });
    }
    setMenu(menu);
}

void WritingToolsMenu::follow(bool busy, bool available, const QString &state)
{
    setEnabled(!busy && available);
    setToolTip(available ? writing::menuHelp() : state);
}

} // namespace ondrel
