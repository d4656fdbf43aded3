#include "OnboardingSheet.h"

#include "runtime/AppRuntime.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace ondrel {

OnboardingSheet::OnboardingSheet(AppRuntime &runtime, QWidget *parent) : QDialog(parent), m_runtime(runtime)
{
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    auto *start = new QPushButton(QStringLiteral("Start saving my clipboard"), this);
    start->setObjectName(QStringLiteral("enable-clipboard"));
    auto *without = new QPushButton(QStringLiteral("Use without clipboard capture"), this);
    column->addWidget(start);
    column->addWidget(without);
    connect(start, &QPushButton::clicked, this, &OnboardingSheet::startSaving);
    connect(without, &QPushButton::clicked, this, &OnboardingSheet::useWithoutCapture);
}

void OnboardingSheet::startSaving()
{
    m_runtime.store().updatePreferences([](Preferences &p) {
        p.onboardingCompleted = true;
        p.captureApproved = true;
        p.paused = false;
    });
    m_runtime.clipboard().resetCaptureBaseline();
    m_runtime.setShowingOnboarding(false);
    m_runtime.applyShortcuts();
    accept();
}

void OnboardingSheet::useWithoutCapture()
{
    m_runtime.store().updatePreferences([](Preferences &p) {
        p.captureApproved = false;
        p.onboardingCompleted = true;
    });
    m_runtime.setShowingOnboarding(false);
    m_runtime.applyShortcuts();
    accept();
}

void OnboardingSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OnboardingSheet::closeEvent(QCloseEvent *event)
{
    if (result() != QDialog::Accepted)
        event->ignore();
}

void OnboardingSheet::reject() {}

} // namespace ondrel
