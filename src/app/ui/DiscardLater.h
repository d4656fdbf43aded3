#pragma once

class QLayout;
class QWidget;

namespace ondrel::ui {

// Takes a widget out of its window now and deletes it once the event loop is back: a view that
// rebuilds from inside one of its own widgets' clicks or menus (or their children's) must not
// delete that widget while it still handles the event.
void discardLater(QWidget *widget);
// Empties a layout the same way: its widgets are discarded later, its spacers at once.
void discardItems(QLayout *layout);

} // namespace ondrel::ui
