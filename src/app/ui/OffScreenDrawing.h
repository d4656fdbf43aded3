#pragma once

class QWidget;

namespace ondrel::ui {

// Drawing a window that is not shown (QWidget::render, grab) makes Qt deliver the pending
// resize events of its widgets with their updates turned off for the length of each event. A
// widget made during such an event (an item of a lazily filled list, a part a widget adds once
// it knows its size) inherits that state and keeps it when the event ends: it never paints,
// though it shows. These give the updates back to such widgets; updates turned off on purpose
// (setUpdatesEnabled(false) on the widget or above it) stay off.

// `widget` and everything inside it.
void restoreUpdates(QWidget *widget);

// Draws a hidden window once off the screen (laid out at its size, what its widgets draw made
// and cached), leaving none of its widgets without updates.
void drawOffScreen(QWidget *window);

} // namespace ondrel::ui
