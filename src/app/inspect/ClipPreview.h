#pragma once

#include "model/Models.h"
#include "ui/AppDeps.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace ondrel {

class ClipMetadataLine;
class RecognizedTextCopyButton;
namespace ui {
class LazyTextView;
class ToolButton;
}

// The read-only sheet that shows one clip in full: its title, kind and source, the metadata
// line, the block of its kind at that kind's height, its recognised text behind a disclosure
// when it has any, and the actions "Open file", "Open link", the image tools, "Edit" and
// "Copy". Return copies and the sheet stays open; Escape and the close button dismiss it.
//
// The sheet shows the clip it was made with. "Edit" dismisses it and, 0.2 seconds later, opens
// the editor on the clip as the library holds it then (nothing when it was deleted meanwhile).
class ClipPreview : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 660;
    static constexpr int kPadding = 28;
    static constexpr int kSpacing = 20;
    static constexpr int kEditDelayMs = 200;
    static constexpr int kRecognizedTextHeight = 100;

    // How the sheet hands a file or an address to the desktop; tests give their own.
    struct Openers {
        // Default: desktopfiles::openOriginal (a program or script is only shown in its folder).
        std::function<bool(const QString &path)> file;
        // Default: QDesktopServices::openUrl.
        std::function<bool(const QUrl &url)> link;
    };

    ClipPreview(const AppDeps &app, const Clip &clip, QWidget *parent = nullptr);
    ~ClipPreview() override;

    const Clip &clip() const { return m_clip; }
    void setOpeners(Openers openers);

    // The web address "Open link" opens for a text: trimmed, parsed, with an http or https
    // scheme (any case) and a host that is not empty; a user name, a password, a local name or a
    // private address are all accepted (the website preview's stricter rules are its own).
    static std::optional<QUrl> openableLink(const QString &text);
    // The height of the block the sheet shows for a clip of this kind (a file clip that shows
    // its text takes the text block's height).
    static int blockHeight(ClipKind kind, bool showsFile);

    // The parts, for the tests.
    QWidget *block() const { return m_block; }
    QWidget *blockFrame() const { return m_blockFrame; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *kindLabel() const { return m_kind; }
    ui::ToolButton *closeButton() const { return m_close; }
    QPushButton *openFileButton() const { return m_openFile; }
    QPushButton *openLinkButton() const { return m_openLink; }
    QToolButton *imageToolsButton() const { return m_imageTools; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *copyButton() const { return m_copy; }
    QWidget *recognizedText() const { return m_recognized; }
    QToolButton *recognizedTextToggle() const { return m_disclosure; }
    ui::LazyTextView *recognizedTextView() const { return m_ocrView; }
    RecognizedTextCopyButton *recognizedTextCopyButton() const { return m_ocrCopy; }

    // The actions.
    void copy();
    void edit();
    void openFile();
    void openLink();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildHeader(QLayout *column);
    void buildBlock(QLayout *column);
    void buildRecognizedText(QLayout *column);
    void buildActions(QLayout *column);
    void fillImageTools(QMenu *menu);
    void restyle();
    void fit();

    AppDeps m_app;
    const Clip m_clip;
    Openers m_openers;
    QString m_filePath;
    std::optional<QUrl> m_link;

    QLabel *m_title = nullptr;
    QLabel *m_kind = nullptr;
    ClipMetadataLine *m_metadata = nullptr;
    ui::ToolButton *m_close = nullptr;
    QWidget *m_blockFrame = nullptr;
    QWidget *m_block = nullptr;
    QLabel *m_linkCaption = nullptr;
    ui::LazyTextView *m_linkText = nullptr;
    QWidget *m_recognized = nullptr;
    QToolButton *m_disclosure = nullptr;
    ui::LazyTextView *m_ocrView = nullptr;
    RecognizedTextCopyButton *m_ocrCopy = nullptr;
    QPushButton *m_openFile = nullptr;
    QPushButton *m_openLink = nullptr;
    QToolButton *m_imageTools = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_copy = nullptr;
};

} // namespace ondrel
