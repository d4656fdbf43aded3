#pragma once

#include <QString>

#include <optional>

namespace ondrel {

// Launch at login: an XDG autostart entry "ondrel.desktop" in the folder given (the desktop's
// autostart folder, ~/.config/autostart, in the application). The entry starts this program by
// its absolute path. It is on while the entry is a regular file (a link there does not count and
// is never followed) that does not say Hidden=true. Nothing is kept anywhere else.
class LoginItem {
public:
    static inline const QString kFileName = QStringLiteral("ondrel.desktop");
    static inline const QString kFailurePrefix = QStringLiteral("Couldn’t update launch at login. ");

    // `program`: the program the entry starts (this executable unless given).
    explicit LoginItem(QString folder, QString program = {});

    QString entryPath() const;
    bool isEnabled() const;
    // Writes the entry (the folder made 0700 when missing; the file 0600, atomically, a link at
    // its place replaced rather than followed) or removes it. Returns the reason of a failure,
    // none on success; a failure leaves the entry as it was.
    std::optional<QString> setEnabled(bool enabled) const;

    // The Exec value that starts `program` with no arguments, escaped as the desktop entry
    // format wants it (quoted when a reserved character occurs, % doubled, then the string
    // escapes of the file); none for a path holding a control character, which an entry cannot
    // carry safely.
    static std::optional<QString> execValue(const QString &program);
    // The program an Exec value starts (its first argument, every escape undone); none when the
    // value is malformed.
    static std::optional<QString> programOf(const QString &execValue);

private:
    QString m_folder;
    QString m_program;
};

} // namespace ondrel
