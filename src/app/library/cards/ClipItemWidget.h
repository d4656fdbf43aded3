#pragma once

#include "model/Models.h"

#include <QUuid>
#include <QWidget>

namespace ondrel {

struct ClipPresentation;

// What a clip card and a list row share: the clip they show (pooled widgets are bound again
// and again), whether it is selected, their layout and colours redone on resize and on a
// palette change, and a secondary click that asks the owner for the clip's menu.
class ClipItemWidget : public QWidget {
    Q_OBJECT
public:
    const QUuid &clipID() const { return m_id; }
    const Clip *clip() const { return m_clip.get(); }
    bool isSelected() const { return m_selected; }

protected:
    ClipItemWidget(const ClipPresentation &presentation, QWidget *parent);

    // Places the parts for the current size; sets the colours of the current palette.
    virtual void layoutParts() = 0;
    virtual void restyle() = 0;

    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    const ClipPresentation &m_presentation;
    ClipRef m_clip;
    QUuid m_id;
    bool m_selected = false;
};

} // namespace ondrel
