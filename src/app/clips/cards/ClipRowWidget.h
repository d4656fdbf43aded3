#pragma once

#include "ClipItemWidget.h"

#include "model/ClipList.h"

#include <QWidget>

class QLabel;

namespace ondrel {

class ClipDragHandle;
class ElidedLabel;
class SourceAppIcon;
class SymbolButton;
class SymbolView;
struct ClipPresentation;

// One clip in the library's list: the source application's icon, the title, then at the right
// the pinned and favourite badges, the clip's own shortcut (when enabled), the source name, a
// drag handle and a copy button. The whole row takes clicks except the handle and the button.
// Pooled and bound again like the cards; binding reads no file.
class ClipRowWidget : public ClipItemWidget {
    Q_OBJECT
public:
    // Matches the list mode of the clip area.
    static constexpr int kHeight = 52;
    static constexpr int kPadding = 14;
    static constexpr int kSpacing = 12;

    ClipRowWidget(const ClipPresentation &presentation, QWidget *parent = nullptr);
    ~ClipRowWidget() override;

    void bind(ClipRef clip, bool selected);
    void unbind();


    SourceAppIcon *sourceIcon() const { return m_icon; }
    ElidedLabel *titleLabel() const { return m_title; }
    SymbolView *pinBadge() const { return m_pinBadge; }
    SymbolView *favoriteBadge() const { return m_favoriteBadge; }
    QLabel *shortcutLabel() const { return m_shortcut; }
    ElidedLabel *sourceLabel() const { return m_source; }
    ClipDragHandle *dragHandle() const { return m_drag; }
    SymbolButton *copyButton() const { return m_copy; }

    QSize sizeHint() const override { return {480, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutParts() override;
    void restyle() override;

    SourceAppIcon *m_icon;
    ElidedLabel *m_title;
    SymbolView *m_pinBadge;
    SymbolView *m_favoriteBadge;
    QLabel *m_shortcut;
    ElidedLabel *m_source;
    ClipDragHandle *m_drag;
    SymbolButton *m_copy;
};

} // namespace ondrel
