/*
 * Checks when each reminder preset falls due, along with the names and titles of the presets. The
 * start is passed in and no clock is read, so the results do not depend on the day of the run.
 * Tables write moments as ISO 8601 text, which at() turns into a Date and iso() turns back into
 * UTC text for comparison. Fixed intervals are plain additions, while the morning preset depends
 * on the calendar of a zone, so most rows there concern clock changes.
 */
#include "TestRegistry.h"

#include "reminders/QuickReminder.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace ondrel;
using Preset = QuickReminder::Preset;

// Needed because the intervals table has a column of this type.
Q_DECLARE_METATYPE(ondrel::QuickReminder::Preset)

namespace {

// An ISO 8601 moment with its offset ("2024-03-09T22:00:00-05:00", "...Z").
Date at(const QString &iso)
{
    // The offset in the text is resolved here, so the same moment written for two zones gives the
    // same Date. A mistyped entry aborts the run, as an invalid moment would make the comparison
    // meaningless.
    const QDateTime moment = QDateTime::fromString(iso, Qt::ISODate);
    if (!moment.isValid())
        qFatal("bad moment in test table: %s", qPrintable(iso));
    return Date::fromMSecsSinceEpoch(moment.toMSecsSinceEpoch());
}

// A missing date becomes "none", so tables can expect it like any other text. Qt::ISODate leaves
// out milliseconds, which is why the tests compare the seconds as well.
QString iso(std::optional<Date> date)
{
    if (!date)
        return QStringLiteral("none");
    return QDateTime::fromMSecsSinceEpoch(date->toMSecsSinceEpoch(), Qt::UTC).toString(Qt::ISODate);
}

// Made-up zones whose clocks change at 09:00 local time on 2024-05-02, which no real zone does.
//  "gap at nine": UTC+0 jumps to UTC+1 at 09:00 local, so 09:00-09:59 does not exist.
//  "nine twice": UTC+1 falls back to UTC+0 at 09:30 local, so 08:30-09:29 happens twice.
QuickReminder::OffsetAt madeUpZone(const QString &name)
{
    // The functions returned take seconds since the epoch in UTC and give the offset in seconds.
    // At 09:00 UTC this zone goes from 0 to 3600, so local time passes from 08:59:59 to 10:00.
    const qint64 gapAt = QDateTime(QDate(2024, 5, 2), QTime(9, 0), Qt::UTC).toSecsSinceEpoch();
    // 08:30 UTC is 09:30 local at UTC+1, and the clock then shows 08:30 again.
    const qint64 fallBackAt = QDateTime(QDate(2024, 5, 2), QTime(8, 30), Qt::UTC).toSecsSinceEpoch();
    if (name == u"gap at nine")
        return [gapAt](qint64 s) { return s < gapAt ? 0 : 3600; };
    if (name == u"nine twice")
        return [fallBackAt](qint64 s) { return s < fallBackAt ? 3600 : 0; };
    // An empty function tests false, which sends tomorrowMorning() to a real QTimeZone.
    return {};
}

} // namespace

class TestQuickReminder : public QObject {
    Q_OBJECT
private slots:
    void presetsInMenuOrder()
    {
        // Collected in the order of all(), so the comparison covers the order of the menu as well
        // as the wording.
        QStringList raw, titles;
        for (const Preset preset : QuickReminder::all()) {
            raw.append(QuickReminder::rawValue(preset));
            titles.append(QuickReminder::title(preset));
        }
        QCOMPARE(raw, (QStringList{"fifteenMinutes", "thirtyMinutes", "oneHour", "threeHours", "tomorrowMorning"}));
        QCOMPARE(titles, (QStringList{"In 15 minutes", "In 30 minutes", "In 1 hour", "In 3 hours", "Tomorrow at 9 AM"}));
    }

    void fromRawValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("preset"); // -1: none
        QTest::newRow("first") << "fifteenMinutes" << int(Preset::fifteenMinutes);
        QTest::newRow("last") << "tomorrowMorning" << int(Preset::tomorrowMorning);
        // Raw values must match exactly: case and surrounding space count, and menu titles are not
        // accepted.
        QTest::newRow("another capitalisation") << "OneHour" << -1;
        QTest::newRow("all lower case") << "tomorrowmorning" << -1;
        QTest::newRow("surrounding space") << " oneHour" << -1;
        QTest::newRow("a menu title") << "In 1 hour" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void fromRawValue()
    {
        QFETCH(QString, text);
        QFETCH(int, preset);
        const std::optional<Preset> found = QuickReminder::fromRawValue(text);
        QCOMPARE(found ? int(*found) : -1, preset);
    }

    // Intervals are absolute time: a clock change in between does not shift them.
    void intervals_data()
    {
        QTest::addColumn<Preset>("preset");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("due");
        QTest::newRow("15 minutes") << Preset::fifteenMinutes << "UTC" << "2024-05-01T23:50:00Z" << "2024-05-02T00:05:00Z";
        QTest::newRow("30 minutes, fractional seconds kept")
            << Preset::thirtyMinutes << "Asia/Tokyo" << "2024-05-01T10:00:00.250Z" << "2024-05-01T10:30:00.250Z";
        // The start is 00:30 UTC and the result 01:30 UTC. Local clocks go from 01:30 to 03:30,
        // although only one hour passes.
        QTest::newRow("1 hour across the spring change in Berlin")
            << Preset::oneHour << "Europe/Berlin" << "2024-03-31T01:30:00+01:00" << "2024-03-31T01:30:00Z";
        // From 05:30 to 06:30 UTC: the clock in New York shows 01:30 both times, first at -04:00
        // and then at -05:00.
        QTest::newRow("1 hour across the autumn change in New York")
            << Preset::oneHour << "America/New_York" << "2024-11-03T01:30:00-04:00" << "2024-11-03T06:30:00Z";
        QTest::newRow("3 hours across the spring change in New York")
            << Preset::threeHours << "America/New_York" << "2024-03-10T00:30:00-05:00" << "2024-03-10T08:30:00Z";
        QTest::newRow("an invalid zone does not matter") << Preset::oneHour << "Nowhere/Nothing" << "2024-05-01T12:00:00Z"
                                                         << "2024-05-01T13:00:00Z";
    }
    void intervals()
    {
        QFETCH(Preset, preset);
        QFETCH(QString, zone);
        QFETCH(QString, from);
        QFETCH(QString, due);
        const std::optional<Date> result = QuickReminder::date(preset, at(from), QTimeZone(zone.toUtf8()));
        QVERIFY(result);
        // Compared as seconds because iso() would hide the quarter second in the Tokyo row.
        QCOMPARE(result->seconds, at(due).seconds);
    }

    void tomorrowMorning_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("due"); // UTC, or "none"
        QTest::newRow("one second before midnight: 9 hours and 1 second later")
            << "UTC" << "2024-05-01T23:59:59Z" << "2024-05-02T09:00:00Z";
        // "Tomorrow" is the next calendar day in the zone, not the next nine o'clock. From
        // midnight that is 33 hours away.
        QTest::newRow("at midnight: the next day, not the same morning")
            << "UTC" << "2024-05-01T00:00:00Z" << "2024-05-02T09:00:00Z";
        QTest::newRow("just before nine: the next day") << "UTC" << "2024-05-01T08:59:00Z" << "2024-05-02T09:00:00Z";
        QTest::newRow("fractional start") << "UTC" << "2024-05-01T23:59:59.900Z" << "2024-05-02T09:00:00Z";
        QTest::newRow("last day of the year") << "UTC" << "2024-12-31T18:00:00Z" << "2025-01-01T09:00:00Z";
        QTest::newRow("leap day") << "UTC" << "2024-02-28T10:00:00Z" << "2024-02-29T09:00:00Z";
        // The same moment is the evening of the 9th in New York and the 10th in Tokyo.
        QTest::newRow("New York: its own evening, the morning after the spring change")
            << "America/New_York" << "2024-03-10T03:00:00Z" << "2024-03-10T13:00:00Z";
        // 03:00 UTC is noon on the 10th in Tokyo, so the reminder falls on the 11th at 09:00,
        // which is midnight UTC.
        QTest::newRow("Tokyo: the same moment, another day")
            << "Asia/Tokyo" << "2024-03-10T03:00:00Z" << "2024-03-11T00:00:00Z";
        // The start is already 01:30 on 2 June at +05:30, so tomorrow is the 3rd, and 09:00 there
        // is 03:30 UTC.
        QTest::newRow("half-hour zone") << "Asia/Kolkata" << "2024-06-01T20:00:00Z" << "2024-06-03T03:30:00Z";
        // The offset must be that of the due moment, not of the start: 09:00 at +02:00 is 07:00
        // UTC, where the starting offset would give 08:00.
        QTest::newRow("Berlin: the day of the spring change has 23 hours")
            << "Europe/Berlin" << "2024-03-30T12:00:00+01:00" << "2024-03-31T07:00:00Z";
        QTest::newRow("Berlin: the day of the autumn change has 25 hours")
            << "Europe/Berlin" << "2024-10-26T20:00:00+02:00" << "2024-10-27T08:00:00Z";
        QTest::newRow("Berlin: from within the repeated hour")
            << "Europe/Berlin" << "2024-10-27T02:30:00+01:00" << "2024-10-28T08:00:00Z";
        // The offset grows from +10:30 to +11:00 overnight, so 09:00 on the 6th is 22:00 UTC on
        // the 5th.
        QTest::newRow("Lord Howe: a half-hour change") << "Australia/Lord_Howe" << "2024-10-05T12:00:00+10:30"
                                                       << "2024-10-05T22:00:00Z";
        // Samoa skipped 30 December 2011: its nine o'clock does not exist, the next moment that
        // does is midnight starting the 31st.
        QTest::newRow("Samoa: tomorrow was skipped")
            << "Pacific/Apia" << "2011-12-29T12:00:00-10:00" << "2011-12-30T10:00:00Z";
        QTest::newRow("a zone that does not exist") << "Nowhere/Nothing" << "2024-05-01T12:00:00Z" << "none";
        // Local time jumps from 09:00 to 10:00, so the first moment that exists is 10:00 local, or
        // 09:00 UTC.
        QTest::newRow("made up: nine o'clock skipped, the first moment after")
            << "gap at nine" << "2024-05-01T12:00:00Z" << "2024-05-02T09:00:00Z";
        // 09:00 comes at 08:00 UTC and again at 09:00 UTC; the earlier one is expected.
        QTest::newRow("made up: nine o'clock twice, the first of them")
            << "nine twice" << "2024-05-01T12:00:00Z" << "2024-05-02T08:00:00Z";
    }
    void tomorrowMorning()
    {
        QFETCH(QString, zone);
        QFETCH(QString, from);
        QFETCH(QString, due);
        std::optional<Date> result;
        if (const QuickReminder::OffsetAt made = madeUpZone(zone)) {
            result = QuickReminder::date(Preset::tomorrowMorning, at(from), made);
        } else {
            const QTimeZone timeZone(zone.toUtf8());
            // Skips only when the system's zone data lacks a real zone. The invented name is meant
            // to be invalid and has to reach date(), which answers with no date.
            if (zone != u"Nowhere/Nothing" && !timeZone.isValid())
                QSKIP("this system has no such time zone");
            result = QuickReminder::date(Preset::tomorrowMorning, at(from), timeZone);
        }
        QCOMPARE(iso(result), due);
        if (result)
            QCOMPARE(result->seconds, at(due).seconds); // whole seconds, no fraction left over
    }

    void outOfRangeStartGivesNoMorning_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("not a number") << std::nan("");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        // Finite, but far beyond what a 64-bit count of seconds can hold, so a check for infinity
        // alone would let it through.
        QTest::newRow("far future") << 1e300;
    }
    void outOfRangeStartGivesNoMorning()
    {
        QFETCH(double, seconds);
        // UTC is a valid zone, so "none" can only come from the start value.
        QCOMPARE(iso(QuickReminder::date(Preset::tomorrowMorning, Date(seconds), QTimeZone::utc())), QStringLiteral("none"));
    }
};

ONDREL_TEST(TestQuickReminder)
#include "TestQuickReminder.moc"
