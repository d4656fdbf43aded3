#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

namespace ondrel {

// A symbol drawn in one colour at a fixed size, centred in the widget; mouse presses pass
// through it to the widget beneath. Badges (pinned, favourite) in list rows.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(QSize frame, int symbolSize, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, const QColor &color);
    const QString &symbol() const { return m_symbol; }
    const QColor &color() const { return m_color; }
    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize m_frame;
    int m_symbolSize;
    QString m_symbol;
    QColor m_color;
};

// A plain borderless button that shows one symbol in one colour; its tooltip and accessible
// name say what it does. It keeps its presses (they never count as a click on the card or row).
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(QSize frame, int symbolSize, QWidget *parent = nullptr);
    // The symbol, its colour and the text of its tooltip and accessible name.
    void setLook(const QString &symbol, const QColor &color, const QString &title);
    const QString &symbol() const { return m_symbol; }
    const QColor &color() const { return m_color; }
    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QSize m_frame;
    int m_symbolSize;
    QString m_symbol;
    QColor m_color;
    bool m_hovered = false;
};

} // namespace ondrel
