/*
 * Turns a fired shortcut's identifier into its action. run() tests the identifiers in a fixed
 * order and returns at the first that applies; the paste actions pick a clip from the store and
 * end in paste(), which copies it and then calls the paste hook. The hooks in deps may be empty.
 * The one state kept here is the position of the sequential paste.
 */
#include "ShortcutDispatch.h"

#include "clipboard/ClipboardService.h"
#include "logic/NewestFirst.h"
#include "store/ClipStore.h"
#include "store/MultiClip.h"
#include "util/Uuid.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ondrel {

namespace {

// A whole decimal integer with an optional sign, as the identifiers write their numbers; none
// for an empty text, any other character or a number out of range.
std::optional<qint64> decimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text = text.mid(1);
        if (text.isEmpty())
            return std::nullopt;
    }
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests for overflow before multiplying. With value 922337203685477580 the digit 7 still
        // fits and gives the largest qint64; the digit 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

void ShortcutDispatch::toggleMultiClip(ClipStore &store)
{
    if (store.multiClip().running())
        store.multiClip().finish();
    else
        store.multiClip().begin();
}

void ShortcutDispatch::run(const QString &id)
{
    if (id == Shortcut::saveClipboard().id) {
        m_clipboard.saveCurrentClipboard();
        return;
    }
    if (id == Shortcut::multiClip().id) {
        toggleMultiClip(m_store);
        return;
    }
    const QLatin1String clipPrefix("Clip ");
    if (id.startsWith(clipPrefix)) {
        // A UUID that cannot be read, or whose clip is gone, matches no later branch, so nothing
        // is pasted.
        if (const auto uuid = parseUuid(QStringView(id).mid(clipPrefix.size()))) {
            if (const Clip *clip = m_store.clip(*uuid)) {
                if (deps.rememberPasteTarget)
                    deps.rememberPasteTarget();
                paste(*clip);
                return;
            }
        }
    }
    // Handled before the target is noted below, so this branch does not call rememberPasteTarget
    // itself.
    if (id == QLatin1String("Quick Paste") || id == QLatin1String("Shelf")) {
        if (deps.togglePanel)
            deps.togglePanel(id == QLatin1String("Shelf"));
        return;
    }
    if (deps.rememberPasteTarget)
        deps.rememberPasteTarget();
    const ClipList &clips = m_store.clips();
    if (id == QLatin1String("Sequential paste") && !clips.isEmpty()) {
        // The remainder wraps the count round the library: with 3 clips, count 4 picks index 1.
        // The empty test above also prevents a division by zero.
        const Clip *clip = NewestFirst::at(clips, qsizetype(m_sequence % quint64(clips.size())));
        ++m_sequence;
        paste(*clip);
        return;
    }
    const QLatin1String recentPrefix("Recent ");
    if (id.startsWith(recentPrefix)) {
        const auto n = decimal(QStringView(id).mid(recentPrefix.size()));
        // Counted from 0, so with 5 clips "Recent 4" is the last that works and "Recent 5" does
        // nothing.
        if (n && *n >= 0 && *n < clips.size()) {
            paste(*NewestFirst::at(clips, qsizetype(*n)));
            return;
        }
    }
    const QLatin1String favoritePrefix("Favorite ");
    if (id.startsWith(favoritePrefix)) {
        const auto n = decimal(QStringView(id).mid(favoritePrefix.size()));
        // Counted from 1, so "Favorite 1" asks for index 0. The upper bound is the number of
        // clips, not of favourites; the null test below covers a number beyond the last favourite.
        if (n && *n >= 1 && *n <= clips.size()) {
            if (const Clip *clip = NewestFirst::at(clips, qsizetype(*n - 1), true))
                paste(*clip);
        }
    }
}

void ShortcutDispatch::paste(const Clip &clip)
{
    // The record is copied: writing it marks it used, which replaces the stored one.
    const Clip chosen = clip;
    // A copy that failed has said why; there is nothing to paste then.
    if (!m_clipboard.copy(chosen, QStringLiteral("Original")))
        return;
    if (deps.pasteIntoPreviousApplication)
        deps.pasteIntoPreviousApplication(chosen);
}

} // namespace ondrel
