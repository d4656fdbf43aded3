#pragma once

#include "LibraryFixture.h"
#include "RuntimeRig.h"
#include "clips/LibraryCommands.h"
#include "library/LibraryWindowState.h"
#include "logic/ClipLogic.h"

#include <QtTest>

#include <algorithm>

namespace ondrel::test {

// Five text clips, Alpha to Echo, shown in that order (newest first), each named in the tests
// by its first letter; the window state with the clip area focused and the commands on it.
// A selection is written "ids|focus|anchor": "BD|D|B" selects Bravo and Delta, with the focus
// on Delta and the anchor on Bravo; "||" is the empty selection.
struct LibraryCommandsRig {
    static inline const QStringList kTitles = {QStringLiteral("Alpha"), QStringLiteral("Bravo"),
                                               QStringLiteral("Charlie"), QStringLiteral("Delta"),
                                               QStringLiteral("Echo")};

    // `sources`: the clips' applications, Alpha first (all "Editor" when empty).
    explicit LibraryCommandsRig(const QStringList &sources = {}) : f(*rig.store)
    {
        for (qsizetype i = kTitles.size() - 1; i >= 0; --i)
            f.add({kTitles.at(i), ClipKind::text, sources.isEmpty() ? QStringLiteral("Editor") : sources.at(i)});
        state = std::make_unique<LibraryWindowState>(*rig.store);
        commands = std::make_unique<LibraryCommands>(*state, rig.runtime->deps());
        state->setLibraryFocused(true);
        state->refresh();
    }

    QUuid id(QChar letter) const
    {
        for (const QString &title : kTitles)
            if (title.at(0) == letter)
                return f.ids.value(title);
        return {};
    }
    QSet<QUuid> ids(const QString &letters) const
    {
        QSet<QUuid> out;
        for (const QChar c : letters)
            out.insert(id(c));
        return out;
    }
    static QString letter(const QString &title) { return title.left(1); }
    QString letter(const QUuid &id) const { return letter(f.ids.key(id)); }
    // Letters of identifiers, in the order given.
    QString letters(const QList<QUuid> &list) const
    {
        QString out;
        for (const QUuid &i : list)
            out += letter(i);
        return out;
    }

    void select(const QString &written)
    {
        const QStringList parts = written.split(u'|');
        ClipSelection selection;
        selection.ids = ids(parts.value(0));
        if (!parts.value(1).isEmpty())
            selection.focusedID = id(parts.value(1).at(0));
        if (!parts.value(2).isEmpty())
            selection.anchor = id(parts.value(2).at(0));
        state->setSelection(selection);
        state->refresh();
    }
    // The selection as written above, its identifiers in display order.
    QString selection() const
    {
        const ClipSelection &s = state->selection();
        return letters(s.ordered(state->visibleIDs())) + u'|' + (s.focusedID ? letter(*s.focusedID) : QString())
               + u'|' + (s.anchor ? letter(*s.anchor) : QString());
    }

    // The clips' first letters in the order their titles appear in `text`.
    static QString lettersIn(const QString &text)
    {
        QList<std::pair<qsizetype, QString>> found;
        for (const QString &title : kTitles)
            if (const qsizetype at = text.indexOf(title); at >= 0)
                found.append({at, letter(title)});
        std::sort(found.begin(), found.end());
        QString out;
        for (const auto &[at, l] : found)
            out += l;
        return out;
    }
    // The text on the clipboard.
    QString clipboardText() const
    {
        for (const platform::Representation &r : rig.board.contents())
            if (r.type == QLatin1String("text/plain"))
                return QString::fromUtf8(r.data);
        return {};
    }

    // The library's manual order, as letters.
    QString manualOrder() const
    {
        QString out;
        for (const Clip &clip : ClipLogic::filter(rig.store->clips().toList(), QString(), std::nullopt,
                                                  LibraryWindowState::kAllApps, false, std::nullopt,
                                                  QStringLiteral("Manual")))
            out += letter(clip.title);
        return out;
    }
    // Gives the clips this manual order (letters) and sorts the window by it.
    void setManualOrder(const QString &order)
    {
        QList<QUuid> list;
        for (const QChar c : order)
            list.append(id(c));
        rig.store->reorder(list);
        rig.store->updatePreferences([](Preferences &p) { p.sorting = QStringLiteral("Manual"); });
        state->refresh();
    }

    RuntimeRig rig;
    LibraryFixture f;
    std::unique_ptr<LibraryWindowState> state;
    std::unique_ptr<LibraryCommands> commands;
};

} // namespace ondrel::test
