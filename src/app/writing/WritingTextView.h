#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ondrel {

namespace ui {
class LazyTextView;
}

// A selectable text that costs the same however long it is: a word-wrapped label that grows
// with a short text, and a view that lays out only what shows (and scrolls) for a long one.
// The inner view carries the object name given.
class WritingTextView final : public QWidget {
    Q_OBJECT
public:
    // Longer texts go to the lazy view.
    static constexpr qsizetype kLabelLength = 2'000;
    static constexpr int kLongHeight = 240;

    explicit WritingTextView(const QString &name, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setTextFont(const QFont &font);

private:
    QString m_name;
    QString m_text;
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_label = nullptr;
    ui::LazyTextView *m_long = nullptr;
};

} // namespace ondrel
