#pragma once

#include "connections/UpdateOperations.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>

namespace ondrel::update {

// The texts of the feed check.
QString notConfiguredText();       // "A signed update feed hasn’t been configured"
QString signatureFailedText();     // "Update signature verification failed."

// Standard base64 (RFC 4648 alphabet, with its padding), decoded strictly: a length that is
// not a multiple of four, a character outside the alphabet (a blank or a line break among
// them) or padding anywhere but at the end gives none.
std::optional<QByteArray> strictBase64(QByteArrayView text);

// Numeric version order: runs of digits compare by value, other characters one by one; when
// one text is a prefix of the other in that sense, the longer is greater. <0, 0, >0.
int compareVersions(QStringView a, QStringView b);

// Ed25519 over `message` with a 32-byte raw public key; false for a key or signature of the
// wrong length.
bool verifyEd25519(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

// The feed address when it is an absolute https URL (host, credentials and key are not
// looked at here).
std::optional<QUrl> httpsFeed(const QString &text);
// Whether automatic checks may run: onboarding done, an https feed with a host and no user
// name or password, and a key of exactly 32 bytes.
bool automaticUpdatesAllowed(bool onboardingCompleted, const QString &feed, const QString &key);

// Reads a fetched feed document: its signature must verify with the key, and the manifest it
// carries (read from exactly the signed bytes) must follow the rules (https download on the
// feed's host, a 64-digit hexadecimal checksum, a version and a team). Throws
// IntegrationError::setup(signatureFailedText()), IntegrationError::invalidResponse or a
// DecodingError.
UpdateManifest readFeed(const QByteArray &body, const QUrl &feed, const QByteArray &publicKey);

} // namespace ondrel::update
