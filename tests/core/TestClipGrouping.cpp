/*
 * Checks how a clip list is split into titled sections by mode name, calendar, current time and
 * default locale. "None" keeps one untitled section, "Source app" sorts sections by name, and
 * "Date" makes one section per calendar day, newest first. Inside a section the input order is
 * kept in every mode tested. Results are mostly flattened by outline() into one string, so titles,
 * section order and clip order are compared together. Date titles depend on the default locale,
 * which is therefore set before each test and reset after it.
 */
#include "TestRegistry.h"

#include "logic/ClipLogic.h"

#include <QtTest>

using namespace ondrel;

namespace {

// Only the date and time fields of the parsed value are kept, and they are read again in the given
// zone. For example, 2026-03-29T23:30:00 is 23:30 UTC by default, but 21:30 UTC when read in
// Berlin summer time.
Date at(const QString &iso, const QTimeZone &zone = QTimeZone::utc())
{
    const QDateTime dt = QDateTime::fromString(iso, Qt::ISODate);
    return Date::fromMSecsSinceEpoch(QDateTime(dt.date(), dt.time(), zone).toMSecsSinceEpoch());
}

// The name is stored as the title, which is what outline() prints to identify the clip.
Clip clipAt(const QString &name, Date created, const QString &source = QString())
{
    Clip c;
    c.id = QUuid::createUuid();
    c.title = name;
    c.createdAt = created;
    c.source = source;
    return c;
}

// "Section title: clip, clip | ..." for compact comparisons.
QString outline(const QList<ClipGroup> &groups)
{
    QStringList parts;
    for (const ClipGroup &g : groups) {
        QStringList names;
        for (const Clip &c : g.clips)
            names.append(c.title);
        // An untitled section still prints its colon, so a single unnamed section with clips b and
        // a reads ": b, a".
        parts.append(g.title + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

class TestClipGrouping : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row. Without a fixed locale, the expected
    // titles such as "Dec 1, 2026" would depend on the machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Also needed because mediumDateFollowsLocale() changes the default itself. Cleanup runs even
    // when a check has failed.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void emptyList()
    {
        const DayCalendar utc(QTimeZone::utc());
        const QList<ClipGroup> none = ClipLogic::groups({}, u"None", utc, Date(0));
        // With nothing to show, "None" still returns its one section with no clips, while the
        // other two modes return no sections. Callers cannot treat an empty input alike in all
        // modes.
        QCOMPARE(none.size(), 1);
        QCOMPARE(none.first().title, QString());
        QVERIFY(none.first().clips.isEmpty());
        QVERIFY(ClipLogic::groups({}, u"Source app", utc, Date(0)).isEmpty());
        QVERIFY(ClipLogic::groups({}, u"Date", utc, Date(0)).isEmpty());
    }

    void noneKeepsOrder()
    {
        // Neither sorting by name nor putting the newest first would give b, a, so the result
        // shows that the input order is untouched.
        const QList<Clip> clips{clipAt("b", Date(1)), clipAt("a", Date(2))};
        QCOMPARE(outline(ClipLogic::groups(clips, u"None", DayCalendar(QTimeZone::utc()), Date(0))),
                 QStringLiteral(": b, a"));
    }

    void byDate_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QList<Clip>>("clips");
        QTest::addColumn<QString>("expected");
        const QTimeZone berlin("Europe/Berlin");

        // A future day gets a date title and comes before Today. The clip at exactly 00:00 already
        // belongs to the new day, and old (12:00) stays before old2 (08:00) only because the input
        // has them so.
        QTest::newRow("today, yesterday, future and older, input order kept")
            << QStringLiteral("UTC") << QStringLiteral("2026-12-16T10:00:00")
            << QList<Clip>{clipAt("early", at("2026-12-16T00:00:00")), clipAt("old", at("2026-12-01T12:00:00")),
                           clipAt("late", at("2026-12-16T23:59:00")), clipAt("eve", at("2026-12-15T23:59:00")),
                           clipAt("future", at("2026-12-17T01:00:00")), clipAt("old2", at("2026-12-01T08:00:00"))}
            << QStringLiteral("Dec 17, 2026: future | Today: early, late | Yesterday: eve | Dec 1, 2026: old, old2");
        // The second clip is 60 seconds older than the current time but lies on the previous date,
        // so the calendar day decides and not the elapsed time.
        QTest::newRow("a minute-old clip from before midnight is yesterday")
            << QStringLiteral("UTC") << QStringLiteral("2026-12-16T00:00:30")
            << QList<Clip>{clipAt("now", at("2026-12-16T00:00:10")), clipAt("minute", at("2026-12-15T23:59:30"))}
            << QStringLiteral("Today: now | Yesterday: minute");
        // Berlin is one hour ahead of UTC in December: 23:30 UTC on the 15th is 00:30 on the 16th
        // there, while 22:30 UTC is still 23:30 on the 15th.
        QTest::newRow("days begin in the calendar's time zone")
            << QStringLiteral("Europe/Berlin") << QStringLiteral("2026-12-16T10:00:00")
            << QList<Clip>{clipAt("after Berlin midnight", at("2026-12-15T23:30:00")),
                           clipAt("before Berlin midnight", at("2026-12-15T22:30:00"))}
            << QStringLiteral("Today: after Berlin midnight | Yesterday: before Berlin midnight");
        // Clocks in Berlin go forward on 29 March 2026. Going back a fixed 24 hours from midnight
        // on the 30th would reach 23:00 on the 28th and wrongly take the 23:30 clip into
        // Yesterday.
        QTest::newRow("a 23-hour day is one section")
            << QStringLiteral("Europe/Berlin") << QStringLiteral("2026-03-30T10:00:00")
            << QList<Clip>{clipAt("late", at("2026-03-29T23:30:00", berlin)),
                           clipAt("early", at("2026-03-29T00:30:00", berlin)),
                           clipAt("day before", at("2026-03-28T23:30:00", berlin))}
            << QStringLiteral("Yesterday: late, early | Mar 28, 2026: day before");
        // In São Paulo clocks skipped from 00:00 to 01:00 on this date, so the day begins at 03:00
        // UTC. The clip at 02:30 UTC is 23:30 the evening before, the one at 03:30 UTC is 01:30,
        // and 01:00 UTC on the 5th is still 23:00 on the 4th.
        QTest::newRow("a day that starts at 01:00")
            << QStringLiteral("America/Sao_Paulo") << QStringLiteral("2018-11-04T15:00:00")
            << QList<Clip>{clipAt("night", at("2018-11-05T01:00:00")), clipAt("morning", at("2018-11-04T03:30:00")),
                           clipAt("eve", at("2018-11-04T02:30:00"))}
            << QStringLiteral("Today: night, morning | Yesterday: eve");
    }
    void byDate()
    {
        QFETCH(QString, zone);
        QFETCH(QString, now);
        QFETCH(QList<Clip>, clips);
        QFETCH(QString, expected);
        const DayCalendar calendar{QTimeZone(zone.toUtf8())};
        // A system without data for this zone fails here with a clear cause instead of with a
        // puzzling outline.
        QVERIFY(calendar.timeZone.isValid());
        QCOMPARE(outline(ClipLogic::groups(clips, u"Date", calendar, at(now))), expected);
        // Any other mode name groups by date too.
        QCOMPARE(outline(ClipLogic::groups(clips, u"Week", calendar, at(now))), expected);
    }

    // Days are sorted newest first even if the input runs the other way, but the clips inside a
    // day are not reversed with them.
    void oldestFirstInputKeepsOrderInsideDays()
    {
        QList<Clip> clips{clipAt("d1 early", at("2026-12-10T08:00:00")), clipAt("d1 late", at("2026-12-10T18:00:00")),
                          clipAt("d2 early", at("2026-12-11T08:00:00")), clipAt("d2 late", at("2026-12-11T18:00:00"))};
        QCOMPARE(outline(ClipLogic::groups(clips, u"Date", DayCalendar(QTimeZone::utc()), at("2026-12-16T10:00:00"))),
                 QStringLiteral("Dec 11, 2026: d2 early, d2 late | Dec 10, 2026: d1 early, d1 late"));
    }

    void mediumDateFollowsLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("Dec 1, 2026");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("01.12.2026");
        QTest::newRow("British English") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                         << QStringLiteral("1 Dec 2026");
        // The C locale gives the same form as US English.
        QTest::newRow("C locale") << QLocale::c() << QStringLiteral("Dec 1, 2026");
    }
    void mediumDateFollowsLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QCOMPARE(ClipGrouping::mediumDate(QDate(2026, 12, 1), locale), text);
        // The first check passes the locale directly. This one goes through the default locale,
        // which groups() uses for its titles.
        QLocale::setDefault(locale);
        const QList<Clip> clips{clipAt("x", at("2026-12-01T12:00:00"))};
        // The current time is 15 days later, so the section gets a date title and not Today or
        // Yesterday.
        QCOMPARE(ClipLogic::groups(clips, u"Date", DayCalendar(QTimeZone::utc()), at("2026-12-16T10:00:00")).first().title,
                 text);
    }

    // Clips without a source come first under an empty title. Names compare by number, so App 9
    // precedes App 10, and without regard to case: by plain character codes "Safari" would come
    // before "browser".
    void bySource()
    {
        const QList<Clip> clips{clipAt("s1", Date(1), QStringLiteral("Safari")),
                                clipAt("n1", Date(2), QString()),
                                clipAt("a10", Date(3), QStringLiteral("App 10")),
                                clipAt("s2", Date(4), QStringLiteral("Safari")),
                                clipAt("a9", Date(5), QStringLiteral("App 9")),
                                clipAt("b", Date(6), QStringLiteral("browser")),
                                clipAt("n2", Date(7), QString())};
        QCOMPARE(outline(ClipLogic::groups(clips, u"Source app", DayCalendar(QTimeZone::utc()), Date(0))),
                 QStringLiteral(": n1, n2 | App 9: a9 | App 10: a10 | browser: b | Safari: s1, s2"));
    }

    // Names that differ only in case sort alike but must not be merged, and both Firefox clips
    // must meet in one section although another clip lies between them.
    void bySourceKeepsCaseVariantsApart()
    {
        const QList<Clip> clips{clipAt("1", Date(1), QStringLiteral("Firefox")),
                                clipAt("2", Date(2), QStringLiteral("firefox")),
                                clipAt("3", Date(3), QStringLiteral("Firefox"))};
        const QList<ClipGroup> groups = ClipLogic::groups(clips, u"Source app", DayCalendar(QTimeZone::utc()), Date(0));
        QCOMPARE(groups.size(), 2);
        QStringList seen;
        for (const ClipGroup &g : groups)
            seen.append(outline({g}));
        // The order of the two sections is left open by this test. Sorting the outlines gives a
        // fixed sequence, with the capital F first.
        seen.sort();
        QCOMPARE(seen, (QStringList{"Firefox: 1, 3", "firefox: 2"}));
    }
};

ONDREL_TEST(TestClipGrouping)
#include "TestClipGrouping.moc"
