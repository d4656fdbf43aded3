#include "TestRegistry.h"

#include "UpdateFixtures.h"
#include "update/UpdateInstaller.h"
#include "util/Uuid.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::update;

namespace {

// One transaction beside a bundle "apps/Ondrel" (version 1.0) with a staged 1.1, its pending
// receipt and the lock, as the preparation leaves them. The bundles' programs are small
// shell scripts: the old one notes that it started; the new one behaves as the row says.
struct Transaction {
    QTemporaryDir dir;
    QString apps = dir.filePath(QStringLiteral("apps"));
    QString current = apps + QStringLiteral("/Ondrel");
    QString data = dir.filePath(QStringLiteral("data"));
    QString marks = dir.filePath(QStringLiteral("marks"));
    PreparedUpdate prepared;
    UpdateReceipt receipt;

    explicit Transaction(const QString &newBehaviour)
    {
        QDir().mkpath(data);
        prepared.nonce = uuidText(newUuid());
        prepared.currentPath = current;
        prepared.version = QStringLiteral("1.1");
        prepared.pendingReceipt = data + QStringLiteral("/.Ondrel-receipt-") + prepared.nonce + QStringLiteral(".json");
        prepared.installedReceipt = data + QStringLiteral("/UpdateReceipt.json");
        prepared.lock = lockPath(current);
        receipt = prepared.receipt();
        makeBundle(current, QStringLiteral("1.0"),
                   QStringLiteral("#!/bin/sh\necho \"$0\" >> '%1'\n").arg(marks).toUtf8());
        const QString health = QStringLiteral(
                                   "printf '{\"nonce\":\"%1\",\"currentPath\":\"%2\",\"version\":\"1.1\",\"processID\":%s}' %3 "
                                   "> '%4.tmp' && mv '%4.tmp' '%4'\n")
                                   .arg(prepared.nonce, current);
        QString program = QStringLiteral("#!/bin/sh\necho \"new $$\" >> '%1'\n").arg(marks);
        if (newBehaviour == QLatin1String("healthy"))
            program += health.arg(QStringLiteral("\"$$\""), receipt.health()) + QStringLiteral("exec sleep 30\n");
        else if (newBehaviour == QLatin1String("other pid"))
            program += health.arg(QStringLiteral("1"), receipt.health()) + QStringLiteral("exec sleep 30\n");
        else if (newBehaviour == QLatin1String("crash"))
            program += QStringLiteral("exit 3\n");
        else
            program += QStringLiteral("exec sleep 30\n");
        makeBundle(receipt.staged(), QStringLiteral("1.1"), program.toUtf8());
        writeFile(prepared.pendingReceipt, receipt.toJson(), 0600);
        QDir().mkdir(prepared.lock);
    }

    // A move program that fails at its n-th call (0: never).
    QString failingMove(int n)
    {
        const QString path = dir.filePath(QStringLiteral("move"));
        writeFile(path,
                  QStringLiteral("#!/bin/sh\nn=$(cat '%1' 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n > '%1'\n"
                                 "[ \"$n\" = %2 ] && exit 1\nexec /bin/mv \"$@\"\n")
                      .arg(dir.filePath(QStringLiteral("moves")))
                      .arg(n)
                      .toUtf8(),
                  0755);
        return path;
    }

    QString version(const QString &bundle) const
    {
        const std::optional<BundleInfo> info = readBundleInfo(bundle);
        return info ? info->shortVersion : QString();
    }
    QStringList marksWritten() const
    {
        QFile file(marks);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    bool exists(const QString &path) const { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }
};

int runScript(const QStringList &arguments)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), swapScript(), QStringLiteral("ondrel-update")} + arguments);
    if (!shell.waitForFinished(90'000))
        return -1;
    return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -2;
}

SwapTiming quick(int healthTicks = 80)
{
    SwapTiming timing;
    timing.waitTicks = 100;
    timing.healthTicks = healthTicks;
    timing.stableTicks = 5;
    timing.interval = QStringLiteral("0.05");
    return timing;
}

} // namespace

class TestSwapScript : public QObject {
    Q_OBJECT

private slots:
    void badArgumentsTouchNothing_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("fourteen arguments") << 0;
        QTest::newRow("sixteen arguments") << 1;
        QTest::newRow("process id 0") << 2;
        QTest::newRow("letter in the wait ticks") << 3;
        QTest::newRow("empty stable ticks") << 4;
        QTest::newRow("colon in the process id") << 5;
    }
    void badArgumentsTouchNothing()
    {
        QFETCH(int, change);
        Transaction t(QStringLiteral("healthy"));
        QStringList arguments = swapArguments(t.prepared, 999'999, quick());
        switch (change) {
        case 0: arguments.removeLast(); break;
        case 1: arguments.append(QStringLiteral("x")); break;
        case 2: arguments[3] = QStringLiteral("0"); break;
        case 3: arguments[10] = QStringLiteral("3a"); break;
        case 4: arguments[12] = QString(); break;
        case 5: arguments[3] = QStringLiteral("1:2"); break;
        }
        QCOMPARE(runScript(arguments), 2);
        QCOMPARE(t.version(t.current), QStringLiteral("1.0"));
        QVERIFY(t.exists(t.receipt.staged()));
        QVERIFY(t.exists(t.prepared.pendingReceipt));
        QVERIFY(t.exists(t.prepared.lock));
    }

    void anOldAppThatNeverQuitsKeepsItsBundle()
    {
        Transaction t(QStringLiteral("healthy"));
        QProcess old;
        old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(old.waitForStarted());
        SwapTiming timing = quick();
        timing.waitTicks = 4;
        QCOMPARE(runScript(swapArguments(t.prepared, old.processId(), timing)), 10);
        old.kill();
        old.waitForFinished();
        QCOMPARE(t.version(t.current), QStringLiteral("1.0"));
        QVERIFY(!t.exists(t.receipt.staged()));
        QVERIFY(!t.exists(t.prepared.pendingReceipt));
        QVERIFY(!t.exists(t.prepared.lock));
        QCOMPARE(t.marksWritten(), QStringList()); // the old app still runs: nothing started
    }

    // Every way the transaction can end, with the tree it leaves.
    void transactionsEndInAKnownState_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<int>("failingMove");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("healthTicks");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("versionAtCurrent");
        QTest::newRow("confirmed") << "healthy" << 0 << "" << 80 << 0 << "1.1";
        QTest::newRow("moving the old bundle fails") << "healthy" << 1 << "" << 80 << 20 << "1.0";
        QTest::newRow("moving the new bundle in fails") << "healthy" << 2 << "" << 80 << 21 << "1.0";
        QTest::newRow("a receipt is already installed") << "healthy" << 0 << "other receipt" << 80 << 22 << "1.0";
        QTest::newRow("moving the receipt fails") << "healthy" << 3 << "" << 80 << 22 << "1.0";
        QTest::newRow("the new bundle exits") << "crash" << 0 << "" << 80 << 30 << "1.0";
        QTest::newRow("no confirmation") << "silent" << 0 << "" << 12 << 31 << "1.0";
        QTest::newRow("another process confirms") << "other pid" << 0 << "" << 12 << 31 << "1.0";
        QTest::newRow("an old health file does not count") << "silent" << 0 << "old health" << 12 << 31 << "1.0";
        QTest::newRow("the rollback's move fails") << "healthy" << 3 << "other receipt" << 80 << 40 << "1.1";
    }
    void transactionsEndInAKnownState()
    {
        QFETCH(QString, behaviour);
        QFETCH(int, failingMove);
        QFETCH(QString, setup);
        QFETCH(int, healthTicks);
        QFETCH(int, code);
        QFETCH(QString, versionAtCurrent);
        Transaction t(behaviour);
        const QByteArray otherReceipt = UpdateReceipt{uuidText(newUuid()), t.current, QStringLiteral("1.1")}.toJson();
        if (setup == QLatin1String("other receipt"))
            writeFile(t.prepared.installedReceipt, otherReceipt, 0600);
        if (setup == QLatin1String("old health"))
            writeFile(t.receipt.health(), "{}", 0600);
        SwapTiming timing = quick(healthTicks);
        if (failingMove)
            timing.move = t.failingMove(failingMove);
        // The old app has quit a moment after the script started.
        QProcess old;
        old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.2")});
        QVERIFY(old.waitForStarted());
        const qint64 oldPid = old.processId();
        QCOMPARE(runScript(swapArguments(t.prepared, oldPid, timing)), code);
        old.waitForFinished();

        QCOMPARE(t.version(t.current), versionAtCurrent);
        QVERIFY(!t.exists(t.prepared.pendingReceipt));
        QVERIFY(!t.exists(t.receipt.health()));
        QVERIFY(!t.exists(t.prepared.lock));
        QStringList marks;
        for (int i = 0; i < 100 && (marks = t.marksWritten()).isEmpty() && code != 0; ++i)
            QTest::qWait(20);
        if (code == 0) {
            QVERIFY(!t.exists(t.receipt.backup()));
            QVERIFY(!t.exists(t.receipt.staged()));
            QVERIFY(!t.exists(t.prepared.installedReceipt));
            // The new bundle runs at the old path; stop it.
            const QStringList started = t.marksWritten();
            QCOMPARE(started.size(), 1);
            QVERIFY(started.first().startsWith(QLatin1String("new ")));
            const pid_t pid = started.first().mid(4).toInt();
            QVERIFY(pid > 0);
            QCOMPARE(::kill(pid, 0), 0);
            ::kill(pid, SIGKILL);
        } else if (code == 40) {
            // The backup's program ran from where it was left.
            QVERIFY(t.exists(t.receipt.backup()));
            QTRY_VERIFY(t.marksWritten().contains(t.receipt.backup() + QStringLiteral("/bin/ondrel")));
        } else {
            QVERIFY(!t.exists(t.receipt.backup()));
            QVERIFY(!t.exists(t.receipt.staged()));
            // The old bundle runs again from its own path.
            QTRY_VERIFY(t.marksWritten().contains(t.current + QStringLiteral("/bin/ondrel")));
            // A receipt of another transaction stays; this one's is gone.
            if (setup == QLatin1String("other receipt")) {
                QFile receipt(t.prepared.installedReceipt);
                QVERIFY(receipt.open(QIODevice::ReadOnly));
                QCOMPARE(receipt.readAll(), otherReceipt);
            } else {
                QVERIFY(!t.exists(t.prepared.installedReceipt));
            }
        }
    }
};

ONDREL_TEST(TestSwapScript)
#include "TestSwapScript.moc"
