/*
 * Tests the newest-first look-ups on a clip list against a reference order. One mixed list is
 * built, its positions are sorted by creation time with std::stable_sort, and the favorites are
 * picked from that order. The look-ups at, for the nth clip, and positions, for a run of them,
 * must then agree with it.
 */
#include "TestRegistry.h"

#include "logic/NewestFirst.h"
#include "model/Models.h"

#include <QtTest>

#include <algorithm>

using namespace ondrel;

class TestNewestFirst : public QObject {
    Q_OBJECT
private slots:
    // Clips created at the same instant keep their library order; the order is found without a
    // sort, so check both look-ups against one on a mixed library.
    void matchesAStableSort()
    {
        const struct {
            const char *text;
            double created;
            bool favorite;
        } rows[] = {{"a", 50, false}, {"tie 1", 70, true}, {"b", 10, true},
                    {"tie 2", 70, false}, {"tie 3", 70, true}, {"c", 90, false}};
        QList<Clip> records;
        for (const auto &row : rows) {
            Clip clip;
            clip.text = QString::fromLatin1(row.text);
            clip.createdAt = Date(row.created);
            clip.favorite = row.favorite;
            records.append(clip);
        }
        const ClipList clips(records);
        QList<qsizetype> sorted;
        for (qsizetype i = 0; i < clips.size(); ++i)
            sorted.append(i);
        // The rows come out as 5, 1, 3, 4, 0, 2, and the favorites as 1, 4, 2. The three clips at
        // 70 stay in library order because the comparison is strict and the sort stable.
        std::stable_sort(sorted.begin(), sorted.end(), [&clips](qsizetype a, qsizetype b) {
            return clips[a].createdAt.seconds > clips[b].createdAt.seconds;
        });
        QList<qsizetype> favorites;
        for (qsizetype i : sorted)
            if (clips[i].favorite)
                favorites.append(i);
        // The fixture does hold a tie that library order decides.
        QCOMPARE(clips[sorted[1]].createdAt.seconds, clips[sorted[2]].createdAt.seconds);

        for (qsizetype n = 0; n < sorted.size(); ++n)
            QCOMPARE(NewestFirst::at(clips, n)->text, clips[sorted[n]].text);
        for (qsizetype n = 0; n < favorites.size(); ++n)
            QCOMPARE(NewestFirst::at(clips, n, true)->text, clips[favorites[n]].text);
        QCOMPARE(NewestFirst::at(clips, sorted.size()), nullptr);
        QCOMPARE(NewestFirst::at(clips, favorites.size(), true), nullptr);
        // A position outside the list on either side gives null, not a clip counted from the end.
        QCOMPARE(NewestFirst::at(clips, -1), nullptr);

        const auto list = [](const std::vector<qsizetype> &positions) {
            return QList<qsizetype>(positions.cbegin(), positions.cend());
        };
        QCOMPARE(list(NewestFirst::positions(clips, -1, false)), sorted);
        QCOMPARE(list(NewestFirst::positions(clips, 3, false)), sorted.first(3));
        QCOMPARE(list(NewestFirst::positions(clips, -1, true)), favorites);
        // A limit above the three favorites returns them all, -1 means no limit, and 0 gives an
        // empty result.
        QCOMPARE(list(NewestFirst::positions(clips, 10, true)), favorites);
        QVERIFY(NewestFirst::positions(clips, 0, false).empty());
    }
};

ONDREL_TEST(TestNewestFirst)
#include "TestNewestFirst.moc"
