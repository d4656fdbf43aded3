#pragma once

#include <QSize>
#include <QString>
#include <QToolButton>

namespace ondrel {

// A button that opens its menu on press and shows only a symbol: no arrow, no frame, except an
// optional rounded surface behind it. The menu is the caller's (built when it is about to show).
class SymbolMenuButton : public QToolButton {
    Q_OBJECT
public:
    // `frame`: the button's fixed size; `symbolSize`: the drawn symbol's side; `surface`: a
    // rounded rectangle in the surface colour behind the symbol.
    SymbolMenuButton(const QString &symbol, QSize frame, int symbolSize, bool surface, QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QSize m_frame;
    int m_symbolSize;
    bool m_surface;
};

} // namespace ondrel
