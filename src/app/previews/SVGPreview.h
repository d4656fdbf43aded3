#pragma once

#include "ui/KeyedViewTask.h"

#include <QImage>
#include <QWidget>

namespace ondrel {

class PreviewService;

// SVG markup drawn as a picture, never run and never allowed to read anything: the markup (its
// first 1,000,000 user-perceived characters) is cleaned of scripts, event handlers and every
// reference outside the document but embedded pictures, then drawn by QtSvg on the previews'
// pool, centred on #080808 within 90% of the view. Drawings are cached by the markup's hash and
// the size drawn. QtSvg draws SVG Tiny 1.2: filters, masks and the like are left out.
class SVGPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kMaximumCharacters = 1'000'000;
    static const QColor kBackground;

    SVGPreview(PreviewService &previews, QString source, QWidget *parent = nullptr);
    ~SVGPreview() override;

    // Another markup is drawn afresh; the same markup changes nothing.
    void setSource(const QString &source);
    const QString &source() const { return m_source; }
    // How many times a drawing was started or taken from the cache.
    int loads() const { return m_loads; }
    const QImage &drawing() const { return m_drawing; }

    // The markup as it is drawn: at most the first 1,000,000 user-perceived characters.
    static QString cut(const QString &source);
    // The page: the cleaned markup drawn at `size` device pixels on the dark background.
    static QImage render(const QString &source, QSize size);

signals:
    void drawn();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void draw();
    static QCoro::Task<void> drawing(QPointer<SVGPreview> self, PreviewService *previews, QString source, QSize size,
                                     QString key, KeyedViewTask::Run run);

    PreviewService &m_previews;
    QString m_source;
    size_t m_hash = 0;
    QImage m_drawing;
    int m_loads = 0;
    KeyedViewTask m_task{this};
};

// An SVG stored as an attachment file: read on the previews' pool (at most 1,000,000 bytes of
// UTF-8 that reads as SVG), then drawn as SVGPreview; a small progress indicator while it reads,
// "SVG preview unavailable" when it cannot be shown.
class SVGAssetPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaximumBytes = 1'000'000;
    enum class State { loading, shown, unavailable };

    SVGAssetPreview(PreviewService &previews, QString path, QWidget *parent = nullptr);

    void setPath(const QString &path);
    State state() const { return m_state; }
    SVGPreview *preview() const { return m_preview; }

    // The file's markup; FileError fileReadCorruptFile when it is not UTF-8 SVG text, and the
    // read's own errors (fileReadTooLarge over the limit). Blocking.
    static QString loadSource(const QString &path, const CancellationToken &token);

signals:
    void stateChanged(SVGAssetPreview::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<void> load(QPointer<SVGAssetPreview> self, PreviewService *previews, QString path,
                                  KeyedViewTask::Run run);
    void setState(State state);

    PreviewService &m_previews;
    QString m_path;
    State m_state = State::loading;
    SVGPreview *m_preview = nullptr;
    KeyedViewTask m_task{this};
};

} // namespace ondrel
