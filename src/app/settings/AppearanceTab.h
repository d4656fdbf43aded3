#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace ondrel {

class SettingsSession;

// The Appearance tab: the colour scheme, the shelf (edge, reveal on hover and its delay, length,
// clip size), the library's filters and collections, video autoplay, the default layout, the
// default Quick Paste collection, the order of the shelf and Quick Paste, and what a click on a
// shelf clip does. A slider set from the library never writes a value back; only the user's
// move does.
class AppearanceTab : public QWidget {
    Q_OBJECT
public:
    AppearanceTab(SettingsSession &session, QWidget *parent = nullptr);

private:
    void refresh();

    SettingsSession &m_session;
    QComboBox *m_appearance = nullptr;
    QCheckBox *m_shelf = nullptr;
    QComboBox *m_edge = nullptr;
    QCheckBox *m_hover = nullptr;
    QWidget *m_delayGroup = nullptr;
    QLabel *m_delayValue = nullptr;
    QSlider *m_delay = nullptr;
    QCheckBox *m_filters = nullptr;
    QCheckBox *m_collections = nullptr;
    QCheckBox *m_autoplay = nullptr;
    QComboBox *m_view = nullptr;
    QComboBox *m_collection = nullptr;
    QComboBox *m_sorting = nullptr;
    QComboBox *m_click = nullptr;
    QWidget *m_widthGroup = nullptr;
    QSlider *m_width = nullptr;
    QWidget *m_sizeGroup = nullptr;
    QSlider *m_size = nullptr;
};

} // namespace ondrel
