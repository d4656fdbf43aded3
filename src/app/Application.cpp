#include "Application.h"

#include <QStandardPaths>

namespace ondrel {

QString defaultLibraryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ondrel");
}

} // namespace ondrel
