/*
 * Gives tests their files: a scratch folder addressed by relative path, attachments laid out as in
 * a library, and fixtures. A file that cannot be opened for writing, or a missing fixture, aborts
 * the run through qFatal.
 */
#include "TempLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace ondrel::test {

QString writeAsset(const QString &libraryFolder, const QByteArray &bytes, const QString &name)
{
    // A new UUID folder per call keeps attachments of the same name apart.
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString relative = QStringLiteral("Assets/") + folder + u'/' + name;
    const QString p = libraryFolder + u'/' + relative;
    QDir().mkpath(QFileInfo(p).path());
    // mkpath() leaves the mode to the umask, so the owner-only access is set explicitly.
    QFile::setPermissions(QFileInfo(p).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(p));
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(bytes);
    return relative;
}

// QTemporaryDir replaces the trailing XXXXXX with random characters.
TempLibrary::TempLibrary() : m_dir(QDir::tempPath() + QStringLiteral("/ondrel-test-XXXXXX")) {}

void TempLibrary::write(const QString &relative, const QByteArray &bytes) const
{
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(p));
    f.write(bytes);
}

QByteArray TempLibrary::read(const QString &relative) const
{
    QFile f(file(relative));
    // A missing file reads as empty bytes, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString fixturePath(const QString &name) { return QStringLiteral(ONDREL_FIXTURES_DIR "/") + name; }

QByteArray readFixture(const QString &name)
{
    QFile f(fixturePath(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

} // namespace ondrel::test
