#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ondrel::update {

// The record of one update transaction: its nonce (a UUID in upper-case text), the bundle it
// replaces and the version it installs. The swap script moves it from its pending place to
// "UpdateReceipt.json" in the data folder just before it starts the new bundle; the new
// bundle reads it there to confirm its health.
struct UpdateReceipt {
    QString nonce;
    QString currentPath;
    QString version;

    // Beside the bundle at currentPath: the staged new bundle, the backup of the old one and
    // the health file the new bundle writes.
    QString baseFolder() const;
    QString staged() const;
    QString backup() const;
    QString health() const;

    // True when the nonce is a UUID in its exact upper-case form, the version is `version`,
    // `current` (made clean) is currentPath and currentPath is absolute.
    bool matches(const QString &current, const QString &version) const;

    QByteArray toJson() const;
    // None unless the bytes are a JSON object with the three members as strings.
    static std::optional<UpdateReceipt> fromJson(const QByteArray &bytes);
};

// What the relaunched bundle writes once it runs with a healthy library.
struct UpdateHealthAcknowledgement {
    QString nonce;
    QString currentPath;
    QString version;
    qint32 processID = 0;

    QByteArray toJson() const;
};

// The hidden names beside a bundle.
inline constexpr const char *kLockName = ".Ondrel-update.lock";
QString lockPath(const QString &bundle);

namespace UpdateHealthWriter {

inline constexpr qint64 kMaxReceiptBytes = 16'384;

// Writes the health acknowledgement for the installed receipt at `receiptPath` when this
// process is the bundle it names (`current`, `version`), its library is healthy, the backup
// beside it is a bundle with `bundleID`, and neither the receipt nor the health file is a
// link. The file is written under a temporary name (0600, created exclusively, never through
// a link) and renamed into place. False, with nothing written, at the first test that fails.
bool acknowledge(bool libraryHealthy, const QString &receiptPath, const QString &current, const QString &version,
                 const QString &bundleID, qint64 processID);

} // namespace UpdateHealthWriter

} // namespace ondrel::update
