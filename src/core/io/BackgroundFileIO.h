#pragma once

#include "BoundedFile.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/qtconcurrenttask.h>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace ondrel {

// Blocking file work moved off the main thread, and the blocking steps such work is made of.
// All members are static; there is no state.
//
// With g++ 12, co_await a named value (a local QFuture or Task), never a temporary with a
// destructor: the compiler destroys such a temporary twice once the coroutine has resumed. And
// await in a statement of its own, never inside a condition (`if (!co_await chosen)`): there the
// compiler has been seen to hand back a wrong value.
class BackgroundFileIO {
public:
    static constexpr qint64 kChunkSize = BoundedFile::kChunkSize;
    // Thread-pool priorities of the runner's task and of a removal.
    static constexpr int kUserInitiatedPriority = 1;
    static constexpr int kUtilityPriority = 0;

    // Runs `work(token)` on a background thread and awaits it. `token` is the caller's
    // cancellation: when it is already cancelled nothing starts; the work sees the same token at
    // its own checks. A value that arrives after the caller was cancelled is handed to
    // `onDiscard` (awaited, exactly once) and the caller gets Cancelled instead. The work's own
    // error reaches the caller unchanged and `onDiscard` is not called.
    template <typename Work, typename T = std::invoke_result_t<Work &, const CancellationToken &>>
    static QCoro::Task<T> run(CancellationToken token, Work work,
                              std::function<QCoro::Task<void>(T)> onDiscard = {})
        requires(!std::is_void_v<T>);

    // Reads a whole local file of at most `limit` bytes in 1 MiB chunks, checking the token
    // between chunks. fileReadInvalidFileName for a negative limit or a URL that is not a file
    // URL; fileReadTooLarge for a longer file; fileReadCorruptFile for anything but a regular file
    // (links are followed); open and read failures are the system's errors.
    static QByteArray read(const QUrl &url, qint64 limit, const CancellationToken &token);

    // Writes data to `path` in 1 MiB chunks, the file created 0600 (replacing any file there,
    // never through a link), checking the token before each chunk and once at the end. Not
    // atomic by itself: callers write into a staging folder or a temporary name and move the
    // result into place. On failure or cancellation the partly written file is removed.
    static void write(const QByteArray &data, const QString &path, const CancellationToken &token);

    // SHA-256 of the data as 64 lowercase hexadecimal digits, checking the token before each chunk.
    static QString fingerprint(const QByteArray &data, const CancellationToken &token);

    // Removes a file or a folder with its contents on a background thread, never following
    // links, and waits for it. Never fails.
    static QCoro::Task<void> remove(QString path);

private:
    template <typename T>
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
};

template <typename Work, typename T>
QCoro::Task<T> BackgroundFileIO::run(CancellationToken token, Work work,
                                     std::function<QCoro::Task<void>(T)> onDiscard)
    requires(!std::is_void_v<T>)
{
    token.throwIfCancelled();
    QFuture<Outcome<T>> future = QtConcurrent::task([token, work = std::move(work)]() mutable {
                                     Outcome<T> out;
                                     try {
                                         token.throwIfCancelled();
                                         out.value.emplace(work(token));
                                     } catch (...) {
                                         out.error = std::current_exception();
                                     }
                                     return out;
                                 })
                                     .withPriority(kUserInitiatedPriority)
                                     .spawn();
    Outcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if (token.isCancelled()) {
        if (onDiscard) {
            QCoro::Task<void> discarding = onDiscard(std::move(*outcome.value));
            co_await discarding;
        }
        throw Cancelled();
    }
    co_return std::move(*outcome.value);
}

} // namespace ondrel
