/*
 * Turns the list of pending reminders into JSON and back, and keeps it in one file. write()
 * prepares the folder, encodes the list and replaces the file; read() loads it and decodes all of
 * it or throws. encode() and decode() spell the same field names separately, so a change to one
 * needs the same change in the other.
 */
#include "PendingReminderFile.h"

#include "io/AtomicFile.h"
#include "io/FileSystem.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "util/Errors.h"
#include "util/PosixError.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace ondrel::PendingReminderFile {

QString defaultPath()
{
    // Qt 6.4 knows no state location: the XDG rule, an absolute $XDG_STATE_HOME or
    // ~/.local/state.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Ondrel/pending-reminders.json");
}

// An empty list gives an object with an empty "reminders" array, which decode() reads back as no
// notices.
QByteArray encode(const QList<ReminderNotice> &notices)
{
    json::JsonWriter writer;
    writer.beginObject();
    writer.key("reminders");
    writer.beginArray();
    for (const ReminderNotice &notice : notices) {
        writer.beginObject();
        writer.key("identifier");
        writer.value(notice.identifier);
        writer.key("title");
        writer.value(notice.title);
        writer.key("body");
        writer.value(notice.body);
        writer.key("date");
        writer.valueDouble(notice.date.seconds);
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    return writer.take();
}

QList<ReminderNotice> decode(const QByteArray &bytes)
{
    const auto document = json::JsonDocument::parse(bytes);
    const json::ArrayReader list = document->root().toObject().required("reminders").toArray();
    QList<ReminderNotice> notices;
    notices.reserve(list.size());
    list.forEach([&](const json::ValueReader &entry, qsizetype) {
        const json::ObjectReader fields = entry.toObject();
        ReminderNotice notice;
        notice.identifier = fields.required("identifier").toString();
        // One bad notice refuses the whole list; skipping it would let the next write lose it
        // unnoticed. An empty title or body is accepted.
        if (notice.identifier.isEmpty())
            fields.required("identifier").fail(QStringLiteral("is empty"));
        notice.title = fields.required("title").toString();
        notice.body = fields.required("body").toString();
        notice.date = Date(fields.required("date").toDouble());
        notices.append(std::move(notice));
    });
    return notices;
}

QList<ReminderNotice> read(const QString &path)
{
    // A missing file is the normal first start, not an error, and nothing is renamed.
    if (!fs::exists(path))
        return {};
    try {
        return decode(fs::readAll(path, kMaxFileBytes));
    } catch (const Error &) {
        // Kept for whoever wants to look; a later list goes into a new file.
        const QString aside = path + kUnreadableSuffix;
        // rename() replaces an earlier file of that name, so only the latest unreadable one is
        // kept. Once it is moved, the next read() finds no file and returns an empty list.
        std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData());
        // Passes on the original error, whether or not the rename worked.
        throw;
    }
}

void write(const QString &path, const QList<ReminderNotice> &notices)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder must exist before the file is written into it.
    fs::makePrivateFolders(folder);
    // A folder made earlier by someone else's rules is made private as well.
    fs::setMode(folder, 0700);
    AtomicFile::write(path, encode(notices));
}

} // namespace ondrel::PendingReminderFile
