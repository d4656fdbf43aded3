#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace ondrel::test {

// A private temporary folder for one test, removed afterwards.
class TempLibrary {
public:
    TempLibrary();
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }
    void write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;

private:
    QTemporaryDir m_dir;
};

// Puts an attachment straight into the library's Assets folder (as a clip's stored file) and
// returns its stored path "Assets/<UUID>/<name>".
QString writeAsset(const QString &libraryFolder, const QByteArray &bytes, const QString &name);

QByteArray readFixture(const QString &name);
QString fixturePath(const QString &name);

} // namespace ondrel::test
