#pragma once

#include <QString>

#include <openssl/crypto.h>

#include <memory>
#include <optional>

namespace ondrel {

// A password held for one operation: a private copy of the text whose characters are
// overwritten with zeros when the last holder lets it go. It is never logged or stored.
class SecretText {
public:
    // Moves the password into a new holder and wipes the given text (when nothing else
    // shares its characters) and empties it.
    static std::shared_ptr<const SecretText> take(std::optional<QString> &password)
    {
        auto secret = std::shared_ptr<SecretText>(new SecretText());
        if (password) {
            // A deep copy, so the holder alone owns these characters.
            secret->m_value.emplace(password->constData(), password->size());
            wipe(*password);
            password.reset();
        }
        return secret;
    }

    ~SecretText()
    {
        if (m_value)
            wipe(*m_value);
    }

    SecretText(const SecretText &) = delete;
    SecretText &operator=(const SecretText &) = delete;

    const std::optional<QString> &value() const { return m_value; }

    // Overwrites the characters of a text that nothing else shares, then empties it.
    static void wipe(QString &text)
    {
        if (!text.isEmpty() && text.isDetached())
            OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
        text.clear();
    }

private:
    SecretText() = default;
    std::optional<QString> m_value;
};

} // namespace ondrel
