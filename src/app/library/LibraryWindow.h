#pragma once

#include <QMainWindow>

namespace ondrel {

class AppRuntime;

// The library window "Ondrel". Closing it only hides it: the application keeps running.
class LibraryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LibraryWindow(AppRuntime &runtime, QWidget *parent = nullptr);

    AppRuntime &runtime() const { return m_runtime; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    AppRuntime &m_runtime;
};

} // namespace ondrel
