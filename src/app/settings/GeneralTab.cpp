/*
 * Builds the General settings page as a single column of controls and keeps it in step with the
 * stored preferences. A change by the user travels from a widget signal into the session or, for
 * some controls, straight into an app service. Change signals from the store and the session lead
 * back to refresh(), which rewrites the widgets from the current values. Both number fields are
 * left alone by refresh() while they have focus, so their own handlers decide when typed text is
 * taken over.
 */
#include "GeneralTab.h"

#include "SettingsForm.h"
#include "SettingsSession.h"
#include "clipboard/ClipboardService.h"
#include "store/ClipStore.h"
#include "transfer/TransferService.h"

#include <QFileDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>

namespace ondrel {

using namespace settingsform;

namespace {

const QString kManualNote = QStringLiteral(
    "Save on demand with Save Current Clipboard or its shortcut. Screenshot-folder capture is controlled below.");
const QString kAutomaticNote = QStringLiteral(
    "Save eligible content as you copy. Save Current Clipboard also works when automatic capture is off or paused.");

// A whole-number field whose Return submits the field only: the sheet's Done does not fire.
class NumberField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // The order matters: the base class first handles the key, which emits returnPressed and
    // editingFinished for acceptable input, but it leaves Return ignored. An ignored key would
    // travel on to the parent and trigger the dialog's default button, so the event is accepted
    // afterwards.
    void keyPressEvent(QKeyEvent *event) override
    {
        QLineEdit::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            event->accept();
    }
};

// The parent owns the field and the field owns its validator, so nothing here needs deleting. The
// validator only keeps out text that is no whole number of moderate size: 0 and -5 both pass, so
// callers must not take a parsed value to be positive.
QLineEdit *numberField(QWidget *parent, const QString &name, const QString &placeholder)
{
    auto *field = new NumberField(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(80);
    field->setValidator(new QIntValidator(-1'000'000'000, 1'000'000'000, field));
    return field;
}

// Parses with the same default locale that refresh() uses for formatting, so a grouped number such
// as 1,000 in an English locale reads back as 1000. Empty or half-typed text such as a lone minus
// sign gives no value, which callers treat as "change nothing".
std::optional<qint64> parsedNumber(const QLineEdit *field)
{
    bool ok = false;
    const qint64 value = QLocale().toLongLong(field->text(), &ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// Each control is created, placed, and only then connected, so values set while it is being built
// do not reach the session as edits. The lambdas hold the app services and the store by reference,
// so those must outlive this tab. The tab is the context object of the connections, which end with
// it.
GeneralTab::GeneralTab(SettingsSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("settings-general"));
    const AppDeps &app = session.app();
    ClipStore &store = app.store;
    QVBoxLayout *layout = column(this, 18, 13);
    layout->addWidget(heading(this, QStringLiteral("Make room for good ideas.")));

    m_recovery = new QWidget(this);
    auto *recoveryLayout = new QVBoxLayout(m_recovery);
    recoveryLayout->setContentsMargins(0, 0, 0, 0);
    auto *paused = new QLabel(QStringLiteral("Saving is paused. Your original library is preserved."), m_recovery);
    paused->setFont(ui::pixelFont(font(), 12));
    ui::setTextColor(paused, QColor(0xFF, 0x8C, 0x00));
    recoveryLayout->addWidget(paused);
    QPushButton *recover = button(m_recovery, QStringLiteral("Recover from backup…"), QStringLiteral("settings-recover"));
    recoveryLayout->addWidget(recover, 0, Qt::AlignLeading);
    layout->addWidget(m_recovery);
    // The chooser runs without blocking: open() returns at once and the choice arrives later
    // through fileSelected. That is why the dialog lives on the heap and why its result handler
    // cannot rely on the local variables of this lambda.
    connect(recover, &QPushButton::clicked, this, [this, &store] {
        auto *dialog = new QFileDialog(window(), QString(), store.directory(), QStringLiteral("JSON (*.json)"));
        dialog->setObjectName(QStringLiteral("settings-recovery-chooser"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        // Frees the dialog on closing, whether a file was chosen or not; otherwise each click
        // would leave one more dialog behind as a child of the window.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The session could be gone by the time a file is picked, so the handler holds a guarded
        // pointer that turns null instead of dangling.
        const QPointer<SettingsSession> session(&m_session);
        connect(dialog, &QFileDialog::fileSelected, this, [session](const QString &file) {
            if (session)
                session->recover(file);
        });
        dialog->open();
    });

    m_capture = toggle(this, QStringLiteral("Allow automatic clipboard saving"), QStringLiteral("capture-toggle"));
    layout->addWidget(m_capture);
    connect(m_capture, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.captureApproved = on; }); });

    m_mode = picker(this, QStringLiteral("capture-mode"), {QStringLiteral("Automatic"), QStringLiteral("Manual")});
    layout->addWidget(row(this, QStringLiteral("Capture mode"), {m_mode}));
    // Entry 1 is Manual, in the order given to picker() above. Every other index, -1 for no
    // selection included, is stored as automatic. refresh() uses the same mapping in the other
    // direction, so the two must change together.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_session.edit([&](Preferences &p) { p.captureMode = index == 1 ? CaptureMode::manual : CaptureMode::automatic; });
    });
    m_modeNote = note(this, QString());
    m_modeNote->setObjectName(QStringLiteral("capture-mode-note"));
    layout->addWidget(m_modeNote);

    QPushButton *saveNow = button(this, QStringLiteral("Save Current Clipboard"),
                                  QStringLiteral("settings-save-current-clipboard"));
    layout->addWidget(saveNow, 0, Qt::AlignLeading);
    connect(saveNow, &QPushButton::clicked, this, [&app] { app.clipboard.saveCurrentClipboard(); });

    m_paused = toggle(this, QStringLiteral("Pause automatic capture"), QStringLiteral("capture-paused"));
    layout->addWidget(m_paused);
    connect(m_paused, &QCheckBox::toggled, this, [this](bool on) { m_session.edit([&](Preferences &p) { p.paused = on; }); });

    m_sound = toggle(this, QStringLiteral("Play a sound when a clip is saved"), QStringLiteral("capture-sound"));
    layout->addWidget(m_sound);
    connect(m_sound, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.captureSound = on; }); });

    m_notifications = toggle(this, QStringLiteral("Show a notification when a clip is saved"),
                             QStringLiteral("capture-notifications"));
    layout->addWidget(m_notifications);
    // This switch goes through the clipboard service, not through a preference edit as the sound
    // switch does, although refresh() reads its state from the preferences too.
    connect(m_notifications, &QCheckBox::toggled, this, [&app](bool on) { app.clipboard.setCaptureNotifications(on); });

    m_login = toggle(this, QStringLiteral("Launch at login"), QStringLiteral("launch-at-login"));
    layout->addWidget(m_login);
    // The login state is not a field of the preferences: it is set through the session here, read
    // back with loginEnabled(), and announced by loginEnabledChanged.
    connect(m_login, &QCheckBox::toggled, this, [this](bool on) { m_session.setLoginEnabled(on); });

    m_menuBarOnly = toggle(this, QStringLiteral("Show only in the tray"), QStringLiteral("menu-bar-only"));
    layout->addWidget(m_menuBarOnly);
    connect(m_menuBarOnly, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.menuBarOnly = on; }); });

    m_screenshots = toggle(this, QStringLiteral("Save new screenshot files"), QStringLiteral("watch-screenshots"));
    m_folder = button(this, QString(), QStringLiteral("screenshot-folder"));
    auto *screenshotRow = new QWidget(this);
    auto *screenshotLayout = new QHBoxLayout(screenshotRow);
    screenshotLayout->setContentsMargins(0, 0, 0, 0);
    m_screenshots->setParent(screenshotRow);
    m_folder->setParent(screenshotRow);
    screenshotLayout->addWidget(m_screenshots);
    screenshotLayout->addStretch(1);
    screenshotLayout->addWidget(m_folder);
    layout->addWidget(screenshotRow);
    connect(m_screenshots, &QCheckBox::toggled, this, [this](bool on) { m_session.setWatchScreenshots(on); });
    // The folder chooser is an optional hook of the application. With none set, a click does
    // nothing.
    connect(m_folder, &QPushButton::clicked, this, [&app] {
        if (app.chooseScreenshotFolder)
            app.chooseScreenshotFolder();
    });
    layout->addWidget(note(this, QStringLiteral("Only new screenshots from your chosen folder are added."), 10));

    m_limitEnabled = toggle(this, QStringLiteral("Limit the number of clips"), QStringLiteral("limit-enabled"));
    layout->addWidget(m_limitEnabled);
    connect(m_limitEnabled, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.limitEnabled = on; }); });
    m_limit = numberField(this, QStringLiteral("history-limit"), QStringLiteral("Clips"));
    auto *clipsWord = note(this, QStringLiteral("clips"), 13);
    m_limitRow = row(this, QStringLiteral("History limit"), {m_limit, clipsWord});
    layout->addWidget(m_limitRow);
    // Waits for Return or loss of focus because the value is stored at once: following each
    // keystroke of 500 would store limits of 5 and 50 on the way.
    connect(m_limit, &QLineEdit::editingFinished, this, [this] {
        if (const std::optional<qint64> value = parsedNumber(m_limit))
            m_session.edit([&](Preferences &p) { p.limit = *value; });
        // After loss of focus this rewrites the field from the stored limit in locale format.
        // After Return the field still has focus, so refresh() leaves the typed text standing.
        refresh();
    });

    // These labels match SettingsSession::retentionPresets() by position alone. Adding, removing
    // or moving an entry in one list without the other would make a label choose a different
    // retention.
    QStringList retentionLabels = {QStringLiteral("Never"),   QStringLiteral("7 days"),  QStringLiteral("15 days"),
                                   QStringLiteral("30 days"), QStringLiteral("90 days"), QStringLiteral("1 year"),
                                   QStringLiteral("Custom…")};
    m_retention = picker(this, QStringLiteral("retention-picker"), retentionLabels);
    m_retention->setFixedWidth(130);
    layout->addWidget(row(this, QStringLiteral("Delete unused clips after"), {m_retention}));
    connect(m_retention, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when its selection is cleared, and that is no valid position in
        // the preset list.
        if (index >= 0)
            m_session.chooseRetention(SettingsSession::retentionPresets().at(index));
    });
    m_customDays = numberField(this, QStringLiteral("retention-custom-days"), QStringLiteral("Days"));
    m_customRow = row(this, QStringLiteral("Custom retention"), {m_customDays, note(this, QStringLiteral("days · 1–3,650"), 13)});
    layout->addWidget(m_customRow);
    // textEdited fires for typing but not for setText(), so numbers written by the program do not
    // come back as input. Typing only hands the number to the session; Return is what calls
    // applyCustomRetention().
    connect(m_customDays, &QLineEdit::textEdited, this, [this] {
        // The clamp happens in 64 bits, before the conversion to int: 5,000,000 becomes 1,000,000.
        // It does not enforce the 1–3,650 shown beside the field, so 0 or -5 reaches the session
        // unchanged.
        if (const std::optional<qint64> value = parsedNumber(m_customDays))
            m_session.setCustomRetentionDays(int(std::clamp<qint64>(*value, -1'000'000, 1'000'000)));
    });
    // The session already holds the typed number at this point, since textEdited came before. The
    // text is then set directly because refresh() skips this field while it has focus, as it does
    // right after Return.
    connect(m_customDays, &QLineEdit::returnPressed, this, [this] {
        m_session.applyCustomRetention();
        m_customDays->setText(QLocale().toString(m_session.customRetentionDays()));
    });
    layout->addWidget(note(this, QStringLiteral("Favorites, pins, collections and reusable snippets are kept. "
                                                "Automatic deletion is off by default.")));

    layout->addWidget(divider(this));
    QPushButton *shelf = button(this, QStringLiteral("Show shelf"), QStringLiteral("settings-show-shelf"));
    QPushButton *quick = button(this, QStringLiteral("Quick Paste"), QStringLiteral("settings-quick-paste"));
    auto *panels = new QHBoxLayout;
    panels->addWidget(shelf);
    panels->addWidget(quick);
    panels->addStretch(1);
    layout->addLayout(panels);
    // Both panel buttons use the same optional hook and differ only in its argument: true for the
    // shelf, false for Quick Paste.
    connect(shelf, &QPushButton::clicked, this, [&app] {
        if (app.togglePanel)
            app.togglePanel(true);
    });
    connect(quick, &QPushButton::clicked, this, [&app] {
        if (app.togglePanel)
            app.togglePanel(false);
    });

    m_export = button(this, QStringLiteral("Export library…"), QStringLiteral("settings-library-export"));
    m_import = button(this, QStringLiteral("Import library…"), QStringLiteral("settings-library-import"));
    auto *backups = new QHBoxLayout;
    backups->addWidget(m_export);
    backups->addWidget(m_import);
    backups->addStretch(1);
    layout->addLayout(backups);
    connect(m_export, &QPushButton::clicked, this, [&app] { app.transfer.exportLibrary(); });
    connect(m_import, &QPushButton::clicked, this, [&app] { app.transfer.importLibrary(); });

    QPushButton *welcome = button(this, QStringLiteral("Replay welcome"), QStringLiteral("settings-replay-welcome"));
    layout->addWidget(welcome, 0, Qt::AlignLeading);
    // One signal is chained to another here and for restoreRequested below: the tab does neither
    // job itself, and whoever holds it must connect to them.
    connect(welcome, &QPushButton::clicked, this, &GeneralTab::replayWelcome);
    QPushButton *restore = button(this, QStringLiteral("Restore default preferences…"), QStringLiteral("restore-preferences"));
    layout->addWidget(restore, 0, Qt::AlignLeading);
    connect(restore, &QPushButton::clicked, this, &GeneralTab::restoreRequested);

    // Snapshots also change for reasons that do not concern these controls, so only a preference
    // change or a full reset causes a rewrite.
    connect(&store, &ClipStore::snapshotChanged, this, [this](const LibrarySnapshot &, const LibraryChange &change) {
        if (change.preferences || change.reset)
            refresh();
    });
    connect(&store, &ClipStore::needsRecoveryChanged, this, &GeneralTab::refresh);
    // Retention and login state get connections of their own because the store's handler above
    // reacts to preference changes and resets only.
    connect(&session, &SettingsSession::retentionChanged, this, &GeneralTab::refresh);
    connect(&session, &SettingsSession::loginEnabledChanged, this, &GeneralTab::refresh);
    // The first fill comes last because refresh() uses nearly all the member widgets without null
    // checks.
    refresh();
}

// Copies the current state into the widgets and never the other way. Values go in through
// quietly(), since an ordinary setChecked() or setCurrentIndex() would emit the signal that the
// constructor connected to an edit.
void GeneralTab::refresh()
{
    const Preferences &p = m_session.preferences();
    const bool recovering = m_session.app().store.needsRecovery();
    m_recovery->setVisible(recovering);
    quietly(m_capture, [&](QCheckBox *w) { w->setChecked(p.captureApproved); });
    quietly(m_mode, [&](QComboBox *w) { w->setCurrentIndex(p.captureMode == CaptureMode::manual ? 1 : 0); });
    m_modeNote->setText(p.captureMode == CaptureMode::manual ? kManualNote : kAutomaticNote);
    quietly(m_paused, [&](QCheckBox *w) { w->setChecked(p.paused); });
    quietly(m_sound, [&](QCheckBox *w) { w->setChecked(p.captureSound); });
    quietly(m_notifications, [&](QCheckBox *w) { w->setChecked(p.captureNotifications); });
    quietly(m_login, [&](QCheckBox *w) { w->setChecked(m_session.loginEnabled()); });
    quietly(m_menuBarOnly, [&](QCheckBox *w) { w->setChecked(p.menuBarOnly); });
    // The watch setting is optional; one that was never set shows as off.
    quietly(m_screenshots, [&](QCheckBox *w) { w->setChecked(p.watchScreenshots.value_or(false)); });
    // A missing name and an empty one are treated alike, so the button never ends up without a
    // caption.
    m_folder->setText(p.screenshotFolderName && !p.screenshotFolderName->isEmpty() ? *p.screenshotFolderName
                                                                                   : QStringLiteral("Choose folder…"));
    quietly(m_limitEnabled, [&](QCheckBox *w) { w->setChecked(p.limitEnabled); });
    // The whole row is greyed out, label included, but the number stays visible while the limit is
    // off.
    m_limitRow->setEnabled(p.limitEnabled);
    // A store change may arrive while the user is typing; overwriting the text then would destroy
    // the unfinished number.
    if (!m_limit->hasFocus())
        quietly(m_limit, [&](QLineEdit *w) { w->setText(QLocale().toString(p.limit)); });
    const int choice = m_session.retentionChoice();
    // indexOf() gives -1 for a value outside the presets, and setCurrentIndex(-1) clears the
    // selection.
    const qsizetype index = SettingsSession::retentionPresets().indexOf(choice);
    // A stored value that is no preset and no custom choice shows no entry.
    quietly(m_retention, [&](QComboBox *w) { w->setCurrentIndex(int(index)); });
    m_customRow->setVisible(m_session.customRetention());
    const QString days = QLocale().toString(m_session.customRetentionDays());
    // Besides the focus rule, text that already matches is left alone, so a refresh caused by some
    // other preference does not touch the field.
    if (m_customDays->text() != days && !m_customDays->hasFocus())
        quietly(m_customDays, [&](QLineEdit *w) { w->setText(days); });
    // Export and import are blocked for as long as the store asks for recovery, the same condition
    // that shows the recovery block at the top.
    m_export->setEnabled(!recovering);
    m_import->setEnabled(!recovering);
}

} // namespace ondrel
