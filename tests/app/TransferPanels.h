#pragma once

#include "transfer/LibraryTransferProgress.h"

#include <QApplication>
#include <QTest>

namespace ondrel::test {

// The progress panel that is showing, if any.
inline LibraryTransferProgress *progressPanel()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<LibraryTransferProgress *>(w); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

// Waits until no progress panel shows any more.
inline bool panelGone()
{
    return QTest::qWaitFor([] { return progressPanel() == nullptr; }, 20000);
}

} // namespace ondrel::test
