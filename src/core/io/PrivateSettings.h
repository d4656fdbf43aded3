#pragma once

class QSettings;

namespace ondrel::privatesettings {

// Writes pending settings now, into a file only this user may read: the settings name the
// user's accounts (a sync server's address and user, an app key). A missing file is created
// 0600 before the first write (the atomic rewrite keeps an existing file's mode), a missing
// folder 0700; an existing file is set to 0600. False when the settings could not be written.
bool sync(QSettings &settings);

} // namespace ondrel::privatesettings
