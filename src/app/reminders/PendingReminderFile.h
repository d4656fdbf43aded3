#pragma once

#include "ReminderNotifications.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ondrel {

// The reminder notifications still pending when Ondrel quits, kept in one private JSON file
// of the user's state folder so that the next run arms them again:
//   {"reminders":[{"identifier":…,"title":…,"body":…,"date":<seconds since 2001>},…]}
// The file is replaced atomically (0600, in a 0700 folder) and read whole at start. Blocking:
// writes run off the main thread.
namespace PendingReminderFile {

// What an unreadable file is renamed to, so that a fresh list never overwrites it.
inline const QString kUnreadableSuffix = QStringLiteral(".unreadable");
// No real list comes near this; a larger file is refused as unreadable.
inline constexpr qint64 kMaxFileBytes = qint64(1) << 20;

// ~/.local/state/Ondrel/pending-reminders.json, or the same under $XDG_STATE_HOME.
QString defaultPath();

QByteArray encode(const QList<ReminderNotice> &notices);
// Throws DecodingError when the bytes are not such a list (a notice without an identifier
// included).
QList<ReminderNotice> decode(const QByteArray &bytes);

// The notices in the file, in their order; none when there is no file. A file that cannot be
// read as such a list is moved aside (its name plus kUnreadableSuffix) and the error thrown,
// so that nothing written later replaces what it held.
QList<ReminderNotice> read(const QString &path);
// Replaces the file with these notices, creating its folder privately when missing. Throws
// FileError or PosixError; the file is then unchanged.
void write(const QString &path, const QList<ReminderNotice> &notices);

} // namespace PendingReminderFile
} // namespace ondrel
