#pragma once

#include "model/ClipList.h"
#include "model/Models.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QTextLayout;

namespace ondrel {

class ClipMetadataLine;
class ClipStore;

// Makes the preview of a clip whose content is not drawn as text: links, images, files, SVG
// drawings, videos and combined clips. One seam: the rich previews replace the placeholders by
// installing another factory.
class ClipPreviewFactory {
public:
    virtual ~ClipPreviewFactory() = default;
    // A new preview widget of `clip`, a child of `parent`, which sizes it to fill its content
    // area. Must not read files or decode images on the calling (main) thread.
    virtual QWidget *createPreview(const Clip &clip, ClipStore &store, QWidget *parent) = 0;
    // Shows a changed clip (same identifier and kind) in a preview this factory made for it
    // before, keeping what the preview loaded; false when a new preview must be made instead.
    virtual bool updatePreview(QWidget *preview, const Clip &clip) { return false; }
    // Starts working out the media details of the clip the line now shows (picture size, video
    // length, total size) and hands them to the line; the placeholders have none.
    virtual void loadDetails(ClipMetadataLine &line, const Clip &clip) {}
    // Stops the details work for the line (its card was let go).
    virtual void dropDetails(ClipMetadataLine &line) {}

    // The factory of plain placeholders (ClipPreviewPlaceholder).
    static ClipPreviewFactory &placeholders();
};

// A quiet stand-in for a preview: the kind's symbol over the surface colour with the text the
// preview shows before it has loaded anything (for a link its host and title, else the clip's
// title). Its corner radius is the "cornerRadius" property its host may set.
class ClipPreviewPlaceholder : public QWidget {
    Q_OBJECT
public:
    ClipPreviewPlaceholder(const Clip &clip, QWidget *parent = nullptr);
    const QString &symbol() const { return m_symbol; }
    // The small line above the caption (a link's host); empty for other kinds.
    const QString &detail() const { return m_detail; }
    const QString &caption() const { return m_caption; }

    // A link's host as the preview shows it: the host of the trimmed text read as an address,
    // else "Link".
    static QString linkDomain(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QString m_detail;
    QString m_caption;
    bool m_link = false;
};

// The body of a clip card: the clip drawn by its kind in the space the card gives it. Text,
// code and colours are painted here (from a layout made once per clip and width, never in a
// paint); the other kinds are a preview widget from the ClipPreviewFactory, made when the clip
// (its identifier, kind, text or attachments) changes and kept otherwise.
class ClipContent : public QWidget {
    Q_OBJECT
public:
    enum class Form { none, shortText, longText, code, color, preview };

    // A text is long above this many user-perceived characters, or with a line feed.
    static constexpr qsizetype kShortTextLimit = 89;
    static constexpr int kLongTextLines = 6;
    static constexpr int kCornerRadius = 8;

    // `previews` null: the placeholders.
    ClipContent(ClipStore &store, ClipPreviewFactory *previews, QWidget *parent = nullptr);
    ~ClipContent() override;

    void setClip(ClipRef clip);
    // Shows nothing and lets go of the clip and its preview.
    void clear();

    Form form() const { return m_form; }
    // Long text: whether its title line shows (the title differs from the text).
    bool showsTitle() const { return m_form == Form::longText && !m_title.isEmpty(); }
    const QString &titleLine() const { return m_title; }
    // The lines the text may take (0: no limit), and the lines drawn at the present size.
    int lineLimit() const;
    int visibleLines() const { return m_visibleLines; }
    // Colour: the swatch colour and the label and its colour.
    QColor swatchColor() const { return m_swatch; }
    const QString &colorLabel() const { return m_colorLabel; }
    QColor colorLabelColor() const { return m_labelColor; }
    QWidget *preview() const { return m_preview; }
    const Clip *clip() const { return m_clip.get(); }

    static bool isLongText(QStringView text);
    // Black on colours that want dark text, white on the rest and on texts that are no colour.
    static QColor colorLabelColorFor(QStringView text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();
    void dropPreview();
    void placePreview();

    ClipStore &m_store;
    ClipPreviewFactory *m_previews;
    ClipRef m_clip;
    Form m_form = Form::none;
    QString m_title;
    QColor m_swatch;
    QString m_colorLabel;
    QColor m_labelColor;
    // The laid-out text for the current width: the title as it fits one line, the body's lines
    // (the last one drawn as `m_lastLine` when text follows it), the colour label as it fits.
    QString m_titleShown;
    std::unique_ptr<QTextLayout> m_body;
    int m_visibleLines = 0;
    QString m_lastLine;
    QString m_colorLabelShown;
    // The size the present clip was laid out for (invalid when there is none).
    QSize m_laidOut;
    QPointer<QWidget> m_preview;
    // What the preview was made for: a change of any of these makes a new one.
    QUuid m_previewID;
    ClipKind m_previewKind = ClipKind::text;
    QString m_previewText;
    QStringList m_previewPaths;
    std::optional<QList<CombinedPart>> m_previewParts;
};

} // namespace ondrel
