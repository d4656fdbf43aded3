#pragma once

#include "clips/ClipSearchCompletion.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QStringList>

class QHBoxLayout;

namespace ondrel {

class LibraryWindowState;
struct LibraryChange;
struct LibrarySnapshot;

// One completion chip: a symbol and a label on a capsule. It never takes the keyboard focus,
// so a click leaves the focus in the search field.
class SearchSuggestionChip : public QAbstractButton {
    Q_OBJECT
public:
    SearchSuggestionChip(ClipSearchSuggestion suggestion, QWidget *parent = nullptr);
    const ClipSearchSuggestion &suggestion() const { return m_suggestion; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ClipSearchSuggestion m_suggestion;
    bool m_hovered = false;
};

// The row of completion chips under the library header, for the "@" token being typed in the
// search. It shows itself only while the search field has the focus and there is something to
// propose; otherwise it is hidden and takes no space. A click on a chip completes the token in
// the window's query. Its margins (28 left and right, 8 below) are its own.
//
// The application names come from the whole library. They are collected (one pass) only while
// a token is pending, and again only after the library changed: typing costs no pass over the
// clips per keystroke.
class ClipSearchSuggestions : public QWidget {
    Q_OBJECT
public:
    explicit ClipSearchSuggestions(LibraryWindowState &state, QWidget *parent = nullptr);

    const QList<ClipSearchSuggestion> &suggestions() const { return m_suggestions; }
    SearchSuggestionChip *chip(const QString &token) const;

private:
    void refresh();
    void onLibraryChanged(const LibrarySnapshot &snapshot, const LibraryChange &change);
    const QStringList &applications();

    LibraryWindowState &m_state;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_chips = nullptr;
    QString m_query;
    QList<ClipSearchSuggestion> m_suggestions;
    QStringList m_applications;
    bool m_applicationsStale = true;
};

} // namespace ondrel
