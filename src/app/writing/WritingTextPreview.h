#pragma once

#include "WritingPreviewController.h"
#include "model/Models.h"
#include "ui/AppDeps.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ondrel {

class GeneratedWritingBlock;
class WritingTextView;
class WritingToolsMenu;

// The writing tools for one clip outside the editor (the preview sheet embeds it; the shelf's
// small preview with `compact`): the menu, the generated text above the clip's own text with
// "Copy generated text" and "Save as new clip", the attachments, the message line and the
// model's availability line. The clip itself is never changed.
//
// The clip is looked up by identifier through the store's index whenever it is needed; once the
// library no longer holds it the view keeps showing its own copy, and the menu is disabled.
class WritingTextPreview final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCopied = QStringLiteral("Generated text copied. Your original clip is unchanged.");
    static inline const QString kCopyFailed = QStringLiteral("Couldn’t copy the generated text. Your original clip is unchanged.");
    static inline const QString kSaved = QStringLiteral("Saved as a new clip. Your original clip is unchanged.");
    static inline const QString kSaveFailed =
        QStringLiteral("Couldn’t save the new clip. Check your library’s saving status and try again.");

    // Opens an attachment: with the default application (`open`), or, for a program or
    // script, shown in the file manager (`show`).
    struct FileOpeners {
        std::function<bool(const QUrl &)> open;
        std::function<bool(const QUrl &)> show;
    };

    WritingTextPreview(const AppDeps &app, Clip clip, bool compact, QWidget *parent = nullptr);
    ~WritingTextPreview() override;

    WritingPreviewController &controller() { return m_controller; }
    bool compact() const { return m_compact; }
    // The clip as the library holds it now, or none.
    CurrentSource currentSource() const;
    // The library's clip, or the view's own copy once it is gone.
    Clip shownClip() const;

    // The menu's actions.
    void generate(const QString &title);
    void cancelWriting();
    void copyGenerated();
    // Resolves once the save's outcome is shown.
    QCoro::Task<void> saveGenerated();
    void setFileOpeners(FileOpeners openers) { m_openers = std::move(openers); }

    // True for a file the desktop would run rather than open: executable bits, or a type that
    // is a program or a script.
    static bool runsAsProgram(const QString &path);

signals:
    // A save finished and its message is shown.
    void saveFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void follow();
    void followLibrary(const LibraryChange &change);
    void followHub();
    void showClip();
    void applyColors();
    void openAttachment(const QString &path);

    AppDeps m_app;
    WritingPreviewController m_controller;
    const Clip m_clip;
    const bool m_compact;
    CurrentSource m_lastSource;
    FileOpeners m_openers;

    WritingToolsMenu *m_menu = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_content = nullptr;
    QPointer<GeneratedWritingBlock> m_block;
    QLabel *m_originalCaption = nullptr;
    WritingTextView *m_text = nullptr;
    QWidget *m_attachments = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_availability = nullptr;
};

} // namespace ondrel
