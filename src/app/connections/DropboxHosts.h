#pragma once

#include <QLatin1StringView>

namespace ondrel::dropboxhosts {

// Dropbox's public endpoints: the sign-in page and shared links (web), the token, revocation
// and sharing calls (API) and uploads (content). Always reached over https.
inline constexpr QLatin1StringView web("www.dropbox.com");
inline constexpr QLatin1StringView webDomain("dropbox.com");
inline constexpr QLatin1StringView api("api.dropboxapi.com");
inline constexpr QLatin1StringView content("content.dropboxapi.com");

} // namespace ondrel::dropboxhosts
