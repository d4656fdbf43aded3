#pragma once

#include "Pasteboard.h"
#include "ClipboardServiceProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace ondrel::test {

// Waits (bounded) until the service has dealt with the clipboard's present change: taken it
// as its baseline and finished reading it.
inline bool changeDealtWith(const ClipboardService &service, const platform::Pasteboard &board)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ClipboardServiceProbe::sources(service).baseline() == std::optional<qint64>(board.changeCount()) && !service.isCapturing())
            return true;
    }
    return false;
}

} // namespace ondrel::test
