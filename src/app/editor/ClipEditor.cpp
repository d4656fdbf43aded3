/*
 * Runs the sheet that edits one clip. The form's handlers write into the sheet's own copy, m_clip,
 * and commit sends a checked copy of that through SheetRouter, so leaving without saving changes
 * nothing in the library. Handlers change the copy or a flag such as m_saving or m_sharing and
 * then call an update method that derives the widgets' state again. Saves and shares are
 * coroutines that can outlive the sheet, so they hold it by QPointer. done() stops a writing run
 * and gives back the hot keys held for shortcut recording.
 */
#include "ClipEditor.h"

#include "ClipEditorRules.h"
#include "ClipShortcutValidation.h"
#include "EditorConnections.h"
#include "connections/Integrations.h"
#include "hotkeys/ShortcutRecorder.h"
#include "hotkeys/ShortcutService.h"
#include "hotkeys/ShortcutText.h"
#include "reminders/ReminderService.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/SheetRouter.h"
#include "ui/PaletteChange.h"
#include "ui/Theme.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/Uuid.h"
#include "writing/WritingEditorPreview.h"
#include "writing/WritingToolsMenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ondrel {

namespace {

constexpr int kPadding = 28;
constexpr int kSpacing = 18;
constexpr int kScrollHeight = 580;
constexpr int kTextHeight = 210;

QDateTime toDateTime(Date date)
{
    // The result is in local time, so the date field shows the user's wall clock. Reading it back
    // with toMSecsSinceEpoch gives the instant, whatever the time zone.
    return QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch());
}

// Lets a date-time field take typed digits as date fields do: a click selects the section under
// the pointer, Left and Right select the section before or after it, Home and End the first and
// the last, so that what is typed replaces the selected section (and moves on once it is full).
// Left alone, a click or an arrow only places the cursor, and a digit typed there makes no date.
class SectionTyping final : public QObject {
public:
    // The field becomes the filter's parent and deletes it, so the caller can create one and drop
    // the pointer.
    explicit SectionTyping(QDateTimeEdit *field) : QObject(field), m_field(field)
    {
        // Both objects are watched because they get different events: keys go to the field, which
        // is the focus proxy of its line edit, while clicks land on the line edit.
        field->installEventFilter(this);
        if (QLineEdit *line = field->findChild<QLineEdit *>())
            line->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_field && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Keys with Shift, Ctrl, Alt or Meta keep their usual meaning. The keypad flag is
            // masked out because arrows on the number pad carry it.
            if (key->modifiers() & ~Qt::KeypadModifier)
                return false;
            // Indexes run from 0 to last and are clamped there. With yyyy-MM-dd HH:mm there are
            // five sections, so last is 4: Right on the month (1) selects the day (2), and Left on
            // the year (0) stays on the year.
            const int last = m_field->sectionCount() - 1;
            int index = m_field->currentSectionIndex();
            switch (key->key()) {
            case Qt::Key_Left: index = std::max(0, index - 1); break;
            case Qt::Key_Right: index = std::min(last, index + 1); break;
            case Qt::Key_Home: index = 0; break;
            case Qt::Key_End: index = last; break;
            default: return false;
            }
            m_field->setSelectedSection(m_field->sectionAt(index));
            // Returning true keeps the key from the field, whose own handling would move the
            // cursor after the section has been selected.
            return true;
        }
        // A watched object other than the field is its line edit. The queued call has the field as
        // its context, so Qt drops it if the field is deleted before it runs. The release itself
        // is passed on.
        if (watched != m_field && event->type() == QEvent::MouseButtonRelease) {
            // Once the field has placed the cursor where the click was.
            QMetaObject::invokeMethod(
                m_field, [field = m_field] { field->setSelectedSection(field->currentSection()); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QDateTimeEdit *m_field;
};

QLabel *smallLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Messages can hold error descriptions and link text; as plain text, none of it is read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::pixelFont(label->font(), 11));
    return label;
}

QPushButton *smallButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(ui::pixelFont(button->font(), 11));
    // Push buttons in a dialog are auto-default unless told otherwise. Without this, Return on a
    // focused small button would press that button instead of Save.
    button->setAutoDefault(false);
    return button;
}

// The share of a clip; it runs on after the sheet is gone and then only opens its link.
QCoro::Task<void> shareClip(QPointer<ClipEditor> sheet, QCoro::Task<QUrl> sharing, ClipEditor::LinkOpener open,
                            std::function<void(const QString &)> report)
{
    // Stays empty when the share is cancelled, and the report then clears the sheet's message
    // line.
    QString message;
    try {
        const QUrl link = co_await std::move(sharing);
        if (Integrations::isOpenableDropboxLink(link)) {
            if (open)
                open(link);
            message = ClipEditor::kShared;
        } else {
            // Network data that is no Dropbox web link is not handed to the browser.
            message = ClipEditor::kShared + QStringLiteral(": ") + link.toDisplayString();
        }
    } catch (const Cancelled &) {
    } catch (const Error &error) {
        message = error.description();
    } catch (const std::exception &) {
        message = QStringLiteral("Couldn’t share this clip.");
    }
    // The report passed by share() uses the sheet without a test of its own, so this test has to
    // stand directly before the call, with no co_await between them.
    if (sheet)
        report(message);
}

// The save of the sheet's copy; the reminder is set once the library folder holds the clip.
QCoro::Task<void> saveClip(QPointer<ClipEditor> sheet, SheetRouter &sheets, ReminderService &reminders, Clip edited,
                           bool schedule, std::function<void(const EditOutcome &)> report)
{
    // The router and the reminder service are held by reference across this suspension, so both
    // have to outlive the save. The clip is a copy and does not depend on the sheet.
    const EditOutcome outcome = co_await sheets.save(edited);
    // An unchanged outcome counts as saved: the library already holds this clip, so a reminder can
    // be set for it.
    const bool saved = outcome.status == EditOutcome::Status::done || outcome.status == EditOutcome::Status::unchanged;
    if (saved && schedule)
        reminders.schedule(edited, edited.reminder, edited.remindOnReturn);
    // Only the report depends on the sheet. The reminder above is set even when the sheet was
    // closed during the save.
    if (sheet)
        report(outcome);
}

} // namespace

// m_opened is copied from m_clip because the argument has been moved from by then. Members are
// initialised in the order of their declaration, so m_clip has to be declared before m_opened.
// m_opened keeps the clip as it was on opening, which commit needs to decide about the reminder.
ClipEditor::ClipEditor(const AppDeps &app, EditorConnections &connections, Clip clip, QWidget *parent)
    : QDialog(parent),
      m_app(app),
      m_connections(connections),
      m_clip(std::move(clip)),
      m_opened(m_clip),
      m_reminderDate(Clock::now().addingSeconds(ClipEditorRules::kReminderLeadSeconds)),
      m_openLink([](const QUrl &link) { QDesktopServices::openUrl(link); })
{
    setObjectName(QStringLiteral("clip-editor"));
    setWindowModality(Qt::WindowModal);
    ui::Appearance::apply(this, m_app.store.snapshot().preferences.appearance);
    setFixedWidth(kWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    // Ties the sheet to its layout's size hint: when fitForm changes the height of the scroll
    // area, the whole sheet follows, and the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QHBoxLayout;
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("editor-header"));
    m_header->setTextFormat(Qt::PlainText);
    m_header->setFont(ui::pixelFont(font(), 24, QFont::DemiBold));
    header->addWidget(m_header);
    header->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("editor-cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("editor-save"));
    ui::makeProminent(m_save);
    // Return in a one-line field such as the title presses this button; in the text box it types a
    // line break.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ClipEditor::commit);
    header->addWidget(m_save);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("editor-form"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width left between the left and right padding: kWidth less 56.
    m_scroll->setFixedWidth(kWidth - 2 * kPadding);
    // The scroll area takes ownership of the form. The update methods called at the end of the
    // constructor use widgets that buildForm creates, so it has to run before them.
    m_scroll->setWidget(buildForm());
    // Comes after setWidget, which turns the form's background filling on. With both switched off,
    // the sheet's own colour shows behind the form.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->widget()->setAutoFillBackground(false);
    column->addWidget(m_scroll);
    // As tall as the form, up to 580: beyond that it scrolls. The form grows and shrinks with
    // the message line and the recorder.
    m_scroll->widget()->installEventFilter(this);
    fitForm();

    // A library change while the sheet is open refreshes the header and the collection list but
    // leaves m_clip alone, so edits in progress are kept. The header depends on whether the store
    // holds this clip, hence the test of its id.
    connect(&m_app.store, &ClipStore::snapshotChanged, this, [this](const LibrarySnapshot &, const LibraryChange &change) {
        if (change.reset || change.inserted.contains(m_clip.id) || change.removed.contains(m_clip.id))
            updateHeader();
        if (change.reset || change.collections)
            fillCollections();
    });
    // Connected before refreshAI is called below, so a change reported by that call already
    // reaches the sheet.
    connect(&m_connections, &EditorConnections::changed, this, &ClipEditor::updateConnections);
    // A writing run blocks saving as well as sharing, so both sets of controls are worked out
    // again when one starts or ends.
    connect(&m_writingController, &WritingPreviewController::busyChanged, this, [this] {
        updateConnections();
        updateSave();
    });
    // The Dropbox setup button is enabled only while there is a settings window to show, so it has
    // to follow the router's windows.
    connect(&m_app.sheets, &SheetRouter::windowsChanged, this, &ClipEditor::updateConnections);

    updateHeader();
    updateShortcut();
    updateConnections();
    updateSave();
    applyColors();
    // The writing tools' availability is read again for every sheet.
    m_connections.refreshAI();
    m_title->setFocus();
}

ClipEditor *ClipEditor::create(const AppDeps &app, const Clip &clip, QWidget *parent)
{
    // The hub's view lives as long as the sheet (a share it started runs on the hub itself).
    auto connections = std::make_unique<HubConnections>(app.integrations);
    // The editor takes the hub's view by reference, so the view is made first and gets its parent
    // afterwards. Until then the unique_ptr owns it and frees it if the constructor throws. As a
    // child it is deleted by the base class destructor, so it is still there while the editor's
    // own destructor runs.
    auto *editor = new ClipEditor(app, *connections, clip, parent);
    connections.release()->setParent(editor);
    return editor;
}

ClipEditor::~ClipEditor()
{
    // Covers a sheet that is deleted without passing through done(). The flag pairs each begin
    // with one end: once setRecordingShortcut(false) has run it is false, and the hold is not
    // released twice.
    m_writingController.cancel();
    if (m_recordingDepthRaised)
        m_app.shortcuts.endShortcutRecording();
}

QWidget *ClipEditor::buildForm()
{
    auto *form = new QWidget;
    auto *rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 4, 0);
    rows->setSpacing(kSpacing);

    // 1. Title.
    m_title = new QLineEdit(m_clip.title, form);
    m_title->setObjectName(QStringLiteral("clip-title"));
    m_title->setAccessibleName(QStringLiteral("Title"));
    m_title->setPlaceholderText(QStringLiteral("Title"));
    m_title->setFrame(false);
    m_title->setFont(ui::pixelFont(font(), 17, QFont::Medium));
    // textEdited reports the user's typing only, so text set by code would not come back through
    // this handler.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_clip.title = text; });
    rows->addWidget(m_title);

    // 2. The writing block: the generated text, its apply and revert, the run's message.
    m_writingPreview = new WritingEditorPreview(
        m_writingController, [this]() -> CurrentSource { return writingSource(); },
        [this](const QString &text) { m_text->setPlainText(text); }, form);
    // Text from the preview goes in through setPlainText, which fires textChanged. It therefore
    // takes the same path as typing: the copy is updated, the result reconciled and the buttons
    // worked out again.
    rows->addWidget(m_writingPreview);

    // 3. The text, on its rounded ground.
    m_textFrame = new ui::CanvasPanel(10, form);
    m_textFrame->setFixedHeight(kTextHeight);
    auto *frameLayout = new QVBoxLayout(m_textFrame);
    frameLayout->setContentsMargins(10, 10, 10, 10);
    m_text = new QPlainTextEdit(m_textFrame);
    m_text->setObjectName(QStringLiteral("clip-text"));
    m_text->setAccessibleName(QStringLiteral("Text"));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->viewport()->setAutoFillBackground(false);
    // Filled before textChanged is connected. The handler calls updateSave and updateConnections,
    // which use widgets that are built further down.
    m_text->setPlainText(m_clip.text);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        // The copy is updated first because canSave and updateConnections read it, and not the
        // text box.
        m_clip.text = m_text->toPlainText();
        // A generated result that no longer fits the text is dropped or marked.
        m_writingController.reconcile(writingSource());
        updateSave();
        updateConnections();
    });
    frameLayout->addWidget(m_text);
    rows->addWidget(m_textFrame);

    // 4. Kind, collection, favourite, pin.
    auto *kinds = new QHBoxLayout;
    kinds->setSpacing(12);
    auto *typeLabel = new QLabel(QStringLiteral("Type"), form);
    kinds->addWidget(typeLabel);
    m_kind = new QComboBox(form);
    m_kind->setObjectName(QStringLiteral("clip-kind"));
    m_kind->setAccessibleName(QStringLiteral("Type"));
    // Label, gap and box together take 180 pixels: beside a label 30 wide, the box gets 180 - 30 -
    // 12 = 138.
    m_kind->setFixedWidth(180 - typeLabel->sizeHint().width() - kinds->spacing());
    for (ClipKind kind : clipkind::allCases)
        m_kind->addItem(clipkind::label(kind), int(kind));
    // Looked up by the kind stored with each item, so the order of the list does not matter.
    m_kind->setCurrentIndex(m_kind->findData(int(m_clip.kind)));
    connect(m_kind, &QComboBox::activated, this, [this](int index) { setKind(ClipKind(m_kind->itemData(index).toInt())); });
    kinds->addWidget(m_kind);
    kinds->addWidget(new QLabel(QStringLiteral("Collection"), form));
    m_collection = new QComboBox(form);
    m_collection->setObjectName(QStringLiteral("clip-collection"));
    m_collection->setAccessibleName(QStringLiteral("Collection"));
    m_collection->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated is sent for the user's choice and not for changes made in code, so fillCollections
    // can empty and refill the box without altering the clip's collection.
    connect(m_collection, &QComboBox::activated, this, [this](int index) {
        // The None entry carries an empty id, which becomes no collection.
        const QString id = m_collection->itemData(index).toString();
        const std::optional<QUuid> chosen = id.isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(id));
        // Choosing the current collection again must not move the clip, so its board column is
        // kept.
        if (chosen == m_clip.collectionID)
            return;
        m_clip.collectionID = chosen;
        // The clip lands in the first board column of its new collection.
        m_clip.column = QStringLiteral("Saved");
        // "Saved" remains for None, for a collection without columns and for one that has left the
        // library. With the columns "Ideas" and "Done", the clip goes to "Ideas".
        for (const ClipCollection &collection : m_app.store.snapshot().collections)
            if (chosen && collection.id == *chosen && !collection.columns.isEmpty())
                m_clip.column = collection.columns.first();
    });
    fillCollections();
    kinds->addWidget(m_collection, 1);
    m_favorite = new QCheckBox(QStringLiteral("Favorite"), form);
    m_favorite->setObjectName(QStringLiteral("clip-favorite"));
    m_favorite->setChecked(m_clip.favorite);
    connect(m_favorite, &QCheckBox::toggled, this, [this](bool on) { m_clip.favorite = on; });
    kinds->addWidget(m_favorite);
    m_pin = new QCheckBox(QStringLiteral("Pin"), form);
    m_pin->setObjectName(QStringLiteral("clip-pin"));
    m_pin->setChecked(m_clip.pinned);
    connect(m_pin, &QCheckBox::toggled, this, [this](bool on) { m_clip.pinned = on; });
    kinds->addWidget(m_pin);
    rows->addLayout(kinds);

    // 5. The clip's own paste shortcut.
    m_shortcutRow = new QWidget(form);
    auto *shortcut = new QHBoxLayout(m_shortcutRow);
    shortcut->setContentsMargins(0, 0, 0, 0);
    shortcut->setSpacing(8);
    m_shortcutLabel = new QLabel(QStringLiteral("Paste shortcut"), m_shortcutRow);
    m_shortcutLabel->setFont(ui::pixelFont(font(), 12));
    shortcut->addWidget(m_shortcutLabel);
    m_shortcutButton = smallButton(QString(), QStringLiteral("clip-shortcut"), m_shortcutRow);
    // Replaces the font set by smallButton. The size is set again on the next line because the
    // system's fixed font brings its own.
    m_shortcutButton->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_shortcutButton->setFont(ui::pixelFont(m_shortcutButton->font(), 11));
    connect(m_shortcutButton, &QPushButton::clicked, this, [this] { setRecordingShortcut(true); });
    shortcut->addWidget(m_shortcutButton);
    m_removeShortcut = smallButton(QStringLiteral("Remove"), QStringLiteral("clip-shortcut-remove"), m_shortcutRow);
    connect(m_removeShortcut, &QPushButton::clicked, this, [this] {
        // Only the sheet's copy loses the shortcut; until Save, the library keeps the old one.
        m_clip.customShortcut.reset();
        updateShortcut();
    });
    shortcut->addWidget(m_removeShortcut);
    m_recorderCancel = smallButton(QStringLiteral("Cancel"), QStringLiteral("shortcut-cancel"), m_shortcutRow);
    connect(m_recorderCancel, &QPushButton::clicked, this, [this] { setRecordingShortcut(false); });
    shortcut->addWidget(m_recorderCancel);
    shortcut->addStretch(1);
    rows->addWidget(m_shortcutRow);

    // 6. Inline trigger and the reminder on return.
    auto *trigger = new QHBoxLayout;
    m_trigger = new QLineEdit(m_clip.trigger, form);
    m_trigger->setObjectName(QStringLiteral("inline-trigger"));
    m_trigger->setAccessibleName(QStringLiteral("Inline shortcut"));
    m_trigger->setPlaceholderText(QStringLiteral("Inline shortcut, e.g. ;hello"));
    connect(m_trigger, &QLineEdit::textEdited, this, [this](const QString &text) { m_clip.trigger = text; });
    trigger->addWidget(m_trigger, 1);
    m_onReturn = new QCheckBox(QStringLiteral("On app return"), form);
    m_onReturn->setObjectName(QStringLiteral("remind-on-return"));
    m_onReturn->setChecked(m_clip.remindOnReturn);
    connect(m_onReturn, &QCheckBox::toggled, this, [this](bool on) { m_clip.remindOnReturn = on; });
    trigger->addWidget(m_onReturn);
    rows->addLayout(trigger);
    updateReturnReminder();

    // 7. The dated reminder and the writing tools.
    auto *reminder = new QHBoxLayout;
    m_remind = new QCheckBox(QStringLiteral("Remind me"), form);
    m_remind->setObjectName(QStringLiteral("remind-me"));
    reminder->addWidget(m_remind);
    // A clip without a reminder keeps the date set in the constructor, kReminderLeadSeconds from
    // the opening, so ticking the box offers a date ahead.
    if (m_clip.reminder)
        m_reminderDate = *m_clip.reminder;
    m_date = new QDateTimeEdit(form);
    m_date->setObjectName(QStringLiteral("reminder-date"));
    m_date->setAccessibleName(QStringLiteral("Reminder date"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    // From the moment the row is built onward.
    m_date->setMinimumDateTime(toDateTime(Clock::now()));
    // Set before dateTimeChanged is connected, so filling the field does not write to
    // m_reminderDate.
    m_date->setDateTime(toDateTime(m_reminderDate));
    new SectionTyping(m_date);
    connect(m_date, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime &when) { m_reminderDate = Date::fromMSecsSinceEpoch(when.toMSecsSinceEpoch()); });
    reminder->addWidget(m_date);
    m_remind->setChecked(m_clip.reminder.has_value());
    // The tick is set before toggled is connected, so the first visibility has to be set by hand.
    // Unticking hides the field but keeps m_reminderDate, and ticking again brings the same date
    // back.
    m_date->setVisible(m_remind->isChecked());
    connect(m_remind, &QCheckBox::toggled, m_date, &QWidget::setVisible);
    reminder->addStretch(1);
    m_writingTools = new WritingToolsMenu(form);
    connect(m_writingTools, &WritingToolsMenu::chosen, this, &ClipEditor::writing);
    reminder->addWidget(m_writingTools);
    rows->addLayout(reminder);

    // 8, 9. The writing tools' availability and the sheet's message.
    m_availability = smallLabel(QString(), form);
    m_availability->setObjectName(QStringLiteral("writing-availability"));
    m_availability->setWordWrap(true);
    rows->addWidget(m_availability);
    m_message = smallLabel(QString(), form);
    m_message->setObjectName(QStringLiteral("editor-message"));
    m_message->setWordWrap(true);
    // A message can contain a share link that was not opened; this lets the user select and copy
    // it.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->hide();
    rows->addWidget(m_message);

    // 10. Progress, and the Dropbox control.
    auto *bottom = new QHBoxLayout;
    m_progress = new QProgressBar(form);
    m_progress->setObjectName(QStringLiteral("editor-progress"));
    // An empty range makes Qt show a busy indicator instead of a percentage, as neither a writing
    // run nor a share reports its progress here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    m_progress->hide();
    bottom->addWidget(m_progress);
    m_cancelWriting = smallButton(QStringLiteral("Cancel writing"), QStringLiteral("writing-cancel"), form);
    connect(m_cancelWriting, &QPushButton::clicked, this, &ClipEditor::cancelWriting);
    m_cancelWriting->hide();
    bottom->addWidget(m_cancelWriting);
    bottom->addStretch(1);
    m_dropbox = smallButton(QString(), QStringLiteral("dropbox-share"), form);
    // The button has two jobs. The choice is made at the click with the same test that
    // updateConnections uses for its label.
    connect(m_dropbox, &QPushButton::clicked, this, [this] {
        if (m_connections.canShareDropbox())
            askToShare();
        else
            m_app.sheets.showSettings(QStringLiteral("Connections"));
    });
    bottom->addWidget(m_dropbox);
    rows->addLayout(bottom);

    // The kind itself does not change here; the call gives the text box the font that goes with
    // it, so the box has to exist by now.
    setKind(m_clip.kind);
    return form;
}

QString ClipEditor::headerTitle() const
{
    // Asks the store each time instead of remembering how the sheet was opened: if the clip is
    // removed meanwhile, the title changes to the one for a new note. commit decides in the same
    // way whether the clip is new.
    return m_app.store.clip(m_clip.id) ? kEditTitle : kNoteTitle;
}

void ClipEditor::updateHeader()
{
    const QString title = headerTitle();
    m_header->setText(title);
    setWindowTitle(title);
}

bool ClipEditor::useReminder() const
{
    // The tick is held by the checkbox alone; m_clip.reminder is not touched while editing. commit
    // passes the tick and the date to ClipEditorRules::prepare.
    return m_remind->isChecked();
}

bool ClipEditor::canSave() const
{
    // m_saving keeps a second save from starting while one is under way. A share does not block
    // saving.
    return !m_saving && !m_writingController.busy() && ClipEditorRules::hasContent(m_clip);
}

void ClipEditor::updateSave()
{
    m_save->setEnabled(canSave());
}

void ClipEditor::setMessage(const QString &message)
{
    // An equal text returns early, so messageChanged is sent for real changes only. Showing or
    // hiding the line changes the form's height, which fitForm then follows.
    if (message == m_messageText)
        return;
    m_messageText = message;
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    emit messageChanged();
}

void ClipEditor::setKind(ClipKind kind)
{
    m_clip.kind = kind;
    // Code gets the system's fixed font and other kinds the sheet's own, both at 14 pixels.
    QFont font = kind == ClipKind::code ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : this->font();
    m_text->setFont(ui::pixelFont(font, 14));
}

void ClipEditor::fillCollections()
{
    m_collection->clear();
    m_collection->addItem(QStringLiteral("None"), QString());
    for (const ClipCollection &collection : m_app.store.snapshot().collections)
        m_collection->addItem(collection.name, uuidText(collection.id));
    // findData gives -1 for a collection that is not in the library; raised to 0, it shows None.
    // m_clip.collectionID is not changed here.
    const int index = m_clip.collectionID ? m_collection->findData(uuidText(*m_clip.collectionID)) : 0;
    m_collection->setCurrentIndex(std::max(index, 0));
}

void ClipEditor::updateReturnReminder()
{
    // Disabling the box leaves its tick as it is. commit asks canRemindOnReturn again for the clip
    // being saved and hands the answer to the rules.
    const bool allowed = m_app.reminders.canRemindOnReturn(m_clip);
    m_onReturn->setEnabled(allowed);
    m_onReturn->setToolTip(allowed ? QStringLiteral("Remind me when I return to ") + m_clip.source
                                   : QStringLiteral("Available for clips copied from another installed app"));
}

void ClipEditor::updateShortcut()
{
    const bool recording = recordingShortcut();
    m_shortcutButton->setVisible(!recording);
    const QString label = m_clip.customShortcut ? ShortcutText::label(*m_clip.customShortcut)
                                                : QStringLiteral("Set shortcut\u2026");
    m_shortcutButton->setText(label);
    // The width follows the label so that a long combination is not cut off: text 60 pixels wide
    // gives at least 84.
    m_shortcutButton->setMinimumWidth(m_shortcutButton->fontMetrics().horizontalAdvance(label) + 24);
    m_removeShortcut->setVisible(!recording && m_clip.customShortcut.has_value());
    m_recorderCancel->setVisible(recording);
}

// Works out the controls for writing, sharing and progress from scratch, so a caller only has to
// change the state first and then call this. It has to run whenever m_sharing, the controller's
// busy state, the connections or the text change.
void ClipEditor::updateConnections()
{
    const bool available = m_connections.aiAvailable();
    const bool writingBusy = m_writingController.busy();
    const bool busy = m_sharing || writingBusy;
    // The first argument is true while a run or a share is going on and also for an empty text,
    // which leaves nothing to rewrite.
    m_writingTools->follow(busy || m_clip.text.isEmpty(), available, m_connections.aiState());
    m_availability->setText(m_connections.aiState());
    // The line explains why writing is not possible, so it goes away once the tools are available.
    m_availability->setVisible(!available);
    m_progress->setVisible(busy);
    m_cancelWriting->setVisible(writingBusy);
    if (m_connections.canShareDropbox()) {
        m_dropbox->setText(QStringLiteral("Share through Dropbox\u2026"));
        m_dropbox->setToolTip(QString());
        m_dropbox->setEnabled(!busy);
    } else {
        // Dropbox is set up in the settings: without that window there is nowhere to go.
        m_dropbox->setText(QStringLiteral("Dropbox setup\u2026"));
        m_dropbox->setToolTip(m_connections.dropboxUnavailableReason());
        m_dropbox->setEnabled(!busy && m_app.sheets.hasWindow(SheetRouter::Window::settings));
    }
}

void ClipEditor::applyColors()
{
    const ui::Scheme scheme = ui::Theme::schemeOf(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::Theme::sidebar(scheme));
    setPalette(palette);
    for (QLabel *label : {m_availability, m_message, m_shortcutLabel})
        ui::setTextColor(label, ui::Theme::secondary(scheme));
    // Read after the sheet's palette has been set, since child widgets inherit from it. The
    // transparent base lets the rounded panel show behind the text, and the sheet behind the
    // title.
    QPalette text = m_text->palette();
    text.setColor(QPalette::Base, Qt::transparent);
    m_text->setPalette(text);
    QPalette title = m_title->palette();
    title.setColor(QPalette::Base, Qt::transparent);
    m_title->setPalette(title);
}

void ClipEditor::fitForm()
{
    // A form that wants 420 pixels gets 420; one that wants 700 gets 580 and scrolls.
    m_scroll->setFixedHeight(std::min(kScrollHeight, m_scroll->widget()->sizeHint().height()));
}

bool ClipEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends the form a LayoutRequest when a widget in its layout is shown, hidden or wants
    // another size. The event is only observed here and still reaches the form through the base
    // class's answer.
    if (m_scroll && watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest)
        fitForm();
    return QDialog::eventFilter(watched, event);
}

void ClipEditor::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Change events can arrive while the constructor is still running. m_message is the last of
    // the widgets applyColors uses to be built, so once it is set the others exist too.
    if (m_message)
        ui::followPaletteChange(event, [this] { applyColors(); });
}

bool ClipEditor::recordingShortcut() const
{
    // The recorder's existence is the state itself, so there is no separate flag that could
    // disagree with it.
    return m_recorder != nullptr;
}

ShortcutRecorder *ClipEditor::recorder() const
{
    return m_recorder;
}

void ClipEditor::setRecordingShortcut(bool on)
{
    // A call that changes nothing returns here, so beginShortcutRecording is not called twice for
    // one recorder and the branch below never meets a null one.
    if (on == recordingShortcut())
        return;
    if (on) {
        // The recorder's callback captures the service and not the sheet, so it does not depend on
        // the sheet's members.
        ShortcutService *shortcuts = &m_app.shortcuts;
        m_recorder = new ShortcutRecorder([shortcuts](quint32 keycode) { return shortcuts->baseKeysym(keycode); },
                                          m_shortcutRow);
        m_recorder->setCaption(QStringLiteral("Press shortcut\u2026"));
        auto *row = static_cast<QHBoxLayout *>(m_shortcutRow->layout());
        // Goes in directly before the shortcut button. updateShortcut hides that button, so the
        // recorder appears in its place.
        row->insertWidget(row->indexOf(m_shortcutButton), m_recorder);
        connect(m_recorder, &ShortcutRecorder::recorded, this, &ClipEditor::record);
        connect(m_recorder, &ShortcutRecorder::cancelled, this, [this] { setRecordingShortcut(false); });
        // The hot keys are let go of while the recorder shows, so a combination that is one of
        // them reaches it.
        m_recordingDepthRaised = true;
        m_app.shortcuts.beginShortcutRecording();
    } else {
        // The recorder may be reporting right now: it goes once its event is over.
        ShortcutRecorder *recorder = m_recorder;
        // Cleared before the recorder is hidden: should hiding it or moving the focus lead back
        // here, that call finds no recording and returns.
        m_recorder = nullptr;
        // Read before hide(), which takes the focus away. Focus moves to the shortcut button only
        // if the recorder had it, so a user working in another field is not disturbed.
        const bool hadFocus = recorder->hasFocus();
        recorder->hide();
        recorder->deleteLater();
        if (hadFocus)
            m_shortcutButton->setFocus(Qt::OtherFocusReason);
        if (m_recordingDepthRaised) {
            m_recordingDepthRaised = false;
            m_app.shortcuts.endShortcutRecording();
        }
    }
    updateShortcut();
    // Shown after updateShortcut has hidden the button, so the two do not stand side by side.
    if (on)
        m_recorder->show();
}

void ClipEditor::record(quint32 keyCode, quint32 mask)
{
    const LibrarySnapshot &library = m_app.store.snapshot();
    // Tested against the library as it is now, with this clip's id passed along. A refused
    // combination shows its reason and leaves the recorder open for another try.
    if (const auto problem =
            ClipShortcutValidation::problem(keyCode, mask, m_clip.id, library.clips, library.preferences.shortcuts)) {
        setMessage(*problem);
        return;
    }
    // The shortcut carries the clip's own id as its identifier. It goes into the sheet's copy and
    // reaches the library only with a save.
    m_clip.customShortcut = Shortcut(uuidText(m_clip.id), keyCode, mask, true);
    // Removes the reason left by an earlier refused combination.
    setMessage(QString());
    setRecordingShortcut(false);
}

void ClipEditor::writing(const QString &mode)
{
    // The menu hands over the action's title; one that matches no action is ignored.
    const std::optional<WritingAction> action = writing::fromTitle(mode);
    if (!action)
        return;
    setMessage(QString());
    // The connections view can be deleted with the sheet while a run is still going on. The
    // generator then finds a null pointer and ends as cancelled instead of calling into a deleted
    // object.
    const QPointer<EditorConnections> connections(&m_connections);
    auto generate = [connections](QString text, QString title, CancellationToken token) -> QCoro::Task<QString> {
        if (!connections)
            throw Cancelled();
        co_return co_await connections->write(std::move(text), std::move(title), std::move(token));
    };
    const QPointer<ClipEditor> self(this);
    // The last argument lets the controller read the sheet's source again later; it gives nullopt
    // once the sheet is gone.
    m_writingController.start(writingSource(), *action, generate, [self]() -> CurrentSource {
        if (!self)
            return std::nullopt;
        return self->writingSource();
    });
}

void ClipEditor::cancelWriting()
{
    m_writingController.cancel();
    // Goes to the writing controller and not to the sheet's message line. done() and the
    // destructor also cancel a run, but leave no notice.
    m_writingController.setMessage(WritingPreviewController::kCancelled);
}

void ClipEditor::commit()
{
    // Guards the method itself and not just the button, so a call during a save or a writing run
    // does nothing.
    if (!canSave())
        return;
    // The rules work on a copy, so a refused save leaves m_clip as the user entered it.
    Clip edited = m_clip;
    const LibrarySnapshot &library = m_app.store.snapshot();
    const ClipEditorRules::ReminderFields reminder{useReminder(), m_reminderDate, m_app.reminders.canRemindOnReturn(edited)};
    if (const auto problem = ClipEditorRules::prepare(edited, reminder, library.clips, library.preferences.shortcuts)) {
        setMessage(*problem);
        return;
    }
    // Asked of the store before the save, which may add the clip. If the clip was removed while
    // the sheet was open it counts as new, and m_opened is left out of the reminder decision.
    const bool isNew = !m_app.store.clip(edited.id);
    const bool schedule = ClipEditorRules::schedules(edited, isNew ? std::nullopt : std::optional<Clip>(m_opened));
    // Set before the save starts, because a save that finishes without waiting reports before
    // saveClip returns; set afterwards, the flag would stay true and block Save.
    m_saving = true;
    updateSave();
    const QPointer<ClipEditor> self(this);
    saveClip(self, m_app.sheets, m_app.reminders, std::move(edited), schedule, [self](const EditOutcome &outcome) {
        if (!self)
            return;
        self->m_saving = false;
        if (outcome.status == EditOutcome::Status::done || outcome.status == EditOutcome::Status::unchanged) {
            emit self->saved();
            // A sheet closed during the save has already been through done(), so accept() must not
            // end it a second time.
            if (self->isVisible())
                self->accept();
            return;
        }
        // Nothing was written: everything stays as the user left it, with the reason.
        self->setMessage(outcome.error);
        // m_saving is false again by now, so Save is enabled for another try.
        self->updateSave();
    });
}

QMessageBox *ClipEditor::shareConfirmation() const
{
    return m_shareConfirm;
}

void ClipEditor::askToShare()
{
    // Allows one question and one share at a time, and asks again whether sharing is possible, as
    // the connection can have changed.
    if (m_sharing || m_shareConfirm || !m_connections.canShareDropbox())
        return;
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Share through Dropbox"), kShareQuestion,
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("share-confirmation"));
    box->setTextFormat(Qt::PlainText);
    QPushButton *upload = box->addButton(QStringLiteral("Upload and create link"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(upload);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Only the upload button starts the share; Cancel, Escape or closing the box leaves the clip
    // unshared.
    connect(box, &QMessageBox::buttonClicked, this, [this, upload](QAbstractButton *button) {
        if (button == upload)
            share();
    });
    m_shareConfirm = box;
    // open() returns at once and no nested event loop runs; the answer comes through
    // buttonClicked.
    box->open();
}

void ClipEditor::share()
{
    if (m_sharing)
        return;
    // Set before the share starts, for the same reason as m_saving in commit: a share that ends at
    // once would otherwise be reported first and leave the controls disabled.
    m_sharing = true;
    updateConnections();
    const QPointer<ClipEditor> self(this);
    // What is shared is the sheet's copy, including edits that have not been saved. The report
    // needs no null test, because shareClip calls it only while the sheet exists.
    shareClip(self, m_connections.share(m_clip), m_openLink, [self](const QString &message) {
        self->m_sharing = false;
        self->setMessage(message);
        self->updateConnections();
    });
}

// Cancel and Escape arrive here through reject() and a finished save through accept(), so what the
// sheet holds is let go of in one place. A save or a share already under way is not stopped.
void ClipEditor::done(int result)
{
    // Closing the sheet in any way stops a writing run; the text stays as it was.
    m_writingController.cancel();
    // Closed in any way: the recorder goes, and with it the hold on the hot keys.
    if (recordingShortcut())
        setRecordingShortcut(false);
    // Closing the question is not a click on the upload button, so no share starts from it.
    if (m_shareConfirm)
        m_shareConfirm->close();
    // Comes last because the base class hides the sheet and sends finished, and listeners should
    // find the run stopped and the hot keys given back.
    QDialog::done(result);
}

} // namespace ondrel
