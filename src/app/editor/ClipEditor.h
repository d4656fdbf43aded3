#pragma once

#include "model/Models.h"
#include "ui/AppDeps.h"
#include "util/Date.h"
#include "writing/WritingPreviewController.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace ondrel {

class EditorConnections;
class ShortcutRecorder;
class WritingEditorPreview;
class WritingToolsMenu;

// The sheet in which one clip is edited, or a quick note written: its title, text, kind,
// collection, favourite and pin flags, its own paste shortcut, its inline trigger and its
// reminders. Every control edits the sheet's own copy; nothing reaches the library before
// Save, which checks the copy (ClipEditorRules), saves it through the sheet router and closes
// the sheet once the library folder holds it. A save that cannot be written (the library needs
// recovery, the disk is full) leaves the sheet open with the reason in its message line and
// every edit in place, and sets no reminder.
//
// The header reads "Edit clip" while the library holds a clip with the copy's identifier, else
// "Quick note". While the shortcut recorder shows, the global hot keys are let go of (the
// shortcut service's recording depth), until it goes, in whatever way the sheet closes.
//
// The writing-tools menu and the Dropbox control follow the connections hub; a share link
// opens in the browser only when it is https on a Dropbox host, else it is shown as text.
// A share outlives the sheet; its outcome is shown only while the sheet exists.
//
// A window-modal dialog, opened with open(). Everything runs on the main thread.
class ClipEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 700;
    static inline const QString kEditTitle = QStringLiteral("Edit clip");
    static inline const QString kNoteTitle = QStringLiteral("Quick note");
    static inline const QString kShared = QStringLiteral("Shared through Dropbox");
    static inline const QString kShareQuestion = QStringLiteral("Upload this clip to Dropbox and create a share link?");

    using LinkOpener = std::function<void(const QUrl &)>;

    ClipEditor(const AppDeps &app, EditorConnections &connections, Clip clip, QWidget *parent = nullptr);
    ~ClipEditor() override;
    // The sheet on the application's connections hub.
    static ClipEditor *create(const AppDeps &app, const Clip &clip, QWidget *parent);

    // The edited copy, as the controls have it now.
    const Clip &clip() const { return m_clip; }
    // The header's text.
    QString headerTitle() const;
    QString message() const { return m_messageText; }
    // Whether Save can be pressed now.
    bool canSave() const;
    // A save is being written.
    bool saving() const { return m_saving; }
    bool useReminder() const;
    Date reminderDate() const { return m_reminderDate; }

    // Save: checks, saves, sets the reminder and closes (or shows why not).
    void commit();
    // A writing-tools run for a mode title ("Rewrite", "Summary", "Friendly", "Professional",
    // "Concise"); any other title does nothing.
    void writing(const QString &mode);
    // "Cancel writing": stops the run; the text stays as it was.
    void cancelWriting();
    WritingPreviewController &writingController() { return m_writingController; }
    // The edited clip's identifier and text: what a writing run is made from.
    WritingPreviewSource writingSource() const { return {m_clip.id, m_clip.text}; }

    // The shortcut recorder shows in place of the shortcut button.
    bool recordingShortcut() const;
    void setRecordingShortcut(bool on);
    ShortcutRecorder *recorder() const;
    // The recorder reported a combination: kept when every check passes, else the reason shows
    // and the recorder stays.
    void record(quint32 keyCode, quint32 mask);

    // "Share through Dropbox…": the confirmation, then the upload of the copy as it is now.
    void askToShare();
    QMessageBox *shareConfirmation() const;
    void share();
    // Where share links go; the desktop's browser unless replaced.
    void setLinkOpener(LinkOpener opener) { m_openLink = std::move(opener); }

    void done(int result) override;

signals:
    void messageChanged();
    // The copy was saved and the sheet closes.
    void saved();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildForm();
    void fitForm();
    void applyColors();
    void setMessage(const QString &message);
    void updateHeader();
    void updateSave();
    void updateShortcut();
    void updateConnections();
    void updateReturnReminder();
    void setKind(ClipKind kind);
    void fillCollections();

    AppDeps m_app;
    EditorConnections &m_connections;
    Clip m_clip;
    // The clip as the sheet was given it.
    const Clip m_opened;
    Date m_reminderDate;
    QString m_messageText;
    bool m_saving = false;
    bool m_sharing = false;
    bool m_recordingDepthRaised = false;
    LinkOpener m_openLink;
    WritingPreviewController m_writingController;

    QLabel *m_header = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_title = nullptr;
    QWidget *m_textFrame = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QComboBox *m_kind = nullptr;
    QComboBox *m_collection = nullptr;
    QCheckBox *m_favorite = nullptr;
    QCheckBox *m_pin = nullptr;
    QLabel *m_shortcutLabel = nullptr;
    QPushButton *m_shortcutButton = nullptr;
    QPushButton *m_removeShortcut = nullptr;
    QWidget *m_shortcutRow = nullptr;
    QPointer<ShortcutRecorder> m_recorder;
    QPushButton *m_recorderCancel = nullptr;
    QLineEdit *m_trigger = nullptr;
    QCheckBox *m_onReturn = nullptr;
    QCheckBox *m_remind = nullptr;
    QDateTimeEdit *m_date = nullptr;
    WritingToolsMenu *m_writingTools = nullptr;
    WritingEditorPreview *m_writingPreview = nullptr;
    QLabel *m_availability = nullptr;
    QLabel *m_message = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancelWriting = nullptr;
    QPushButton *m_dropbox = nullptr;
    QPointer<QMessageBox> m_shareConfirm;
};

} // namespace ondrel
