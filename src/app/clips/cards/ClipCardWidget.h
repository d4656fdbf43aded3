#pragma once

#include "ClipItemWidget.h"

#include "model/ClipList.h"

#include <QWidget>

class QLabel;

namespace ondrel {

class ClipContent;
class ClipDragHandle;
class ClipMetadataLine;
class ElidedLabel;
class SourceAppIcon;
class SymbolButton;
struct ClipPresentation;

// The shortcut badge of a card: the shortcut's text on a capsule.
class ShortcutBadge : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutBadge(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The dot of the collection a card's clip belongs to, with the collection's name as tooltip.
class CollectionDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 5;
    explicit CollectionDot(QWidget *parent = nullptr);
    void setCollection(const QString &name, const QColor &color);
    const QColor &color() const { return m_color; }
    QString name() const { return toolTip(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The tile of one clip in the grid, a board column or the quick panel: its content by kind,
// the metadata line (not when compact), and a footer with the source application, the clip's
// age, pin and favourite toggles and a drag handle; a shortcut badge top right and the
// collection dot bottom left. Item widgets are pooled and bound again and again, so bind()
// sets every part from the clip alone; binding reads no file and decodes no picture.
//
// Presses that no control keeps (everything but the toggles, the handle and the controls inside
// the content, such as a link's preview button or a combined clip's scrolling column) go to the
// card's body: a click for the clip area, or a drag once the pointer moved 4 pixels. A secondary
// click asks the owner for the clip's menu.
class ClipCardWidget : public ClipItemWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 184;
    static constexpr int kCompactHeight = 145;
    static constexpr int kPadding = 16;
    static constexpr int kCompactPadding = 12;
    static constexpr int kRadius = 12;

    ClipCardWidget(const ClipPresentation &presentation, QWidget *parent = nullptr);
    ~ClipCardWidget() override;

    void bind(ClipRef clip, bool selected);
    // Shows nothing and lets go of the clip (the card waits in the pool).
    void unbind();

    bool isCompact() const;
    int padding() const;

    ClipContent *content() const { return m_content; }
    ClipMetadataLine *metadataLine() const { return m_metadata; }
    SourceAppIcon *sourceIcon() const { return m_icon; }
    ElidedLabel *sourceLabel() const { return m_source; }
    ElidedLabel *timeLabel() const { return m_time; }
    SymbolButton *pinButton() const { return m_pin; }
    SymbolButton *favoriteButton() const { return m_favorite; }
    ClipDragHandle *dragHandle() const { return m_drag; }
    ShortcutBadge *shortcutBadge() const { return m_badge; }
    CollectionDot *collectionDot() const { return m_dot; }

    QSize sizeHint() const override;
    // Whether the footer stacks: the icon, the source and the time on a row above the toggles,
    // for a card too narrow to give the source a visible start beside the time on one row.
    bool stacksFooter() const;
    // The width the time takes in a stacked footer: that of the longest text it can show.
    int longestTimeWidth() const;
    // The narrowest the source shows: its first character and "…".
    int sourceStartWidth() const;
    // A card in the grid also copies; on a board or in the panel it selects and previews.
    QStringList accessibleActions() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutParts() override;
    void restyle() override;
    void updateTime();
    void updateToggles();
    void togglePin();
    void toggleFavorite();

    ClipContent *m_content;
    ClipMetadataLine *m_metadata;
    SourceAppIcon *m_icon;
    ElidedLabel *m_source;
    QLabel *m_separator;
    ElidedLabel *m_time;
    SymbolButton *m_pin;
    SymbolButton *m_favorite;
    ClipDragHandle *m_drag;
    ShortcutBadge *m_badge;
    CollectionDot *m_dot;
};

} // namespace ondrel
