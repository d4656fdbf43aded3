/*
 * Turns a clip into one line of text and keeps that line in step with media details that arrive
 * later. bind() collects the attachment paths, drops details that belong to another clip or other
 * paths, and works out a fallback from the clip's text or file count. setMediaDetails() then
 * switches between the details and that stored fallback without counting the text again. It has to
 * follow the bind() of the same clip, because an id other than the bound one is ignored.
 */
#include "ClipMetadataLine.h"

#include "pasteboard/ClipExport.h"
#include "pasteboard/CombinedPreviewProjection.h"

#include <QTextBoundaryFinder>

namespace ondrel {

TextCounts TextCounts::of(QStringView text)
{
    TextCounts counts;
    QStringView counted = text;
    if (text.size() > kMaxCountedUnits) {
        counted = text.left(kMaxCountedUnits);
        // A cut between the halves of a surrogate pair would leave half a character, so 262,143
        // units are counted then instead of 262,144.
        if (counted.back().isHighSurrogate())
            counted.chop(1);
        counts.complete = false;
    }
    // Words: runs between white space. Characters: one per code unit while no unit could join
    // its neighbour into one character (below U+0300, where combining marks start, apart from
    // the CR of a CR LF pair); else the boundaries of user-perceived characters.
    bool inWord = false;
    bool simple = true;
    for (const QChar c : counted) {
        const char16_t u = c.unicode();
        if (u >= 0x300 || u == u'\r')
            simple = false;
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++counts.words;
        }
    }
    if (simple) {
        counts.characters = counted.size();
    } else {
        // The finder starts at 0 and returns each later boundary, the end included, then -1. An
        // "e" followed by U+0301 is two units but one step.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, counted);
        while (finder.toNextBoundary() != -1)
            ++counts.characters;
    }
    return counts;
}

ClipMetadataLine::ClipMetadataLine(QWidget *parent) : ElidedLabel(parent)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
}

QStringList ClipMetadataLine::pathsOf(const Clip &clip)
{
    if (clip.kind != ClipKind::combined)
        return clip.assetPaths;
    try {
        return CombinedPreviewProjection(clip).assetPaths();
    } catch (...) {
        // Too large to preview: no files are counted.
        return {};
    }
}

QString ClipMetadataLine::summaryOf(const Clip &clip, const QStringList &paths, const QString &details)
{
    if (!details.isEmpty())
        return details;
    const bool counted = clip.kind == ClipKind::text || clip.kind == ClipKind::code || clip.kind == ClipKind::svg
                         || clip.kind == ClipKind::combined;
    if (counted) {
        const QString text = ClipExport::text(clip);
        // An empty text falls through to the file count.
        if (!text.isEmpty()) {
            const TextCounts counts = TextCounts::of(text);
            const QString more = counts.complete ? QString() : QStringLiteral("+");
            // The singular needs an exact count: a cut text with one word so far reads "1+ words".
            return QString::number(counts.words) + more
                   + (counts.words == 1 && counts.complete ? QStringLiteral(" word") : QStringLiteral(" words"))
                   + QStringLiteral(" · ") + QString::number(counts.characters) + more + QStringLiteral(" characters");
        }
    }
    if (paths.size() < 2)
        return QString();
    return QString::number(paths.size()) + QStringLiteral(" files");
}

void ClipMetadataLine::bind(const Clip &clip)
{
    QStringList paths = pathsOf(clip);
    // Compared before the members are overwritten below; afterwards no change could be seen.
    if (clip.id != m_id || paths != m_paths)
        m_details.clear();
    m_id = clip.id;
    m_paths = std::move(paths);
    m_fallback = summaryOf(clip, m_paths);
    setFullText(m_details.isEmpty() ? m_fallback : m_details);
}

void ClipMetadataLine::clear()
{
    m_id = QUuid();
    m_paths.clear();
    m_details.clear();
    m_fallback.clear();
    setFullText(QString());
}

void ClipMetadataLine::setMediaDetails(const QUuid &id, const QString &details)
{
    if (id != m_id)
        return;
    m_details = details;
    setFullText(details.isEmpty() ? m_fallback : details);
}

} // namespace ondrel
