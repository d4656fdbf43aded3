#pragma once

#include "clips/ClipItemFactory.h"
#include "clips/cards/ClipItemWidget.h"
#include "clips/cards/ClipPresentation.h"

namespace ondrel {

class ClipDragHandle;
class ElidedLabel;
class SymbolView;

// One result in the panel's list: the kind symbol, the title over the source application, the
// pin of a pinned clip and a drag handle that drags this one clip. The whole row takes clicks
// except the handle. Pooled and bound again like the library's rows.
class QuickPanelRow : public ClipItemWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 58;
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 13;

    QuickPanelRow(const ClipPresentation &presentation, QWidget *parent = nullptr);

    void bind(ClipRef clip, bool selected);
    void unbind();

    SymbolView *kindSymbol() const { return m_kind; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *sourceLabel() const { return m_source; }
    SymbolView *pinBadge() const { return m_pin; }
    ClipDragHandle *dragHandle() const { return m_drag; }

    QSize sizeHint() const override { return {480, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutParts() override;
    void restyle() override;

    SymbolView *m_kind;
    ElidedLabel *m_title;
    ElidedLabel *m_source;
    SymbolView *m_pin;
    ClipDragHandle *m_drag;
};

// The item factory of the panel's list.
class QuickPanelRowFactory final : public ClipItemFactory {
public:
    explicit QuickPanelRowFactory(ClipPresentation presentation) : m_presentation(std::move(presentation)) {}

    QWidget *createItem(QWidget *parent) override;
    void bindItem(QWidget *item, const QUuid &id, bool selected, bool focused) override;
    void recycleItem(QWidget *item) override;

private:
    ClipPresentation m_presentation;
};

} // namespace ondrel
