/*
 * Builds the settings sheet: a title bar, a sidebar of tabs, a scrolling body and a footer. Tab
 * choices from the sidebar or the router go to the session, whose tabChanged makes showTab replace
 * the body with a newly built page. A changed appearance runs applyLook, which recolours the sheet
 * and rebuilds the page as well. However the sheet goes away, it passes through finish, which
 * saves once and cuts the links that could rebuild a closing sheet.
 */
#include "SettingsView.h"

#include "AppearanceTab.h"
#include "BuildInfo.h"
#include "ConnectionsView.h"
#include "GeneralTab.h"
#include "PrivacyTab.h"
#include "RulesTab.h"
#include "SettingsForm.h"
#include "SettingsSession.h"
#include "ShortcutsTab.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/SheetRouter.h"
#include "ui/WindowFront.h"
#include "update/InstallLocation.h"

#include <QMessageBox>
#include <QScrollArea>
#include <QTimer>

namespace ondrel {

using namespace settingsform;

namespace {

// How this program was installed, read once: an update relaunches the program.
const update::InstallLocation &installed()
{
    static const update::InstallLocation location = update::InstallLocation::current();
    return location;
}

} // namespace

QString SettingsView::versionLabel(const update::InstallLocation &location)
{
    return SettingsSession::versionLabel(location.version, QString::fromUtf8(buildinfo::buildNumber));
}

SettingsView::SettingsView(const AppDeps &app, QWidget *parent) : QDialog(parent), m_app(app)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSize);
    // As a child of the sheet, the session is deleted after the body of ~SettingsView has run, so
    // finish can still use it there.
    m_session = new SettingsSession(app, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *title = new QHBoxLayout;
    title->setContentsMargins(24, 24, 24, 24);
    auto *name = new QLabel(QStringLiteral("Settings"), this);
    name->setFont(ui::pixelFont(font(), 23, QFont::DemiBold));
    title->addWidget(name);
    title->addStretch(1);
    auto *close = new ui::ToolButton(QStringLiteral("xmark"), QStringLiteral("Close settings"), this);
    title->addWidget(close);
    // accept ends in the overridden done, so this button saves just as Done does.
    connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
    outer->addLayout(title);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    m_sidebar->setFixedWidth(145);
    // A plain widget does not paint its palette's Window colour by itself; applyLook relies on
    // this to colour the sidebar.
    m_sidebar->setAutoFillBackground(true);
    auto *tabs = new QVBoxLayout(m_sidebar);
    tabs->setContentsMargins(12, 12, 12, 12);
    tabs->setSpacing(4);
    for (const QString &tab : SettingsSession::tabs()) {
        auto *entry = new QPushButton(tab, m_sidebar);
        entry->setObjectName(QStringLiteral("settings-tab-") + ui::ToolButton::identifier(tab));
        entry->setCheckable(true);
        // Buttons in a dialog are auto-default otherwise, and a focused sidebar entry would take
        // the Enter key from Done.
        entry->setAutoDefault(false);
        entry->setFont(ui::pixelFont(font(), 12));
        tabs->addWidget(entry);
        m_tabButtons.append(entry);
        // The click has already toggled the checkable button, and setTab emits nothing for the tab
        // that is open, so showTab would not put the check mark back.
        connect(entry, &QPushButton::clicked, this, [this, tab] {
            m_session->setTab(tab);
            // A click on the selected entry leaves it selected.
            syncSidebar();
        });
    }
    tabs->addStretch(1);
    middle->addWidget(m_sidebar);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settings-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    middle->addWidget(m_scroll, 1);
    outer->addLayout(middle, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    auto *version = new QLabel(versionLabel(installed()), this);
    version->setObjectName(QStringLiteral("settings-version"));
    version->setFont(ui::pixelFont(font(), 10));
    footer->addWidget(version);
    footer->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("settings-done"));
    done->setDefault(true);
    footer->addWidget(done);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    outer->addLayout(footer);

    connect(m_session, &SettingsSession::tabChanged, this, &SettingsView::showTab);
    connect(&app.sheets, &SheetRouter::settingsRaiseRequested, this, [this] {
        // The sidebar changes the session's tab without telling the router. A request for the tab
        // the router already holds would therefore not arrive as a tab change, so it is read again
        // here.
        m_session->setTab(m_app.sheets.settingsTab());
        ui::bringForward(this, m_app.workspace);
    });
    connect(&app.store, &ClipStore::snapshotChanged, this, [this](const LibrarySnapshot &snapshot, const LibraryChange &change) {
        // Comparing with the look last applied keeps other preference edits from rebuilding the
        // page under the user's hands.
        if ((change.preferences || change.reset) && snapshot.preferences.appearance != m_appearance)
            applyLook();
    });
    m_appearance = app.store.snapshot().preferences.appearance;
    ui::Appearance::apply(this, m_appearance);
    // Ends in showTab, which also builds the first page.
    applyLook();
}

// After an ordinary close this does nothing more, because done has already run finish.
SettingsView::~SettingsView()
{
    // Taken away without closing (its window went): the edits are still saved.
    finish();
}

// The page itself, not the padded frame around it. The frame's layout is no widget, so the page is
// its first direct child; the result is null while the scroll area is empty.
QWidget *SettingsView::body() const
{
    QWidget *frame = m_scroll->widget();
    if (!frame)
        return nullptr;
    const QList<QWidget *> children = frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.first();
}

void SettingsView::applyLook()
{
    m_appearance = m_app.store.snapshot().preferences.appearance;
    // Applied before the colours below are read, because the theme works them out from this
    // widget.
    ui::Appearance::apply(this, m_appearance);
    QPalette sidebar = m_sidebar->palette();
    sidebar.setColor(QPalette::Window, ui::Theme::canvas(this));
    m_sidebar->setPalette(sidebar);
    QPalette whole = palette();
    whole.setColor(QPalette::Window, ui::Theme::sidebar(this));
    setPalette(whole);
    const QString style = QStringLiteral("QPushButton { text-align: left; padding: 10px; border: none; border-radius: 7px;"
                                         " background: transparent; color: %1; }"
                                         " QPushButton:checked { background: %2; color: white; }")
                              .arg(ui::Theme::primary(this).name(), ui::Theme::accent().name());
    for (QPushButton *entry : m_tabButtons)
        entry->setStyleSheet(style);
    // The button is not kept as a member and is found by its object name, so the name must match
    // the one given in the constructor.
    if (auto *done = findChild<QPushButton *>(QStringLiteral("settings-done")))
        done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                           " padding: 5px 16px; }")
                                .arg(ui::Theme::accent().name()));
    // The tab's colours are taken when it is built.
    showTab();
}

void SettingsView::showTab()
{
    syncSidebar();
    const QString tab = m_session->tab();
    // takeWidget passes ownership to the caller. Deletion waits for the event loop because the
    // change may come from a control on the old page, such as the appearance choice, whose handler
    // is still running.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // The tab is built inside its frame, so that it takes the sheet's colours from the start.
    auto *frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("settings-body"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 24, 24, 24);
    QWidget *content = nullptr;
    if (tab == u"General") {
        auto *general = new GeneralTab(*m_session, frame);
        connect(general, &GeneralTab::replayWelcome, this, &SettingsView::replayWelcome);
        connect(general, &GeneralTab::restoreRequested, this, &SettingsView::askRestore);
        content = general;
    } else if (tab == u"Appearance") {
        content = new AppearanceTab(*m_session, frame);
    } else if (tab == u"Shortcuts") {
        content = new ShortcutsTab(*m_session, frame);
    } else if (tab == u"Privacy") {
        content = new PrivacyTab(*m_session, frame);
    } else if (tab == u"Smart rules") {
        content = new RulesTab(*m_session, frame);
    } else {
        // Any name not matched above lands here. This page works on the integrations and gets no
        // session.
        content = new ConnectionsView(m_app.integrations, frame);
    }
    layout->addWidget(content);
    // Takes up the spare height, so a short page stays at the top instead of being stretched.
    layout->addStretch(1);
    m_scroll->setWidget(frame);
}

// The entries are in no exclusive group, so this is what unchecks the previous one. Button texts
// are the tab names, which makes the comparison work.
void SettingsView::syncSidebar()
{
    for (QPushButton *entry : m_tabButtons)
        entry->setChecked(entry->text() == m_session->tab());
}

void SettingsView::askRestore()
{
    // One alert at a time: open returns at once, so a second request could otherwise stack another
    // box on the first.
    if (m_restoreAlert)
        return;
    const QString title = QStringLiteral("Restore default preferences?");
    auto *box = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("restore-alert"));
    box->setInformativeText(QStringLiteral("Restores appearance, shortcuts and history settings. Your clips, capture "
                                           "choices, privacy and connections are kept."));
    box->addButton(QMessageBox::Cancel);
    QPushButton *restore = box->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restore-confirm"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_restoreAlert = box;
    // Tied to the Restore button alone; Cancel or Escape closes the box and changes nothing.
    connect(restore, &QPushButton::clicked, this, [this] { m_session->restoreDefaults(); });
    box->open();
}

void SettingsView::replayWelcome()
{
    // The router is fetched before accept and is also the timer's context, so the welcome still
    // appears if the sheet is deleted within the 200 ms.
    SheetRouter &sheets = m_app.sheets;
    accept();
    QTimer::singleShot(200, &sheets, [&sheets] { sheets.setShowingOnboarding(true); });
}

void SettingsView::finish()
{
    if (m_finished)
        return;
    // Set before the work starts, so a second call arriving during the save returns at once.
    m_finished = true;
    // Ending the recording first lets the global hot keys come back before save applies the
    // shortcuts.
    m_session->setRecording(std::nullopt);
    m_session->save();
    // Closing: the sheet follows nothing any more, so the router's tab going back to General
    // (and the save's own publication) rebuilds nothing.
    QObject::disconnect(&m_app.sheets, nullptr, m_session, nullptr);
    QObject::disconnect(&m_app.sheets, nullptr, this, nullptr);
    QObject::disconnect(&m_app.store, nullptr, this, nullptr);
    // A new session takes its first tab from the router, so the next sheet opens on General. The
    // links to the router must be cut before this, or the closing sheet would switch tabs too.
    m_app.sheets.setSettingsTab(SettingsSession::kGeneral);
}

// accept, reject and closing the window all come through here, so Escape keeps the edits as well.
// finish runs first because QDialog::done announces the close, and listeners may then delete the
// sheet.
void SettingsView::done(int result)
{
    finish();
    QDialog::done(result);
}

} // namespace ondrel
