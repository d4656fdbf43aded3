#pragma once

#include <QString>

#include <optional>

namespace ondrel::update {

inline constexpr const char *kBundleIdentifier = "local.ondrel.app";

// What a bundle's "bundle.json" says about it.
struct BundleInfo {
    QString identifier;
    QString shortVersion;
};

// Reads "bundle.json" in the bundle folder (a regular file, not a link, at most 64 KiB, with
// "identifier" and "shortVersion" texts); none otherwise.
std::optional<BundleInfo> readBundleInfo(const QString &bundle);

// How the running program was installed.
struct InstallLocation {
    enum class Kind {
        // A folder of the user's own with bundle.json above bin/ondrel: updates itself.
        directory,
        // Under /usr, an AppImage, Flatpak or Snap: the package manager updates it.
        packaged,
        // Anything else (a build tree).
        development,
    };
    Kind kind = Kind::development;
    // The bundle folder (directory installs).
    QString bundle;
    BundleInfo info;
    // The running version: bundle.json's in a directory install, else the build's.
    QString version;

    // The program at `executable` (the path of /proc/self/exe), with the process environment.
    static InstallLocation forExecutable(const QString &executable);
    // The running program.
    static InstallLocation current();
};

// The text a packaged install shows for updates.
QString packageManagerText(); // "Updates come from your package manager."

} // namespace ondrel::update
