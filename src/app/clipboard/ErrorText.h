#pragma once

#include "util/Errors.h"

#include <QString>

#include <exception>

namespace ondrel {

// The sentence a failure is shown with: our own errors' description, else the library's text.
inline QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace ondrel
