#pragma once

#include "model/Models.h"
#include "ui/KeyedViewTask.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QLabel;

namespace ondrel {

class PreviewService;
class SVGAssetPreview;
class VideoPreview;
namespace ui {
class LazyTextView;
}

// A clip's first attachment shown by what it holds, looked at on the previews' pool when the
// view is first shown: a picture large, a text's first 256 KiB (UTF-8, anything else replaced)
// in a read-only text view, an SVG drawing as SVGAssetPreview, a video in the player (which
// never starts by itself here), and for anything else, a program or script, a PDF or a file
// that is gone, a card with its icon, name, type and size. Nothing here ever opens or runs the
// file: it is only read.
class FilePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTextBytes = 256 * 1024;
    static constexpr int kPictureSide = 1600;

    enum class Form { loading, picture, text, drawing, video, info };

    // What a look at a file found. Blocking: the pool runs it.
    struct Look {
        Form form = Form::info;
        QImage picture;
        QString text;
        // The text is the start of a longer file.
        bool cut = false;
        QString name;
        QString type;
        QString size;
        QString iconName;
        QString genericIconName;
    };
    static Look examine(const QString &path, const CancellationToken &token);

    FilePreview(PreviewService &previews, const Clip &clip, QWidget *parent = nullptr);
    ~FilePreview() override;

    // The resolved file (empty when the clip's first attachment does not resolve).
    const QString &path() const { return m_path; }
    Form form() const { return m_form; }
    const QImage &picture() const { return m_picture; }
    ui::LazyTextView *textView() const { return m_text; }
    QLabel *cutNote() const { return m_cutNote; }
    VideoPreview *player() const { return m_player; }
    SVGAssetPreview *drawing() const { return m_drawing; }
    // The info card's lines: name, type, size.
    QStringList cardLines() const;

signals:
    // The look ended and the form shows.
    void examined();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<void> load(QPointer<FilePreview> self, PreviewService *previews, QString path,
                                  KeyedViewTask::Run run);
    void apply(Look look);
    void restyle();
    void rescale();

    PreviewService &m_previews;
    Clip m_clip;
    QString m_path;
    Form m_form = Form::loading;
    QImage m_picture;
    QPixmap m_scaled;
    QLabel *m_loading = nullptr;
    QWidget *m_card = nullptr;
    QLabel *m_cardIcon = nullptr;
    QLabel *m_cardName = nullptr;
    QLabel *m_cardType = nullptr;
    QLabel *m_cardSize = nullptr;
    QIcon m_icon;
    QWidget *m_textBox = nullptr;
    ui::LazyTextView *m_text = nullptr;
    QLabel *m_cutNote = nullptr;
    VideoPreview *m_player = nullptr;
    SVGAssetPreview *m_drawing = nullptr;
    KeyedViewTask m_task{this};
};

} // namespace ondrel
