#pragma once

#include "ClipPresentation.h"
#include "clips/ClipItemFactory.h"

namespace ondrel {

// The item factory of the grid, board columns and the quick panel: clip cards (compact when
// the presentation says so). Each bind looks the clip up in the store by identifier; a clip
// the store no longer holds leaves the card empty.
class ClipCardFactory final : public ClipItemFactory {
public:
    explicit ClipCardFactory(ClipPresentation presentation) : m_presentation(std::move(presentation)) {}

    QWidget *createItem(QWidget *parent) override;
    void bindItem(QWidget *item, const QUuid &id, bool selected, bool focused) override;
    void recycleItem(QWidget *item) override;

    const ClipPresentation &presentation() const { return m_presentation; }

private:
    ClipPresentation m_presentation;
};

// The item factory of the list: one row per clip.
class ClipRowFactory final : public ClipItemFactory {
public:
    explicit ClipRowFactory(ClipPresentation presentation) : m_presentation(std::move(presentation)) {}

    QWidget *createItem(QWidget *parent) override;
    void bindItem(QWidget *item, const QUuid &id, bool selected, bool focused) override;
    void recycleItem(QWidget *item) override;

    const ClipPresentation &presentation() const { return m_presentation; }

private:
    ClipPresentation m_presentation;
};

} // namespace ondrel
