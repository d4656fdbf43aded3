#pragma once

// The painted controls the windows share: the product mark, tool buttons, filter pills and the
// prominent push button.

#include "Theme.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace ondrel::ui {

// The product mark and name, read as one element: the mark (the "o.square" symbol in the
// accent colour, 30 px) and "Ondrel" in 22 px semibold, 11 px apart.
class Brand : public QWidget {
    Q_OBJECT
public:
    explicit Brand(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static inline const QString kName = QStringLiteral("Ondrel");

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};

// A square icon button with a tooltip; its accessible name is the title and its object name
// the title in lower case with spaces as hyphens. 32 x 32 on a rounded surface, the symbol at
// 15 px in the primary colour.
class ToolButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolButton(const QString &icon, const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    const QString &symbol() const { return m_icon; }
    void setSymbol(const QString &icon);
    // "Save Current Clipboard" -> "save-current-clipboard".
    static QString identifier(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    bool m_hovered = false;
};

// A capsule toggle for a filter, optionally tinted with a collection's colour. A click only
// emits clicked(); the caller decides what is selected.
class FilterPill : public QAbstractButton {
    Q_OBJECT
public:
    FilterPill(const QString &label, std::optional<QString> color = std::nullopt, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setColor(std::optional<QString> color);
    const std::optional<QString> &color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The colours a pill draws with. `dot` is absent when the pill has no (readable) colour;
    // a transparent outline draws nothing.
    struct Look {
        QColor background;
        QColor text;
        std::optional<QColor> dot;
        QColor dotRing;
        QColor outline;
    };
    static Look look(bool selected, const std::optional<QString> &color, Scheme scheme);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    std::optional<QString> m_color;
    bool m_selected = false;
};

// A push button in the prominent style: the accent colour with white text, rounded.
// `large` gives the taller control of a card's main action.
void makeProminent(QPushButton *button, bool large = false);

// A panel in the canvas colour with rounded corners, for text and markup set on the window.
class CanvasPanel : public QWidget {
public:
    explicit CanvasPanel(qreal radius, QWidget *parent = nullptr) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

} // namespace ondrel::ui
