#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <optional>

namespace ondrel {

// The clip and untrimmed text that one website preview belongs to: its cache key and the
// identity of the block that shows it. Editing the text makes a new identity.
struct LinkPreviewIdentity {
    QUuid clipID;
    QString text;

    friend bool operator==(const LinkPreviewIdentity &, const LinkPreviewIdentity &) = default;
};

inline size_t qHash(const LinkPreviewIdentity &identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.clipID, identity.text);
}

// Which addresses a website preview may contact: plain http and https without credentials,
// whose host is a public name or a public IP address. Pure; safe on any thread.
//
// Every check runs on the host as the link writes it (lowercased), never on QUrl's normalised
// form, and the same host is the one looked up: a name QUrl would rewrite into an allowed one
// is refused here first.
namespace LinkPreviewPolicy {

enum class Rejection { unsupported, privateAddress };

// An address that passed: the URL to ask for and the host as written (lowercased, brackets
// and a trailing dot trimmed), which is what gets looked up and sent as the Host header.
struct Address {
    QUrl url;
    QString host;
    int port = 80;
};

struct Verdict {
    std::optional<Address> address;
    Rejection rejection = Rejection::unsupported;
    bool accepted() const { return address.has_value(); }
};

inline constexpr qsizetype kMaximumTextBytes = 8192;

Verdict url(const QString &text);
bool publicHost(const QString &host);
// First octet in the top byte.
bool publicIPv4(quint32 address);
bool publicIPv6(const std::array<quint8, 16> &address);
// An address a lookup gave: public under the same rules.
bool publicAddress(const QHostAddress &address);

// The host the policy sees: lowercased, "[", "]" and "." trimmed at both ends.
QString normalisedHost(const QString &host);
// A literal address in any form inet_aton or inet_pton (IPv6) accepts; none for a name.
std::optional<QHostAddress> literalAddress(const QString &normalisedHost);

} // namespace LinkPreviewPolicy

} // namespace ondrel
