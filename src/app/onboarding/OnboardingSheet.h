#pragma once

#include "ui/AppDeps.h"

#include <QDialog>

class QPushButton;

namespace ondrel {

// The first-run card: asks whether copies should be saved. A window-modal sheet that only its
// two buttons close (no Escape, no close button). It is drawn in the scheme of the appearance
// preference, whatever the scheme of the window it covers.
class OnboardingSheet : public QDialog {
    Q_OBJECT
public:
    explicit OnboardingSheet(const AppDeps &app, QWidget *parent = nullptr);

    // "Start saving my clipboard": capture approved and running; only copies made from now on
    // are saved.
    void startSaving();
    // "Use without clipboard capture": capture stays off; the global shortcuts still work.
    void useWithoutCapture();

    QPushButton *startButton() const { return m_start; }
    QPushButton *withoutButton() const { return m_without; }

    static constexpr int kWidth = 420;

public slots:
    // Refused until the card has been answered: Escape and outside rejections do nothing.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Hides the card once the sheet router no longer shows it.
    void finish();

    AppDeps m_app;
    QPushButton *m_start = nullptr;
    QPushButton *m_without = nullptr;
    bool m_answered = false;
};

} // namespace ondrel
