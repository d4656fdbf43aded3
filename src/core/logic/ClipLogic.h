#pragma once

#include "logic/ClipGrouping.h"
#include "model/Models.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace ondrel {

// The pure content rules on clips. Every function here keeps no state, reads no settings and
// may run on any thread.
namespace ClipLogic {

// Whether the whole text is an inline trigger: a semicolon and 1 to 48 ASCII letters, digits
// or underscores.
bool validTrigger(QStringView text);

// The kind of a text: color, svg, link, code or text.
ClipKind classify(QStringView text);

// Whether the text holds something that looks like a secret: a private key, a password or key
// assignment, a service token, a one-time code or a payment card number.
bool sensitive(QStringView text);

// The case transforms of "Copy as": "Uppercase", "Lowercase", "Title case"; any other mode
// (compared exactly) returns the text unchanged.
QString transform(const QString &text, QStringView mode);

// How an application identity is known. A reverse-domain identity must hold a dot; an identity
// that names an installed desktop entry may not ("firefox"): the entry is enough.
enum class SourceIdentity { reverseDomain, desktopEntry };

// Whether a return reminder can be set for clips from this application identity. Our own
// identities, the screenshot tools, "unknown" and "demo." identities never qualify.
bool supportsSourceReminder(QStringView bundleID, SourceIdentity identity = SourceIdentity::reverseDomain);

// "/Ondrel/<clip id>-<cleaned file name>": the upload path of a shared clip file.
QString sharingPath(const QUuid &clipID, QStringView fileName);

// The sort-order names, in menu order.
QStringList sortOrders();

// The clips that pass the filters and the search text, pinned first, then in the named order.
// `source` "All apps" means every application; an absent kind or collection means every one.
QList<Clip> filter(const QList<Clip> &clips, QStringView query, std::optional<ClipKind> kind, QStringView source,
                   bool favorite, std::optional<QUuid> collection, QStringView sorting);
// The same on shared records: the result holds the library's records, not copies. With a
// limit of 0 or more, only the first `limit` of them (sorting only what is kept).
ClipList filterShared(const ClipList &clips, QStringView query, std::optional<ClipKind> kind, QStringView source,
                bool favorite, std::optional<QUuid> collection, QStringView sorting, qsizetype limit = -1);
// filterShared in two steps, so that a caller can keep the first: the positions in `clips` of
// the clips that pass (in list order), only those of `within` (ascending) tested when given;
// then the clips at such positions in display order, at most `limit` of them when 0 or more.
std::vector<qsizetype> passingPositions(const ClipList &clips, QStringView query, std::optional<ClipKind> kind,
                                        QStringView source, bool favorite, const std::optional<QUuid> &collection,
                                        const std::vector<qsizetype> *within = nullptr);
ClipList sortedAt(const ClipList &clips, const std::vector<qsizetype> &positions, QStringView sorting,
                  qsizetype limit = -1);

// Splits an already filtered and sorted list into titled sections ("None", "Source app" or
// "Date"; any other mode groups by date).
QList<ClipGroup> groups(const QList<Clip> &clips, QStringView by, const DayCalendar &calendar, Date now,
                        const QLocale &locale = QLocale());
QList<SharedClipGroup> groupsShared(const ClipList &clips, QStringView by, const DayCalendar &calendar, Date now,
                              const QLocale &locale = QLocale());

// Combines two whole libraries: the later modification wins per clip (ties stay local), per
// collection the remote side wins on equal dates, tombstones keep the later date.
LibrarySnapshot merge(const LibrarySnapshot &local, const LibrarySnapshot &remote);

} // namespace ClipLogic
} // namespace ondrel
