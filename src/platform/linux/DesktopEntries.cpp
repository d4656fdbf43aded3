#include "DesktopEntries.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>

namespace ondrel::platform {

namespace {

constexpr qint64 maxDesktopFileBytes = 256 * 1024;

QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        default: out += n; break;
        }
    }
    return out;
}

// The first word of an Exec line (after "env" and its assignments), unquoted.
QString execProgram(const QString &exec)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c.isSpace()) {
            if (any || !word.isEmpty())
                words.append(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.isEmpty())
        words.append(word);
    qsizetype i = 0;
    if (i < words.size() && QFileInfo(words[i]).fileName() == QLatin1String("env")) {
        ++i;
        while (i < words.size() && (words[i].contains(u'=') || words[i].startsWith(u'-')))
            ++i;
    }
    return i < words.size() ? QFileInfo(words[i]).fileName() : QString();
}

bool equalsIgnoringCase(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString lastDottedPart(const QString &id)
{
    const qsizetype dot = id.lastIndexOf(u'.');
    return dot < 0 ? QString() : id.mid(dot + 1);
}

} // namespace

QStringList DesktopEntries::standardFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

DesktopEntries::DesktopEntries(QStringList folders) : m_folders(std::move(folders)) {}

std::optional<DesktopEntry> DesktopEntries::parse(const QString &path, const QString &id)
{
    QFile file(path);
    if (file.size() > maxDesktopFileBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString content = QString::fromUtf8(file.readAll());
    const QLocale locale;
    const QString language = locale.name().section(u'_', 0, 0);
    const QString fullLocale = locale.name();

    bool inMainGroup = false;
    QString name, localName, localLanguageName, type, exec;
    DesktopEntry entry;
    bool hidden = false;
    for (QStringView line : QStringView(content).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == u"Name")
            name = value;
        else if (key == QString(QStringLiteral("Name[") + fullLocale + u']'))
            localName = value;
        else if (key == QString(QStringLiteral("Name[") + language + u']'))
            localLanguageName = value;
        else if (key == u"Type")
            type = value;
        else if (key == u"Exec")
            exec = value;
        else if (key == u"StartupWMClass")
            entry.startupWMClass = value;
        else if (key == u"Hidden")
            hidden = value == u"true";
    }
    if (hidden || type != u"Application")
        return std::nullopt;
    entry.id = id;
    entry.path = path;
    entry.name = !localName.isEmpty() ? localName : !localLanguageName.isEmpty() ? localLanguageName : name;
    entry.execName = execProgram(exec);
    return entry;
}

void DesktopEntries::refreshIfChanged()
{
    QList<QDateTime> stamps;
    stamps.reserve(m_folders.size());
    for (const QString &folder : m_folders)
        stamps.append(QFileInfo(folder).lastModified());
    if (m_loaded && stamps == m_stamps)
        return;
    m_loaded = true;
    m_stamps = stamps;
    m_entries.clear();
    m_byId.clear();
    QSet<QString> seen;
    for (const QString &folder : m_folders) {
        QStringList files;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            files.append(it.next());
        std::sort(files.begin(), files.end());
        const QString base = QDir(folder).absolutePath() + u'/';
        for (const QString &path : files) {
            QString id = path.mid(base.size());
            id.chop(int(qstrlen(".desktop")));
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue; // a folder with higher precedence has it (possibly hidden there)
            seen.insert(id);
            if (auto entry = parse(path, id)) {
                m_byId.insert(id, m_entries.size());
                m_entries.append(*entry);
            }
        }
    }
}

std::optional<DesktopEntry> DesktopEntries::find(const QString &id)
{
    refreshIfChanged();
    const auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd())
        return std::nullopt;
    return m_entries[*it];
}

std::optional<DesktopEntry> DesktopEntries::match(const QString &instance, const QString &windowClass,
                                                  const QString &programName)
{
    refreshIfChanged();
    const auto first = [this](auto &&pred) -> std::optional<DesktopEntry> {
        for (const DesktopEntry &e : m_entries) {
            if (pred(e))
                return e;
        }
        return std::nullopt;
    };
    const QString names[] = {windowClass, instance};
    for (const QString &n : names) {
        if (n.isEmpty())
            continue;
        if (auto e = first([&](const DesktopEntry &e) { return e.startupWMClass == n; }))
            return e;
    }
    for (const QString &n : names) {
        if (auto e = first([&](const DesktopEntry &e) { return equalsIgnoringCase(e.startupWMClass, n); }))
            return e;
    }
    for (const QString &n : names) {
        if (auto e = first([&](const DesktopEntry &e) { return equalsIgnoringCase(e.id, n); }))
            return e;
    }
    for (const QString &n : names) {
        if (auto e = first([&](const DesktopEntry &e) {
                return e.startupWMClass.isEmpty() && equalsIgnoringCase(lastDottedPart(e.id), n);
            }))
            return e;
    }
    const QString programs[] = {instance, windowClass, programName};
    for (const QString &n : programs) {
        if (auto e = first([&](const DesktopEntry &e) { return equalsIgnoringCase(e.execName, n); }))
            return e;
    }
    return std::nullopt;
}

} // namespace ondrel::platform
