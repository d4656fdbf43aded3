#pragma once

#include "model/Models.h"
#include "ui/AppDeps.h"

#include <QWidget>

namespace ondrel {

class ClipMetadataLine;
class RecognizedTextCopyButton;

// The preview of one clip inside the quick panel and the shelf: the block of its kind (the
// writing view for text and code, the website preview inset by 12 for a link, the picture, the
// colour panel, the file's own preview, the drawing with its markup, the player, every part of a
// combined clip) given all the room there is, under it "Copy recognized text" for an image clip,
// and last the metadata line.
//
// The panel makes one per clip it previews. setClip() takes the same clip again after an edit:
// the block is made anew only when something it was made from changed (a link's text, a
// picture's attachments, ...); the button and the line follow every change.
class ShelfPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kCornerRadius = 10;
    static constexpr int kLinkInset = 12;

    ShelfPreview(const AppDeps &app, const Clip &clip, QWidget *parent = nullptr);
    ~ShelfPreview() override;

    const Clip &clip() const { return m_clip; }
    void setClip(const Clip &clip);

    // The kind's block: for a link the inset frame around the website preview.
    QWidget *content() const { return m_content; }
    // Only for image clips (it shows itself only while there is recognised text).
    RecognizedTextCopyButton *copyButton() const { return m_copy; }
    ClipMetadataLine *metadataLine() const { return m_metadata; }

    // What the kind's block is made from: a clip whose key changed needs a new block.
    static QString contentKey(const Clip &clip);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildContent();
    QWidget *makeContent(QWidget *parent);

    AppDeps m_app;
    Clip m_clip;
    QString m_key;
    QWidget *m_frame = nullptr;
    QWidget *m_content = nullptr;
    RecognizedTextCopyButton *m_copy = nullptr;
    ClipMetadataLine *m_metadata = nullptr;
};

} // namespace ondrel
