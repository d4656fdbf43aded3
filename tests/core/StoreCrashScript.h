#pragma once

#include "model/Models.h"
#include "store/ClipStore.h"
#include "util/Clock.h"

#include <QList>
#include <QUuid>

#include <functional>

namespace ondrel::test::crashscript {

// The library changes the crash tests make, the same in the child that is killed and in the
// test that works out what each acknowledged change left: fixed identifiers and a fixed clock,
// so both sides build byte-for-byte the same libraries. Every kind of change the journal
// records is there (new, moved, replaced and removed clips, tombstones set and cleared,
// preferences, collections, rules), and two rewrites in between.
inline constexpr Date kNow = Date(7.5e8);

inline QUuid idOf(int n) { return QUuid(quint32(0x5eed0000 + n), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }

inline Clip clipNamed(int n, const QString &text)
{
    Clip c = Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
    c.id = idOf(n);
    return c;
}

using Step = std::function<SaveTicket(ClipStore &)>;

inline QList<Step> steps()
{
    const QUuid collection = idOf(100);
    return {
        [](ClipStore &s) { return s.insert(clipNamed(1, QStringLiteral("first clip"))).saved; },
        [](ClipStore &s) { return s.insert(clipNamed(2, QStringLiteral("second clip\nwith a second line"))).saved; },
        [](ClipStore &s) { return s.updatePreferences([](Preferences &p) { p.appearance = QStringLiteral("Light"); }).saved; },
        [collection](ClipStore &s) {
            return s.updateCollections([collection](QList<ClipCollection> &list) {
                       ClipCollection c;
                       c.id = collection;
                       c.name = QStringLiteral("Work");
                       c.modifiedAt = kNow;
                       c.columns = ClipCollection::defaultColumns();
                       list.append(c);
                   }).saved;
        },
        [collection](ClipStore &s) { return s.move({idOf(1)}, collection, QStringLiteral("Done")).saved; },
        [](ClipStore &s) { return s.toggleFavorite(idOf(2)).saved; },
        [](ClipStore &s) { return s.save(); },
        [](ClipStore &s) { return s.insert(clipNamed(3, QStringLiteral("third “clip” ✓"))).saved; },
        [](ClipStore &s) { return s.remove({idOf(2)}).saved; },
        [](ClipStore &s) { return s.undoDeletion().saved; },
        [](ClipStore &s) { return s.update(idOf(1), [](Clip &c) { c.text = QStringLiteral("first clip, edited"); }).saved; },
        // The same content again: the stored clip moves to the top instead.
        [](ClipStore &s) { return s.insert(clipNamed(4, QStringLiteral("third “clip” ✓"))).saved; },
        [](ClipStore &s) { return s.reorder({idOf(2), idOf(1), idOf(3)}).saved; },
        [](ClipStore &s) {
            return s.updateRules([](QList<SmartRule> &rules) {
                       SmartRule r;
                       r.id = idOf(200);
                       r.contains = QStringLiteral("invoice");
                       r.favorite = true;
                       rules.append(r);
                   }).saved;
        },
        [](ClipStore &s) { return s.save(); },
        [](ClipStore &s) { return s.insert(clipNamed(5, QStringLiteral("fifth clip"))).saved; },
        [](ClipStore &s) { return s.remove({idOf(1), idOf(3)}).saved; },
        [](ClipStore &s) { return s.insert(clipNamed(6, QStringLiteral("sixth clip"))).saved; },
    };
}

} // namespace ondrel::test::crashscript
