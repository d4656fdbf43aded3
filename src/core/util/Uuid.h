#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <string_view>

namespace ondrel {

// UUIDs in text are upper-case 8-4-4-4-12 without braces.
QString uuidText(const QUuid &id);
// Accepts either letter case, exactly 36 characters, no braces.
std::optional<QUuid> parseUuid(QStringView text);
std::optional<QUuid> parseUuid(std::string_view utf8);
QUuid newUuid();

} // namespace ondrel
