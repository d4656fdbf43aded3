#pragma once

#include <QDialog>

namespace ondrel {

class AppRuntime;

// The first-run card: asks whether copies should be saved. A window-modal sheet that only its
// two buttons close (no Escape, no close button).
class OnboardingSheet : public QDialog {
    Q_OBJECT
public:
    explicit OnboardingSheet(AppRuntime &runtime, QWidget *parent = nullptr);

    // "Start saving my clipboard" and "Use without clipboard capture".
    void startSaving();
    void useWithoutCapture();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    AppRuntime &m_runtime;
};

} // namespace ondrel
