/*
 * Lays out four areas (cloud sync, Dropbox, the on-device model and updates) and ties them to the
 * connections hub. Buttons and fields only call the hub; results come back as change signals from
 * the hub or its store, and these lead to refresh, which reads the whole state again. A pending
 * sync account confirmation takes a separate path through askForConfirmation, which opens or
 * closes an alert to match the hub. The view keeps no connection state itself, only the widgets
 * and a pointer to the open alert.
 */
#include "ConnectionsView.h"

#include "SettingsForm.h"
#include "connections/Integrations.h"
#include "store/ClipStore.h"
#include "sync/SyncAccountDialog.h"

#include <QLineEdit>
#include <QMessageBox>

namespace ondrel {

using namespace settingsform;

namespace {

// Plain text is set before the title, so markup-like characters would show as written. The font is
// derived from the parent's, so the parent's font has to be set first.
QLabel *areaTitle(QWidget *parent, const QString &title)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    label->setFont(ui::pixelFont(parent->font(), 15, QFont::Medium));
    return label;
}

// Returns the box for the outer layout and hands back its inner layout through the reference.
// Widgets made with the view as parent move into the box when they are added to that layout.
QWidget *area(QWidget *parent, int spacing, QVBoxLayout *&layout)
{
    auto *box = new QWidget(parent);
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

// Starts empty; refresh supplies the text. The object name is the line's only fixed identity.
QLabel *statusLine(QWidget *parent, const QString &name)
{
    QLabel *line = note(parent, QString(), 11);
    line->setObjectName(name);
    return line;
}

} // namespace

bool ConnectionsView::dropboxConfigured(const Integrations &hub)
{
    // Both conditions are needed: two equal but malformed keys fail the first, and a well-formed
    // build key fails the second when the hub is using a different one.
    return Integrations::validDropboxAppKey(hub.dropboxBuildKey()) && hub.dropboxBuildKey() == hub.dropboxAppKey();
}

ConnectionsView::ConnectionsView(Integrations &hub, QWidget *parent) : QWidget(parent), m_hub(hub)
{
    setObjectName(QStringLiteral("settings-connections"));
    // Comes before any child is made, because areaTitle derives its font from this one.
    setFont(ui::pixelFont(font(), 12));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    QVBoxLayout *cloud = nullptr;
    layout->addWidget(area(this, 10, cloud));
    cloud->addWidget(areaTitle(this, QStringLiteral("Cloud sync")));
    m_sync = toggle(this, QStringLiteral("Sync my library"), QStringLiteral("cloud-sync-toggle"));
    cloud->addWidget(m_sync);
    m_cloudLine = statusLine(this, QStringLiteral("cloud-state"));
    cloud->addWidget(m_cloudLine);
    // The buttons share a widget of their own so that refresh can hide or show them with one call.
    m_cloudButtons = new QWidget(this);
    auto *cloudButtons = new QHBoxLayout(m_cloudButtons);
    cloudButtons->setContentsMargins(0, 0, 0, 0);
    m_syncNow = button(m_cloudButtons, QStringLiteral("Sync now"), QStringLiteral("cloud-sync-now"));
    QPushButton *account = button(m_cloudButtons, QStringLiteral("Sync account…"), QStringLiteral("cloud-sync-account"));
    cloudButtons->addWidget(m_syncNow);
    cloudButtons->addWidget(account);
    cloudButtons->addStretch(1);
    cloud->addWidget(m_cloudButtons);
    // Turning the switch on asks the hub, which switches it on once the account is confirmed;
    // turning it off switches sync off at once.
    connect(m_sync, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_hub.requestCloudSyncEnable();
        else
            m_hub.disableCloudSync(CloudSyncService::kOff, false);
        // The click has already flipped the switch, so it is set back to what the store says. If
        // the hub is still waiting for the account to be confirmed, the switch returns to off and
        // turns on with a later snapshot.
        refresh();
    });
    connect(m_syncNow, &QPushButton::clicked, this, [this] { m_hub.sync(); });
    connect(account, &QPushButton::clicked, this, &ConnectionsView::openSyncAccount);
    layout->addWidget(divider(this));

    QVBoxLayout *dropbox = nullptr;
    layout->addWidget(area(this, 10, dropbox));
    dropbox->addWidget(areaTitle(this, QStringLiteral("Dropbox")));
    m_dropboxLine = statusLine(this, QStringLiteral("dropbox-state"));
    dropbox->addWidget(m_dropboxLine);
    m_dropboxButtons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_dropboxButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_connect = button(m_dropboxButtons, QStringLiteral("Connect…"), QStringLiteral("dropbox-connect"));
    m_disconnect = button(m_dropboxButtons, QStringLiteral("Disconnect"), QStringLiteral("dropbox-disconnect"));
    buttons->addWidget(m_connect);
    buttons->addWidget(m_disconnect);
    buttons->addStretch(1);
    dropbox->addWidget(m_dropboxButtons);
    // Holds the code field and its button, shown only while the hub has a verifier, that is,
    // during an unfinished connection.
    m_codeEntry = new QWidget(this);
    auto *entry = new QVBoxLayout(m_codeEntry);
    entry->setContentsMargins(0, 0, 0, 0);
    m_code = new QLineEdit(m_codeEntry);
    m_code->setObjectName(QStringLiteral("dropbox-code"));
    m_code->setPlaceholderText(QStringLiteral("Authorization code"));
    entry->addWidget(m_code);
    m_complete = button(m_codeEntry, QStringLiteral("Complete connection"), QStringLiteral("dropbox-complete"));
    entry->addWidget(m_complete, 0, Qt::AlignLeading);
    dropbox->addWidget(m_codeEntry);
    connect(m_connect, &QPushButton::clicked, this, [this] { m_hub.startDropbox(); });
    connect(m_disconnect, &QPushButton::clicked, this, [this] { m_hub.disconnectDropbox(); });
    // textEdited is emitted for the user's typing but not for setText, so the text refresh puts in
    // the field isn't sent back to the hub.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString &text) { m_hub.setAuthorizationCode(text); });
    // Started, not awaited: the outcome comes back through the hub's line.
    connect(m_complete, &QPushButton::clicked, this, [this] { m_hub.finishDropbox(); });
    layout->addWidget(divider(this));

    QVBoxLayout *model = nullptr;
    layout->addWidget(area(this, 8, model));
    model->addWidget(areaTitle(this, QStringLiteral("On-device model")));
    m_modelLine = statusLine(this, QStringLiteral("model-state"));
    model->addWidget(m_modelLine);
    QPushButton *check = button(this, QStringLiteral("Check availability"), QStringLiteral("model-check"));
    model->addWidget(check, 0, Qt::AlignLeading);
    connect(check, &QPushButton::clicked, this, [this] { m_hub.refreshAI(); });
    layout->addWidget(divider(this));

    QVBoxLayout *updates = nullptr;
    layout->addWidget(area(this, 8, updates));
    updates->addWidget(areaTitle(this, QStringLiteral("Updates")));
    m_updateLine = statusLine(this, QStringLiteral("update-state"));
    updates->addWidget(m_updateLine);
    QPushButton *checkUpdates = button(this, QStringLiteral("Check for updates"), QStringLiteral("update-check"));
    updates->addWidget(checkUpdates, 0, Qt::AlignLeading);
    connect(checkUpdates, &QPushButton::clicked, this, [this] { m_hub.checkForUpdates(); });
    // Only while a check has found a newer version.
    m_install = button(this, QStringLiteral("Install and relaunch"), QStringLiteral("update-install"));
    updates->addWidget(m_install, 0, Qt::AlignLeading);
    // Both update buttons make the same hub call; the flag is all that tells installing from
    // downloading only.
    connect(m_install, &QPushButton::clicked, this, [this] { m_hub.downloadUpdate(true); });
    m_download = button(this, QStringLiteral("Download verified update…"), QStringLiteral("update-download"));
    updates->addWidget(m_download, 0, Qt::AlignLeading);
    connect(m_download, &QPushButton::clicked, this, [this] { m_hub.downloadUpdate(false); });
    layout->addStretch(1);

    // The sync switch depends on a stored preference, so the store is followed as well as the hub.
    // The signal's arguments are dropped, since refresh reads the snapshot itself.
    connect(&m_hub.store(), &ClipStore::snapshotChanged, this, &ConnectionsView::refresh);
    connect(&m_hub, &Integrations::cloudAccountConfirmationRequiredChanged, this, &ConnectionsView::askForConfirmation);
    // The list works only because these signals share one member-pointer type. A signal with other
    // parameters needs its own connect.
    for (auto signal : {&Integrations::cloudStateChanged, &Integrations::cloudCheckingChanged,
                        &Integrations::dropboxStateChanged, &Integrations::dropboxConnectedChanged,
                        &Integrations::dropboxAppKeyChanged, &Integrations::authorizationCodeChanged,
                        &Integrations::busyChanged, &Integrations::aiStateChanged, &Integrations::updateStateChanged, &Integrations::updateChanged,
                        &Integrations::dropboxAvailabilityChanged})
        connect(&m_hub, signal, this, &ConnectionsView::refresh);
    refresh();
    // A confirmation may already be pending when the view is made, and no change signal would
    // announce it then.
    askForConfirmation();
}

// open() shows the dialog modal to this window and returns at once, so the dialog must delete
// itself on closing.
void ConnectionsView::openSyncAccount()
{
    auto *dialog = new SyncAccountDialog(m_hub.cloudSync().accounts(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Makes the alert match the hub: none while no confirmation is needed, exactly one while it is. It
// can be called repeatedly without stacking alerts.
void ConnectionsView::askForConfirmation()
{
    // The question was settled or withdrawn. The hub's flag is already false here, so closing the
    // alert doesn't count as a refusal in the rejected handler below.
    if (!m_hub.cloudAccountConfirmationRequired()) {
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    // The pointer is a QPointer and clears itself once the closed alert is deleted, so nothing has
    // to reset it before the next question.
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Use the current sync account?"),
                                QStringLiteral("Your local history will merge with this sync account. This includes "
                                               "saved items and deletions."),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("cloud-confirm-account"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *use = box->addButton(QStringLiteral("Use this account"), QMessageBox::AcceptRole);
    use->setObjectName(QStringLiteral("cloud-confirm-use"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cloud-confirm-cancel"));
    // Return accepts the account. Escape presses "Cancel" and so arrives through buttonClicked
    // like a click.
    box->setDefaultButton(use);
    box->setEscapeButton(cancel);
    m_confirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, use](QAbstractButton *clicked) {
        if (clicked == use)
            m_hub.confirmCloudSyncAccountChange();
        else
            m_hub.disableCloudSync(CloudSyncService::kOffUnchanged, false);
    });
    // Closed without a button (the window manager's close): the same as "Cancel".
    connect(box, &QDialog::rejected, this, [this, box] {
        // Both checks matter. After "Cancel" the clicked button is set, so sync isn't switched off
        // a second time; when askForConfirmation closed the alert itself, the hub no longer waits
        // and its state must stay as it is.
        if (!box->clickedButton() && m_hub.cloudAccountConfirmationRequired())
            m_hub.disableCloudSync(CloudSyncService::kOffUnchanged, false);
    });
    // Doesn't block, so the constructor can finish while the question is open and the answer
    // arrives through the handlers above.
    box->open();
}

// Reads everything from the hub and the store on each call, so the order in which their signals
// arrive doesn't matter.
void ConnectionsView::refresh()
{
    const bool configured = m_hub.cloudConfigured();
    // A stored preference of on still shows as off when the build has no cloud sync.
    const bool on = configured && m_hub.store().snapshot().preferences.iCloudEnabled;
    quietly(m_sync, [on](QCheckBox *w) { w->setChecked(on); });
    // Locked during an account check, so a second request can't be started from here until it
    // ends.
    m_sync->setEnabled(configured && !m_hub.cloudChecking());
    m_cloudLine->setText(configured ? m_hub.cloudState() : kCloudUnavailable);
    m_cloudButtons->setVisible(configured);
    // Needs sync to be on and neither other hub work nor an account check to be running.
    m_syncNow->setEnabled(on && !m_hub.busy() && !m_hub.cloudChecking());

    const bool dropbox = dropboxConfigured(m_hub);
    m_dropboxLine->setText(dropbox ? m_hub.dropboxState() : kDropboxUnavailable);
    m_dropboxButtons->setVisible(dropbox);
    m_connect->setEnabled(!m_hub.busy());
    // Depends on the connection alone, so unlike "Connect…" it stays available while the hub is
    // busy.
    m_disconnect->setEnabled(m_hub.dropboxConnected());
    m_codeEntry->setVisible(dropbox && m_hub.verifier().has_value());
    // Typing reaches the hub, whose change signal leads back here. Setting the same text again
    // would move the cursor to the end, so a letter typed in the middle of the code would throw
    // the user out of place.
    if (m_code->text() != m_hub.authorizationCode())
        m_code->setText(m_hub.authorizationCode());
    m_complete->setEnabled(!m_hub.busy());

    m_modelLine->setText(m_hub.aiState());
    m_updateLine->setText(m_hub.updateState());
    // Both update buttons appear and disappear together, with the update the hub holds.
    const bool offered = m_hub.update().has_value();
    m_install->setVisible(offered);
    m_download->setVisible(offered);
}

} // namespace ondrel
