#pragma once

#include "model/Models.h"
#include "pasteboard/CombinedPreviewProjection.h"
#include "ui/KeyedViewTask.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace ondrel {

class PreviewService;

// Every part of a combined clip in one scrolling column: each part's text and each of its
// attachments as a row of its own. Shown on a clip card, in the quick panel's and the shelf's
// preview, and in the clip preview sheet; the surface sets the sizes and which controls show.
//
// Rows are made only near the viewport (a clip may have 4,000 of them): a row scrolled far away
// is let go with its picture, drawing or player, and made again when it comes back. Rows not
// made yet count with an estimated height, settled once made. Every attachment row checks its
// file (resolved inside the attachment folder, a regular file itself, at most 100 MiB) on the
// previews' pool before anything reads it.
class CombinedClipPreview : public QScrollArea {
    Q_OBJECT
public:
    enum class Surface { card, shelf, library };

    // The sizes and controls of one surface.
    struct Metrics {
        int spacing;
        int inset;
        int textPixels;
        // 0: no limit.
        int textLines;
        bool selectableText;
        // SVG text, SVG file, picture, and a video's thumbnail or player.
        int mediaHeight;
        bool videoPlayer;
        int filePixels;
        bool openOriginal;
    };
    static Metrics metrics(Surface surface);

    static constexpr int kCornerRadius = 10;
    static constexpr int kRowCornerRadius = 8;
    // A text row shows at most this many code units of its part (then "…"): laying out more would
    // hold up the main thread.
    static constexpr qsizetype kMaxShownCharacters = 10'000;
    static const QString kTooLarge;
    static const QString kNoContent;

    CombinedClipPreview(PreviewService &previews, const Clip &clip, Surface surface, QWidget *parent = nullptr);
    ~CombinedClipPreview() override;

    Surface surface() const { return m_surface; }
    const Clip &clip() const { return m_clip; }
    // Shows the clip as it is now; rows whose part and attachment did not change keep what they
    // loaded.
    void setClip(const Clip &clip);

    // What the column shows: one id per row, in order; none while a message shows instead.
    QStringList rowIds() const;
    // "This combined clip is too large…", "…has no content.", or empty.
    QString message() const;
    // The row of that id while it is made (near the viewport); null otherwise.
    QWidget *row(const QString &id) const;
    // How many rows are made now.
    int madeRows() const;
    // Where a row is (made or not) in the column's coordinates.
    QRect rowRect(const QString &id) const;

    // How "Open original" hands a file to the desktop; desktopfiles::openOriginal unless set.
    using OpenFile = std::function<void(const QString &path)>;
    void setOpenFile(OpenFile open) { m_openFile = std::move(open); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class CombinedPreviewRow;
    struct Row {
        CombinedPreviewItem item;
        int height = 0;
        bool measured = false;
        int top = 0;
        class CombinedPreviewRow *widget = nullptr;
    };

    void rebuild();
    // Places and makes the rows for the present scroll position and width.
    void layoutRows();
    void layOut();
    void setColumnHeight(int height);
    void rowHeightChanged(CombinedPreviewRow *row);
    int estimate(const CombinedPreviewItem &item, int width) const;
    void measureFonts();
    void dropRow(Row &row);
    int contentWidth() const;

    PreviewService &m_previews;
    Surface m_surface;
    Metrics m_metrics;
    Clip m_clip;
    QWidget *m_column;
    QLabel *m_message;
    std::vector<Row> m_rows;
    int m_laidOutWidth = -1;
    bool m_layingOut = false;
    bool m_layOutAgain = false;
    int m_textLineSpacing = 0;
    int m_textAverageWidth = 1;
    int m_fileLineHeight = 0;
    bool m_relayoutQueued = false;
    OpenFile m_openFile;
};

// One row of a combined clip's preview: a part's text (an SVG drawn as a picture), or one
// attachment: its picture, drawing or player above the file's name, or "Original file
// unavailable" when its file must not be shown.
class CombinedPreviewRow : public QWidget {
    Q_OBJECT
public:
    enum class State { checking, shown, unavailable };

    CombinedPreviewRow(CombinedClipPreview &preview, const CombinedPreviewItem &item, QWidget *parent);
    ~CombinedPreviewRow() override;

    const CombinedPreviewItem &item() const { return m_item; }
    State state() const { return m_state; }
    // The attachment's file once checked.
    const QString &file() const { return m_file; }
    // The text label, the media view, the "Open original" button, when the row has them.
    QLabel *textLabel() const { return m_text; }
    QWidget *media() const { return m_media; }
    QPushButton *openButton() const { return m_open; }
    QLabel *unavailableLabel() const { return m_unavailable; }

    // The row's height at `width`.
    int heightFor(int width) const;
    void setRowWidth(int width);

    // The clip handed to the picture and the player of an attachment: the combined clip with the
    // attachment's kind, its file name as title, that one attachment and no text, parts, rich
    // text or recognised text.
    static Clip attachmentClip(const Clip &combined, const CombinedPreviewItem &item);
    // The first `lines` lines of a text laid out at `width`, the last one ending in "…" when
    // text follows.
    static QString firstLines(const QString &text, const QFont &font, int width, int lines);

signals:
    void stateChanged(CombinedPreviewRow::State state);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildText();
    void checkFile();
    static QCoro::Task<void> check(QPointer<CombinedPreviewRow> self, PreviewService *previews, QString folder,
                                   QString stored, KeyedViewTask::Run run);
    void showFile(const QString &file);
    void showUnavailable();
    void setState(State state);
    void placeChildren();
    void applyColors();
    int fileRowHeight() const;

    CombinedClipPreview &m_preview;
    CombinedPreviewItem m_item;
    State m_state = State::checking;
    QString m_file;
    int m_width = 0;
    QLabel *m_text = nullptr;
    QWidget *m_media = nullptr;
    QWidget *m_fileRow = nullptr;
    QLabel *m_icon = nullptr;
    QWidget *m_name = nullptr;
    QPushButton *m_open = nullptr;
    QLabel *m_unavailable = nullptr;
    KeyedViewTask m_task{this};
};

} // namespace ondrel
