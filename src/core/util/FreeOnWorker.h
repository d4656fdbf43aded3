#pragma once

#include <QThreadPool>

#include <tuple>
#include <type_traits>
#include <utility>

namespace ondrel {

// Lets a worker free values the main thread is done with: tens of thousands of records take
// milliseconds to free, which the main thread must not spend. The values may be shared with
// others (implicitly shared lists, shared records): a worker only drops this hold on them.
template <typename... T>
void freeOnWorker(T &&...values)
{
    QThreadPool::globalInstance()->start([... held = std::forward<T>(values)]() mutable {
        [[maybe_unused]] const std::tuple<std::decay_t<T>...> gone(std::move(held)...);
    });
}

} // namespace ondrel
