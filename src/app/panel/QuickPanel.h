#pragma once

#include <QWidget>

namespace ondrel {

class AppRuntime;

// The content of the quick panel and of the screen-edge shelf: search, filters, results and
// footer. A new one is made for every showing.
class QuickPanel : public QWidget {
    Q_OBJECT
public:
    QuickPanel(AppRuntime &runtime, bool shelf, QWidget *parent = nullptr);

    bool isShelf() const { return m_shelf; }

private:
    AppRuntime &m_runtime;
    bool m_shelf = false;
};

} // namespace ondrel
