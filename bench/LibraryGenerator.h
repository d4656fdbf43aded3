/*
 * Builds synthetic clip libraries in memory, either a mix of kinds with collections, rules and
 * tombstones or copied texts alone. Each generator seeds one QRandomGenerator and hands it on to
 * the word picker, so the same count and seed give the same texts and use counts. Every draw moves
 * that shared sequence on, so a draw added, dropped or reordered changes the clips after it.
 * Nothing is written to disk: attachment paths are only strings, and a caller that needs the files
 * has to create them.
 */
#pragma once

#include "model/Models.h"
#include "util/Uuid.h"

#include <QRandomGenerator>

namespace ondrel::bench {

// `count` words picked from `words`, separated by spaces, with a line feed before every
// `lineEvery`-th one.
template <size_t N>
QString wordText(QRandomGenerator &rng, const QString (&words)[N], int count, int lineEvery)
{
    QString text;
    for (int w = 0; w < count; ++w) {
        // Words count from 0 and the first gets no separator, so with `lineEvery` 17 the breaks
        // fall before words 17 and 34. `lineEvery` must not be 0, as it divides from the second
        // word on.
        if (w)
            text += (w % lineEvery == 0) ? u'\n' : u' ';
        text += words[rng.bounded(quint32(N))];
    }
    return text;
}

// Dates of a clip made `i` steps of 37.25 seconds after a fixed time, and the manual order of
// that time.
inline void setGeneratedDates(Clip &c, int i)
{
    // Clip 0 gets 7.0e8 and clip 2 gets 7.0e8 + 74.5, so clips later in the list are newer.
    c.createdAt = Date(7.0e8 + i * 37.25);
    c.modifiedAt = c.createdAt;
    c.lastUsedAt = c.createdAt;
    // Negated, so that a newer clip has the smaller order value.
    c.manualOrder = -c.createdAt.toUnix();
}

// A library with a realistic mix: mostly short texts, some long ones, links, code, some rich
// text, some images and files with attachment paths, a few collections and rules.
inline LibrarySnapshot generateLibrary(int clipCount, quint32 seed = 42)
{
    QRandomGenerator rng(seed);
    LibrarySnapshot s;
    for (int i = 0; i < 8; ++i)
        s.collections.append(ClipCollection::create(QStringLiteral("Collection %1").arg(i)));
    // Twenty rules over eight collections: the first four collections get three rules each, the
    // others two.
    for (int i = 0; i < 20; ++i) {
        SmartRule r = SmartRule::create();
        r.contains = QStringLiteral("keyword%1").arg(i);
        r.collectionID = s.collections.at(i % 8).id;
        s.rules.append(r);
    }
    static const QString words[] = {QStringLiteral("clipboard"), QStringLiteral("invoice"),
                                    QStringLiteral("meeting"),   QStringLiteral("résumé"),
                                    QStringLiteral("https://example.com/path"), QStringLiteral("return x;"),
                                    QStringLiteral("naïve"),     QStringLiteral("日本語"),
                                    QStringLiteral("😀"),         QStringLiteral("lorem"),
                                    QStringLiteral("ipsum"),     QStringLiteral("dolor")};
    s.clips.reserve(clipCount);
    for (int i = 0; i < clipCount; ++i) {
        // One roll from 0 to 99 sets length, kind, rich text and collection, so these traits are
        // tied together. Below 70 a text has 3 to 32 words, from 70 to 94 it has 60 to 259, and
        // from 95 on 800.
        const int roll = int(rng.bounded(100));
        const int wordsInText = roll < 70 ? 3 + int(rng.bounded(30)) : (roll < 95 ? 60 + int(rng.bounded(200)) : 800);
        const QString text = wordText(rng, words, wordsInText, 17);
        ClipKind kind = ClipKind::text;
        if (roll >= 80 && roll < 86)
            kind = ClipKind::link;
        else if (roll >= 86 && roll < 90)
            kind = ClipKind::code;
        else if (roll >= 90 && roll < 96)
            kind = ClipKind::image;
        else if (roll >= 96)
            kind = ClipKind::file;
        Clip c = Clip::create(kind, QString(), text, QStringLiteral("Firefox"), QStringLiteral("firefox-esr"));
        setGeneratedDates(c, i);
        c.useCount = rng.bounded(10);
        if (kind == ClipKind::image || kind == ClipKind::file) {
            c.assetPaths = {QStringLiteral("Assets/") + uuidText(newUuid()) + QStringLiteral("/Screenshot.png")};
            c.fingerprint = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
            c.ocr = QStringLiteral("recognised text on the picture");
        }
        // Independent of the kind: roll 83 is a link with rich text, roll 93 an image with it.
        if (roll % 10 == 3)
            c.richText = QByteArray("{\\rtf1\\ansi ") + text.toUtf8().left(400) + QByteArray("}");
        // Fifteen of the hundred rolls are multiples of 7; roll 21, for example, files its clip in
        // collection 5.
        if (roll % 7 == 0)
            c.collectionID = s.collections.at(roll % 8).id;
        s.clips.append(c);
    }
    // Integer division: 10,000 clips give 500 tombstones, fewer than 20 give none.
    for (int i = 0; i < clipCount / 20; ++i)
        s.tombstones.insert(newUuid(), Date(7.5e8 + i));
    return s;
}

// A library of ordinary copied texts only: sentences and short paragraphs from a few
// applications, about 900 bytes of library.json per clip, without attachments or rich text.
inline LibrarySnapshot generateTextLibrary(int clipCount, quint32 seed = 7)
{
    QRandomGenerator rng(seed);
    LibrarySnapshot s;
    static const QString words[] = {QStringLiteral("the"),     QStringLiteral("meeting"), QStringLiteral("invoice"),
                                    QStringLiteral("project"), QStringLiteral("address"), QStringLiteral("please"),
                                    QStringLiteral("tomorrow"), QStringLiteral("résumé"), QStringLiteral("and"),
                                    QStringLiteral("report"),  QStringLiteral("number"),  QStringLiteral("of"),
                                    QStringLiteral("draft"),   QStringLiteral("café"),    QStringLiteral("to"),
                                    QStringLiteral("schedule")};
    static const QString apps[][2] = {{QStringLiteral("Firefox"), QStringLiteral("firefox-esr")},
                                      {QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")},
                                      {QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal")},
                                      {QStringLiteral("Thunderbird"), QStringLiteral("thunderbird")}};
    s.clips.reserve(clipCount);
    for (int i = 0; i < clipCount; ++i) {
        const int roll = int(rng.bounded(100));
        const int wordsInText = roll < 60 ? 4 + int(rng.bounded(20)) : (roll < 95 ? 30 + int(rng.bounded(90)) : 300);
        const QString text = wordText(rng, words, wordsInText, 23);
        // The bound has to match the number of rows in `apps`.
        const auto &app = apps[rng.bounded(4)];
        Clip c = Clip::create(ClipKind::text, QString(), text, app[0], app[1]);
        setGeneratedDates(c, i);
        c.useCount = rng.bounded(10);
        s.clips.append(c);
    }
    return s;
}

} // namespace ondrel::bench
