#pragma once

#include "model/Models.h"

#include <QWidget>

class QGridLayout;
class QLabel;
class QToolButton;

namespace ondrel {

class ClipboardService;
class ClipStore;

// A colour clip as a swatch with its value in HEX, RGB, HSL and CMYK, each with a button that
// copies that notation as plain text (through the clipboard service, as the colour clip itself:
// it is marked used and no clip is added). A text that is no colour shows "Invalid color".
class ColorPreviewView : public QWidget {
    Q_OBJECT
public:
    ColorPreviewView(ClipboardService &clipboard, ClipStore &store, const Clip &clip, QWidget *parent = nullptr);

    bool isValidColor() const { return m_valid; }
    // The value shown in a row ("HEX", "RGB", "HSL", "CMYK"); empty for an invalid colour.
    QString value(const QString &label) const;
    QToolButton *copyButton(const QString &label) const;
    QColor swatchColor() const { return m_swatch; }
    QColor swatchTextColor() const { return m_swatchText; }

    void copyValue(const QString &value, const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void colorRow(QGridLayout *grid, int row, const QString &label, const QString &value);
    QRect swatchRect() const;

    ClipboardService &m_clipboard;
    ClipStore &m_store;
    Clip m_clip;
    bool m_valid = false;
    QColor m_swatch;
    QColor m_swatchText;
    QString m_hex;
    QWidget *m_grid = nullptr;
    QHash<QString, QString> m_values;
    QHash<QString, QToolButton *> m_buttons;
};

} // namespace ondrel
