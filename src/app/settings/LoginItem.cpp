/*
 * Switches launch at login by writing or deleting one desktop entry, and answers whether it is on
 * by reading that file again. No state is cached, so changes made to the file by other programs
 * are seen on the next call. setEnabled() obtains its Exec line from execValue(), and programOf()
 * undoes that encoding step by step in reverse. An empty optional means success from setEnabled(),
 * but an unusable input from the two converters.
 */
#include "LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

namespace {

// Characters that make an argument need quotes (Desktop Entry "Exec key").
bool reserved(QChar c)
{
    // The percent sign is absent because quoting does not help it: execValue() doubles it instead,
    // so /opt/50%off becomes /opt/50%%off without quotes.
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return kReserved.contains(c);
}

bool hasControlCharacter(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// Pass errno straight after the failed call, since later library calls may overwrite it.
QString systemReason(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

// All false is also the answer when the lookup itself fails, so a missing path and one that cannot
// be examined look the same to callers.
struct Status {
    bool exists = false;
    bool regular = false;
    bool directory = false;
};

// `follow`: a link counts as what it leads to.
Status statusOf(const QString &path, bool follow = false)
{
    struct stat st {};
    Status status;
    const QByteArray name = QFile::encodeName(path);
    // With lstat a link describes itself: it exists but is neither regular nor a directory.
    // setEnabled() recognises a link by that combination.
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return status;
    status.exists = true;
    status.regular = S_ISREG(st.st_mode);
    status.directory = S_ISDIR(st.st_mode);
    return status;
}

} // namespace

LoginItem::LoginItem(QString folder, QString program) : m_folder(std::move(folder)), m_program(std::move(program))
{
    // applicationFilePath() needs a living QCoreApplication, so an object without an explicit
    // program must be created after the application object.
    if (m_program.isEmpty())
        m_program = QCoreApplication::applicationFilePath();
}

QString LoginItem::entryPath() const
{
    return m_folder + QLatin1Char('/') + kFileName;
}

// A regular entry counts as on unless its main group says otherwise, so a file with no Hidden key
// at all is on. A link, a missing file or one that cannot be opened is off.
bool LoginItem::isEnabled() const
{
    const QString path = entryPath();
    if (!statusOf(path).regular)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry is a few lines; one far larger is read no further than this.
    const QByteArray text = file.read(64 * 1024);
    // Keys count only inside the main group: Hidden=true under another bracketed heading, or
    // before the first heading, is passed over.
    bool inMainGroup = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // Spaces around the equals sign are tolerated, so "Hidden = true" switches the entry off.
        // The value is compared exactly, and "True" does not.
        if (line.left(equals).trimmed() == "Hidden" && line.mid(equals + 1).trimmed() == "true")
            return false;
    }
    return true;
}

std::optional<QString> LoginItem::setEnabled(bool enabled) const
{
    const QString path = entryPath();
    // Unlike the entry itself, the folder is looked up through links, so an autostart folder that
    // is a link to a directory is accepted.
    const Status folder = statusOf(m_folder, true);
    if (!enabled) {
        // Removing an entry that is not there counts as success, so switching off twice is
        // harmless.
        if (!statusOf(path).exists)
            return std::nullopt;
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            return systemReason(errno);
        return std::nullopt;
    }

    // The path is encoded before anything on disk is touched, so a program that cannot be
    // expressed leaves both folder and entry alone.
    const std::optional<QString> exec = execValue(m_program);
    if (!exec)
        return QStringLiteral("The program’s path can’t be written into a desktop entry.");
    if (folder.exists && !folder.directory)
        return QStringLiteral("%1 isn’t a folder.").arg(QDir::toNativeSeparators(m_folder));
    if (!folder.exists) {
        if (!QDir().mkpath(m_folder))
            return QStringLiteral("The folder %1 couldn’t be created.").arg(QDir::toNativeSeparators(m_folder));
        ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    }
    // The entry replaces whatever is at its place; a link there is removed, not written through.
    const Status existing = statusOf(path);
    // QSaveFile resolves links and would replace the target, so a link has to go first. A
    // directory is reported and left in place.
    if (existing.exists && !existing.regular) {
        if (existing.directory)
            return QStringLiteral("%1 is a folder.").arg(QDir::toNativeSeparators(path));
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            return systemReason(errno);
    }
    QByteArray text = "[Desktop Entry]\nType=Application\nName=Ondrel\nExec=";
    text += exec->toUtf8();
    text += "\nIcon=local.ondrel.app\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    // The text goes to a temporary file that takes the entry's place only in commit(). Returning
    // earlier discards it, and a regular entry already there stays intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(text) != text.size()) {
        // The reason is copied before cancelWriting(), which can set an error of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

// Encodes in three layers whose order matters: percent signs, then quoting, then the file's own
// escape. For /opt/a$b the dollar sign forces quotes and gets a backslash, giving "/opt/a\$b"; the
// last step doubles that backslash, giving "/opt/a\\$b".
std::optional<QString> LoginItem::execValue(const QString &program)
{
    if (program.isEmpty() || hasControlCharacter(program))
        return std::nullopt;
    QString argument;
    bool quote = false;
    for (QChar c : program) {
        if (reserved(c))
            quote = true;
        if (c == u'%')
            argument += QStringLiteral("%%");
        else
            argument += c;
    }
    if (quote) {
        QString quoted = QStringLiteral("\"");
        for (QChar c : argument) {
            // Only these four characters need a backslash inside the quotes; a space or an
            // ampersand is covered by the quotes alone.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
        argument = quoted;
    }
    // The value is a string of the file: its own escape doubles every backslash.
    argument.replace(u'\\', QStringLiteral("\\\\"));
    return argument;
}

// Peels the layers off in the opposite order to execValue(). The value "/opt/a\\$b" in quotes
// first becomes "/opt/a\$b", and unquoting then yields /opt/a$b.
std::optional<QString> LoginItem::programOf(const QString &execValue)
{
    // The file's string escapes.
    QString value;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        const QChar c = execValue.at(i);
        if (c != u'\\') {
            value += c;
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has none and
        // makes the value malformed.
        if (++i >= execValue.size())
            return std::nullopt;
        switch (execValue.at(i).unicode()) {
        case 's': value += u' '; break;
        case 'n': value += u'\n'; break;
        case 't': value += u'\t'; break;
        case 'r': value += u'\r'; break;
        case '\\': value += u'\\'; break;
        default: return std::nullopt;
        }
    }
    // The first argument, unquoted.
    QString argument;
    qsizetype i = 0;
    if (value.startsWith(u'"')) {
        for (i = 1; i < value.size() && value.at(i) != u'"'; ++i) {
            if (value.at(i) == u'\\') {
                if (++i >= value.size())
                    return std::nullopt;
                const QChar escaped = value.at(i);
                if (escaped != u'"' && escaped != u'`' && escaped != u'$' && escaped != u'\\')
                    return std::nullopt;
            }
            argument += value.at(i);
        }
        // The loop stops on the closing quote, so reaching the end of the text means that the
        // quote was never closed.
        if (i >= value.size())
            return std::nullopt;
        ++i;
    } else {
        for (; i < value.size() && value.at(i) != u' '; ++i) {
            // Outside quotes a reserved character makes the value malformed instead of being taken
            // literally.
            if (reserved(value.at(i)))
                return std::nullopt;
            argument += value.at(i);
        }
    }
    // The first argument must end at a space or at the end of the value, so "/a"b is refused.
    // Anything after the space is further arguments and is ignored.
    if (i < value.size() && value.at(i) != u' ')
        return std::nullopt;
    // Field codes: only the literal percent sign may occur in the program.
    QString program;
    for (qsizetype k = 0; k < argument.size(); ++k) {
        if (argument.at(k) == u'%') {
            // A doubled percent sign yields one; a code such as %f or a single % at the end has no
            // literal meaning in a path and is refused.
            if (k + 1 >= argument.size() || argument.at(k + 1) != u'%')
                return std::nullopt;
            ++k;
        }
        program += argument.at(k);
    }
    return program.isEmpty() ? std::nullopt : std::optional<QString>(program);
}

} // namespace ondrel
