#pragma once

#include <QStringView>

namespace ondrel::CloudAccountPolicy {

// The stored iCloud account identity: 64 lower-case hexadecimal digits.
bool validIdentity(QStringView text);

} // namespace ondrel::CloudAccountPolicy
