#pragma once

#include <QString>

namespace ondrel::identity {

inline const QString kApplication = QStringLiteral("Ondrel");
inline const QString kOrganization = QStringLiteral("Ondrel");
inline const QString kDomain = QStringLiteral("ondrel.local");
// Where settings went while the application named no organization.
inline const QString kEarlierOrganization = QStringLiteral("Unknown Organization");

// Gives the application its name, organization, domain, version and desktop entry, so that its
// settings live in <config>/Ondrel/Ondrel.conf. Needs a QCoreApplication.
void apply();

// What moving the earlier settings file did.
enum class SettingsMove {
    nothing, // there was none
    moved,   // it is now the settings file (0600, in a 0700 folder); the earlier one is gone
    kept,    // the settings file at the new place is as new or newer: both stay as they are
    failed,  // it could not be moved (a link, no permission): both stay as they are
};
// Moves <config>/Unknown Organization/Ondrel.conf to <config>/Ondrel/Ondrel.conf, once: by an
// atomic rename, never over a newer file. `configFolder` is the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) unless given.
SettingsMove moveEarlierSettings(const QString &configFolder = {});

} // namespace ondrel::identity
