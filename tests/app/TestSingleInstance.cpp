#include "TestRegistry.h"

#include "SingleInstance.h"
#include "TempLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A later start in its own thread (it blocks while it asks, as the second process does), while
// this thread's event loop lets the running instance answer.
bool laterStartAsks(const QString &folder, int timeoutMs, QString *why = nullptr)
{
    QFuture<std::pair<bool, QString>> asking = QtConcurrent::run([folder, timeoutMs] {
        SingleInstance later(folder);
        if (later.claim() != SingleInstance::Claim::running)
            return std::pair{false, QStringLiteral("the later start did not find the running one")};
        const bool shown = later.askToShow(timeoutMs);
        return std::pair{shown, later.why()};
    });
    QTest::qWaitFor([&] { return asking.isFinished(); }, timeoutMs + 5000);
    if (!asking.isFinished())
        return false;
    if (why)
        *why = asking.result().second;
    return asking.result().first;
}

// A lock file as a process that has ended left it behind.
void writeStaleLock(const QString &path)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForFinished(5000));
    const qint64 gone = ended.processId() ? ended.processId() : 999999;
    // The lock's own format, written by a real lock and given the ended process's number.
    const QString model = path + QStringLiteral(".model");
    QByteArray content;
    {
        QLockFile lock(model);
        QVERIFY(lock.tryLock(0));
        QFile file(model);
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
    }
    const qsizetype end = content.indexOf('\n');
    QVERIFY(end > 0);
    content.replace(0, end, QByteArray::number(gone));
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(content);
}

} // namespace

// One running Ondrel per user: a later start asks the running one to show its window and ends.
class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void laterStartBringsUpTheRunningWindow()
    {
        TempLibrary folder;
        SingleInstance running(folder.path());
        QCOMPARE(running.claim(), SingleInstance::Claim::first);
        QVERIFY2(running.why().isEmpty(), qPrintable(running.why()));
        QSignalSpy shows(&running, &SingleInstance::showRequested);

        QString why;
        QVERIFY2(laterStartAsks(folder.path(), 10000, &why), qPrintable(why));
        QTRY_COMPARE(shows.size(), 1);
        // And again: every later start is answered.
        QVERIFY2(laterStartAsks(folder.path(), 10000, &why), qPrintable(why));
        QTRY_COMPARE(shows.size(), 2);

        // The socket is the user's alone.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(running.socketPath()).permissions() & others, QFile::Permissions());
    }

    // A crash leaves the lock and the socket behind: the next start is the running one.
    void leftoversOfAnEndedInstanceAreTakenOver()
    {
        TempLibrary folder;
        writeStaleLock(folder.file(SingleInstance::kLockName));
        folder.write(SingleInstance::kSocketName, "left over");
        SingleInstance running(folder.path());
        QCOMPARE(running.claim(), SingleInstance::Claim::first);
        QSignalSpy shows(&running, &SingleInstance::showRequested);
        QVERIFY(laterStartAsks(folder.path(), 10000));
        QTRY_COMPARE(shows.size(), 1);
    }

    // The lock is held but nobody answers (the holder hangs): the later start gives up with a
    // reason instead of opening the library a second time.
    void aRunningInstanceThatDoesNotAnswer()
    {
        TempLibrary folder;
        QLockFile holder(folder.file(SingleInstance::kLockName));
        QVERIFY(holder.tryLock(0));
        QString why;
        QVERIFY(!laterStartAsks(folder.path(), 800, &why));
        QCOMPARE(why, QStringLiteral("Ondrel is already running but did not answer."));
    }

    // Anything but the one request is refused and shows nothing.
    void foreignRequestsShowNothing_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("other word") << QByteArray("quit\n");
        QTest::newRow("no line end, too long") << QByteArray(200, 'x');
        QTest::newRow("show with more") << QByteArray("show everything\n");
    }
    void foreignRequestsShowNothing()
    {
        QFETCH(QByteArray, request);
        TempLibrary folder;
        SingleInstance running(folder.path());
        QCOMPARE(running.claim(), SingleInstance::Claim::first);
        QSignalSpy shows(&running, &SingleInstance::showRequested);
        QLocalSocket client;
        client.connectToServer(running.socketPath());
        QVERIFY(client.waitForConnected(3000));
        client.write(request);
        client.flush();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(client.readAll(), QByteArray());
        QCOMPARE(shows.size(), 0);
    }

    void withoutARuntimeFolderTheStartRunsAlone()
    {
        SingleInstance nowhere(QStringLiteral("/nonexistent/ondrel-runtime"));
        QCOMPARE(nowhere.claim(), SingleInstance::Claim::failed);
        QVERIFY(!nowhere.why().isEmpty());
    }
};

ONDREL_TEST(TestSingleInstance)
#include "TestSingleInstance.moc"
