#pragma once

#include <QLabel>
#include <QStaticText>
#include <QString>

namespace ondrel {

// A one-line plain-text label that shows as much of its text as fits, ending in "…". The
// whole text stays its accessible name. Line breaks in the text show as blanks. It draws
// itself left-aligned and vertically centred in the palette's text colour.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    const QString &fullText() const { return m_text; }
    // The width the whole text needs.
    int naturalWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    QString m_text;
    // The shown text, laid out once per text, width and font rather than at every paint.
    QStaticText m_static;
    int m_naturalWidth = -1;
};

} // namespace ondrel
