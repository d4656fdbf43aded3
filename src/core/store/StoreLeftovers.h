#pragma once

#include <QString>

namespace ondrel {

// What an interrupted run leaves in the library folder: temporary files of the atomic writer
// (".library.json.tmp-<UUID>", ".library.backup.json.tmp-<UUID>" and the recovery marker's),
// attachment staging folders (".asset-import-<UUID>") and backup import staging folders
// (".archive-import-<UUID>"). Nothing else ever uses these names, and only the store holding
// the library's lock may remove them (another running copy could still be using its own).
class StoreLeftovers {
public:
    // Whether a name in the library folder is one of the store's temporary names: one of the
    // prefixes above followed by exactly an upper-case UUID text, nothing before or after.
    static bool isLeftoverName(const QString &name);

    // Removes every entry of `directory` with such a name, files and folders alike, relative to
    // a descriptor of the folder and never following a link (a link with such a name is removed
    // itself). Everything else stays. Never fails: what cannot be removed stays for next time.
    static void removeStale(const QString &directory) noexcept;
};

} // namespace ondrel
