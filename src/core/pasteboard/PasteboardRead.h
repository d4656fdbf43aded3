#pragma once

#include <QByteArray>

namespace ondrel {

// The outcome of reading one type of the clipboard with a size limit. The reader never holds
// more than the limit plus one byte of it: content above the limit is refused, unread when the
// owner states its size first.
struct PasteboardRead {
    enum class Status {
        data,     // the bytes, at most the limit, never empty
        tooLarge, // more than the limit
        none,     // not offered, refused by the owner, or empty
        timedOut, // the owner did not answer, or not in time
        failed,   // the transfer broke off (owner gone, protocol error, no display)
    };

    Status status = Status::none;
    QByteArray bytes;

    bool hasData() const { return status == Status::data; }

    // Bytes already in memory, judged against a limit.
    static PasteboardRead of(QByteArray bytes, qsizetype maxBytes)
    {
        if (bytes.isEmpty())
            return {};
        if (bytes.size() > maxBytes)
            return {Status::tooLarge, {}};
        return {Status::data, std::move(bytes)};
    }
    static PasteboardRead withStatus(Status status) { return {status, {}}; }
};

} // namespace ondrel
