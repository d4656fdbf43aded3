#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>

#include <utility>

// Hands a worker's answer to `context`, on the context's thread, through its event loop — always.
// QFuture::then(context, …) runs the continuation at once when the work finished before then()
// was called, which re-enters the caller (a derivation would run inside itself); here the answer
// never arrives before the caller returned. Nothing is called once the context is gone.
template <typename T, typename F>
void deliverAnswer(QFuture<T> future, QObject *context, F &&onAnswer)
{
    future.then(context, [context, onAnswer = std::forward<F>(onAnswer)](T value) mutable {
        QMetaObject::invokeMethod(
            context,
            [onAnswer = std::move(onAnswer), value = std::move(value)]() mutable { onAnswer(std::move(value)); },
            Qt::QueuedConnection);
    });
}
