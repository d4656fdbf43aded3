/*
 * Splits a list of clips into titled groups, by source or by calendar day, or leaves it as one
 * untitled group. Both public entry points run the same templates, one holding clips as values and
 * the other as shared records. Clips keep their input order inside a group; only the groups are
 * sorted. Day boundaries come from the calendar's time zone, while day titles are formatted from
 * the bare date, apart from any zone.
 */
#include "ClipGrouping.h"

#include "ClipLogic.h"
#include "IcuLocale.h"
#include "LocalizedCompare.h"

#include <QDateTime>

#include <unicode/udat.h>

#include <algorithm>
#include <map>
#include <vector>

namespace ondrel {

QDate DayCalendar::day(Date moment) const
{
    return QDateTime::fromMSecsSinceEpoch(moment.toMSecsSinceEpoch(), timeZone).date();
}

Date DayCalendar::startOfDay(QDate d) const
{
    // The first moment of the day that exists in the zone, which is later than 00:00 where a clock
    // change skips midnight.
    return Date::fromMSecsSinceEpoch(d.startOfDay(timeZone).toMSecsSinceEpoch());
}

QStringList ClipGrouping::modes()
{
    // groupsOf compares against the first two strings literally, so a change here must be made
    // there too.
    return {QStringLiteral("None"), QStringLiteral("Source app"), QStringLiteral("Date")};
}

namespace {

// Formats calendar days in the medium date style of a locale. Qt has no medium style; ICU's is
// the one the platform's date services use.
class MediumDateFormatter {
public:
    explicit MediumDateFormatter(const QLocale &locale) : m_locale(locale)
    {
        const QByteArray localeId = icuLocaleId(locale, "en_US_POSIX");
        // Days are formatted at their noon in UTC, so no time zone can move them.
        static const char16_t utc[] = u"UTC";
        UErrorCode status = U_ZERO_ERROR;
        // A failed open leaves m_format null, and format() then falls back to Qt's short style.
        m_format = udat_open(UDAT_NONE, UDAT_MEDIUM, localeId.constData(), reinterpret_cast<const UChar *>(utc), 3,
                             nullptr, -1, &status);
        if (U_FAILURE(status) && m_format) {
            udat_close(m_format);
            m_format = nullptr;
        }
    }
    ~MediumDateFormatter()
    {
        if (m_format)
            udat_close(m_format);
    }
    // The formatter owns its ICU handle; a copy would close it twice.
    MediumDateFormatter(const MediumDateFormatter &) = delete;
    MediumDateFormatter &operator=(const MediumDateFormatter &) = delete;

    QString format(QDate day) const
    {
        if (m_format) {
            // For 2 January 1970 this is 86,400,000 + 43,200,000 = 129,600,000 ms.
            const UDate when =
                double(day.startOfDay(QTimeZone::utc()).toMSecsSinceEpoch()) + 12.0 * 3600.0 * 1000.0;
            UChar buffer[256];
            UErrorCode status = U_ZERO_ERROR;
            // A text longer than the buffer comes back as a failure status and takes the fallback.
            // Exactly 256 units succeed without a terminator, so the string is built from the
            // length.
            const int32_t length = udat_format(m_format, when, buffer, 256, nullptr, &status);
            if (U_SUCCESS(status) && length <= 256)
                return QString(reinterpret_cast<const QChar *>(buffer), length);
        }
        return m_locale.toString(day, QLocale::ShortFormat);
    }

private:
    QLocale m_locale;
    UDateFormat *m_format = nullptr;
};

} // namespace

QString ClipGrouping::mediumDate(QDate day, const QLocale &locale)
{
    return MediumDateFormatter(locale).format(day);
}

namespace {

// A clip of the input list as a group holds it: a value, or the shared record.
const Clip &element(const QList<Clip> &clips, qsizetype i) { return clips.at(i); }
const ClipRef &element(const ClipList &clips, qsizetype i) { return clips.ref(i); }

template <typename Group, typename Clips>
QList<Group> groupsBySource(const Clips &clips, const QLocale &locale)
{
    QList<Group> sections;
    // Holds positions, not pointers, because appending to sections can move the groups. The
    // positions are stale once the sort below has run.
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip &clip = clips.at(i);
        auto it = indexOf.constFind(clip.source);
        if (it == indexOf.constEnd()) {
            it = indexOf.insert(clip.source, sections.size());
            sections.append(Group{clip.source, {}});
        }
        sections[*it].clips.append(element(clips, i));
    }
    const LocalizedCompare compare(locale);
    // Stable, so titles that compare equal stay in order of first appearance.
    std::stable_sort(sections.begin(), sections.end(),
                     [&](const Group &a, const Group &b) { return compare.lessThan(a.title, b.title); });
    return sections;
}

template <typename Group, typename Clips>
QList<Group> groupsByDay(const Clips &clips, const DayCalendar &calendar, Date now, const QLocale &locale)
{
    const QDate today = calendar.day(now);
    const QDate yesterday = today.addDays(-1).isValid() ? today.addDays(-1) : today;

    // Most inputs are sorted by a date, so consecutive clips mostly fall on one day: the day
    // of the previous clip is kept and its bounds tested before any time-zone conversion.
    std::map<QDate, Group> byDay;
    QDate lastDay;
    Date lastStart, lastEnd;
    // Stays valid while days are added, since std::map does not move its entries on insertion.
    Group *lastGroup = nullptr;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip &clip = clips.at(i);
        if (!(lastGroup && clip.createdAt >= lastStart && clip.createdAt < lastEnd)) {
            lastDay = calendar.day(clip.createdAt);
            lastStart = calendar.startOfDay(lastDay);
            // The next day's start, not 24 hours later: a day with a clock change can last 23 or
            // 25 hours. The end is exclusive, so a clip at exactly that moment belongs to the next
            // day.
            lastEnd = calendar.startOfDay(lastDay.addDays(1));
            lastGroup = &byDay[lastDay];
        }
        lastGroup->clips.append(element(clips, i));
    }

    const MediumDateFormatter formatter(locale);
    QList<Group> sections;
    sections.reserve(qsizetype(byDay.size()));
    // The map is ordered by ascending date, so walking it backwards puts the newest day first.
    for (auto it = byDay.rbegin(); it != byDay.rend(); ++it) {
        Group &group = it->second;
        if (it->first == today)
            group.title = QStringLiteral("Today");
        else if (it->first == yesterday)
            group.title = QStringLiteral("Yesterday");
        else
            group.title = formatter.format(it->first);
        sections.append(std::move(group));
    }
    return sections;
}

template <typename Group, typename Clips>
QList<Group> groupsOf(const Clips &clips, QStringView by, const DayCalendar &calendar, Date now,
                      const QLocale &locale)
{
    // An empty input still gives one group here, but no groups in the other modes.
    if (by == u"None")
        return {Group{QString(), clips}};
    if (by == u"Source app")
        return groupsBySource<Group>(clips, locale);
    // Any other mode string, not just "Date", groups by day.
    return groupsByDay<Group>(clips, calendar, now, locale);
}

} // namespace

QList<ClipGroup> ClipLogic::groups(const QList<Clip> &clips, QStringView by, const DayCalendar &calendar, Date now,
                                   const QLocale &locale)
{
    return groupsOf<ClipGroup>(clips, by, calendar, now, locale);
}

QList<SharedClipGroup> ClipLogic::groupsShared(const ClipList &clips, QStringView by, const DayCalendar &calendar, Date now,
                                         const QLocale &locale)
{
    return groupsOf<SharedClipGroup>(clips, by, calendar, now, locale);
}

} // namespace ondrel
