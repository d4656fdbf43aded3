/*
 * Builds new records with fresh identifiers and current dates, supplies the default settings, and
 * decides whether a smart rule applies to a clip. Clip::create falls back on derivedTitle when it
 * gets no title, and SmartRule::matches searches the string that Clip::searchText joins. The named
 * shortcuts are looked up by position in the shared default list, so the order of that list
 * matters.
 */
#include "Models.h"

#include "util/Clock.h"
#include "util/Text.h"
#include "util/Uuid.h"

namespace ondrel {

const QList<Shortcut> &Shortcut::defaults()
{
    // Filled on the first call, which the language makes thread-safe; every caller then shares
    // this one list by reference.
    static const QList<Shortcut> list = [] {
        constexpr quint32 ctrlCmd = kControl | kCommand;
        QList<Shortcut> l;
        l.reserve(20);
        l.append(Shortcut(QStringLiteral("Quick Paste"), 9, ctrlCmd, true));
        l.append(Shortcut(QStringLiteral("Save Current Clipboard"), 8, kControl | kShift | kCommand, true));
        l.append(Shortcut(QStringLiteral("Multi-Clip"), 8, kShift | kCommand, true));
        l.append(Shortcut(QStringLiteral("Shelf"), 1, ctrlCmd, true));
        l.append(Shortcut(QStringLiteral("Sequential paste"), 125, kCommand, false));
        // Virtual key codes of the digit keys 0 to 9.
        constexpr quint32 digitKeys[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        // The index is the digit: "Recent 0" gets digitKeys[0], which is 29, and "Favorite 1"
        // below gets digitKeys[1], which is 18.
        for (int i = 0; i < 10; ++i)
            l.append(Shortcut(QStringLiteral("Recent %1").arg(i), digitKeys[i], ctrlCmd, true));
        for (int i = 1; i <= 5; ++i)
            l.append(Shortcut(QStringLiteral("Favorite %1").arg(i), digitKeys[i], kControl | kOption | kCommand, true));
        return l;
    }();
    return list;
}

// Position 1 in defaults(); inserting an entry before it would silently return another shortcut.
const Shortcut &Shortcut::saveClipboard() { return defaults().at(1); }

const Shortcut &Shortcut::multiClip() { return defaults().at(2); }

QString Clip::derivedTitle(const QString &text)
{
    const QStringList lines = text::splitLines(text, true);
    if (lines.isEmpty())
        return QStringLiteral("Untitled clip");
    return text::leftGraphemes(lines.first(), 90);
}

Clip Clip::create(ClipKind kind, const QString &title, const QString &text, const QString &source,
                  const QString &sourceBundleID)
{
    Clip c;
    c.id = newUuid();
    // One reading of the clock, so the three dates of a new clip are equal.
    const Date now = Clock::now();
    c.createdAt = now;
    c.modifiedAt = now;
    c.lastUsedAt = now;
    // Negated so that ascending order puts newer clips first: one made at 1000 gets -1000, below
    // the -900 of one made at 900.
    c.manualOrder = -now.toUnix();
    c.kind = kind;
    c.text = text;
    c.source = source;
    c.sourceBundleID = sourceBundleID;
    c.title = title.isEmpty() ? derivedTitle(text) : title;
    return c;
}

QString Clip::searchText() const
{
    QString s;
    s.reserve(title.size() + text.size() + source.size() + ocr.size() + 3);
    s += title;
    s += u' ';
    s += text;
    s += u' ';
    s += source;
    s += u' ';
    s += ocr;
    return s;
}

QStringList ClipCollection::defaultColumns()
{
    return {QStringLiteral("Saved"), QStringLiteral("In progress"), QStringLiteral("Done")};
}

ClipCollection ClipCollection::create(const QString &name)
{
    ClipCollection c;
    c.id = newUuid();
    c.name = name;
    c.modifiedAt = Clock::now();
    c.columns = defaultColumns();
    return c;
}

SmartRule SmartRule::create()
{
    SmartRule r;
    // A new rule is enabled but has no condition yet, so matches() refuses every clip until one is
    // set.
    r.id = newUuid();
    return r;
}

bool SmartRule::matches(const Clip &clip) const
{
    if (!enabled)
        return false;
    if (!contains.isEmpty() && !text::containsCaseInsensitive(clip.searchText(), contains))
        return false;
    // Without this test a rule with no condition would accept every clip.
    if (contains.isEmpty() && source.isEmpty() && !kind)
        return false;
    // Either the bundle identifier or the source name may contain the wanted source; the
    // conditions that are set must all hold.
    if (!source.isEmpty() && !text::containsCaseInsensitive(clip.sourceBundleID, source)
        && !text::containsCaseInsensitive(clip.source, source))
        return false;
    return !kind || clip.kind == *kind;
}

QStringList Preferences::defaultIgnoredApps()
{
    return {QStringLiteral("org.keepassxc.KeePassXC"),  QStringLiteral("com.bitwarden.desktop"),
            QStringLiteral("bitwarden"),                QStringLiteral("1password"),
            QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("org.kde.kwalletmanager5")};
}

} // namespace ondrel
