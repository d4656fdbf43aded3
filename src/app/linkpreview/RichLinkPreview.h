#pragma once

#include "LinkPreviewPolicy.h"
#include "model/Models.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace ondrel {

class LinkPreviewModel;
class LinkPreviewService;

// The website preview block of one link clip: its host and title at once, and a preview of the
// page (picture and title) only when the user asks for one. Compact, a loaded picture is a
// 64 × 72 tile beside the text; expanded, a banner above it (at most 180 high). The block
// prepares its model when shown and when its clip or text changes, and cancels a running load
// when hidden or destroyed.
class RichLinkPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBannerHeight = 180;
    static constexpr QSize kTileSize{64, 72};
    static constexpr int kSymbolTile = 44;

    RichLinkPreview(LinkPreviewService &service, const Clip &clip, bool expanded, QWidget *parent = nullptr);
    ~RichLinkPreview() override;

    // Shows another clip; a new identity prepares the model again.
    void setClip(const Clip &clip);

    LinkPreviewModel &model() const { return *m_model; }
    bool expanded() const { return m_expanded; }
    LinkPreviewIdentity identity() const { return {m_clip.id, m_clip.text}; }
    // The host of the trimmed text read as an address (without the policy), else "Link".
    static QString domainOf(const QString &text);

    // What the block shows now, for tests and the accessibility tree.
    QString domainLine() const;
    QString titleLine() const;
    QString messageLine() const;
    bool showsBanner() const;
    bool showsTile() const;
    bool showsSymbol() const;
    // The control line's button texts shown ("Load website preview", "Cancel", ...).
    QStringList controls() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Leading;
    class Banner;
    void refresh();
    void restyle();

    Clip m_clip;
    bool m_expanded;
    LinkPreviewModel *m_model;
    Banner *m_banner;
    Leading *m_leading;
    QLabel *m_domain;
    QLabel *m_title;
    QWidget *m_loadingRow;
    QProgressBar *m_progress;
    QLabel *m_loadingText;
    QToolButton *m_cancel;
    QToolButton *m_remove;
    QToolButton *m_load;
    QLabel *m_message;
};

} // namespace ondrel
