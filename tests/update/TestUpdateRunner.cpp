/*
 * Runs real programs through runCommand and checks how each run ends: with text, with an
 * UpdateCommandFailure of a given kind, with Cancelled, or with Error. Two tables feed the tests
 * of the limits and of the shell commands; kindOf() turns the outcome into an int that a table row
 * can hold. Time is measured around the runs that could hang, so a command that is merely waited
 * for fails the test. Each test also gives runCommand a fresh root folder and looks there
 * afterwards, since no ending may leave a working entry behind.
 */
#include "TestRegistry.h"

#include "update/UpdateProcessRunner.h"
#include "util/Errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <limits>
#include <thread>

using namespace ondrel;
using namespace ondrel::update;
using Kind = UpdateCommandFailure::Kind;

Q_DECLARE_METATYPE(ondrel::update::UpdateCommandFailure::Kind)

namespace {

// -1: the command succeeded.
int kindOf(const std::function<void()> &run)
{
    // Only UpdateCommandFailure is turned into a number. Anything else that is thrown, such as
    // Cancelled, passes through and fails the test instead of looking like a result.
    try {
        run();
        return -1;
    } catch (const UpdateCommandFailure &failure) {
        return int(failure.kind());
    }
}

// The names start with a dot, so without QDir::Hidden the list would be empty whatever was left
// behind.
QStringList leftovers(const QString &root)
{
    return QDir(root).entryList({QStringLiteral(".Ondrel-command-*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

class TestUpdateRunner : public QObject {
    Q_OBJECT

private slots:
    void limitsAreChecked_data()
    {
        QTest::addColumn<double>("timeout");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("valid");
        QTest::newRow("cap 0") << 5.0 << qint64(0) << false;
        QTest::newRow("cap 1") << 5.0 << qint64(1) << true;
        QTest::newRow("cap 16 MiB") << 5.0 << qint64(16'777'216) << true;
        QTest::newRow("cap 16 MiB + 1") << 5.0 << qint64(16'777'217) << false;
        QTest::newRow("time 0") << 0.0 << qint64(10) << false;
        QTest::newRow("negative time") << -1.0 << qint64(10) << false;
        QTest::newRow("infinite time") << std::numeric_limits<double>::infinity() << qint64(10) << false;
        QTest::newRow("NaN") << std::nan("") << qint64(10) << false;
        // Above zero, so it must be accepted, although no command can finish in that time. The
        // test therefore asks only that valid rows do not end as invalidLimit; a time-out is a
        // fine result here.
        QTest::newRow("smallest time") << std::numeric_limits<double>::denorm_min() << qint64(10) << true;
    }
    void limitsAreChecked()
    {
        QFETCH(double, timeout);
        QFETCH(qint64, cap);
        QFETCH(bool, valid);
        QTemporaryDir root;
        const int kind = kindOf([&] { runCommand(QStringLiteral("/bin/true"), {}, timeout, cap, root.path()); });
        if (valid)
            QVERIFY(kind != int(Kind::invalidLimit));
        else
            QCOMPARE(kind, int(Kind::invalidLimit));
        // Rejected limits are held to this as well: a refused call may not leave a folder behind
        // either.
        QCOMPARE(leftovers(root.path()), QStringList());
    }

    // One shell command per row: what it prints and how it ends.
    void commandsEndAsTheyShould_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("timeout");
        QTest::addColumn<int>("kind");        // -1: success
        QTest::addColumn<QString>("output");
        QTest::newRow("output at the cap") << "printf 0123456789" << 10.0 << -1 << "0123456789";
        // Eleven bytes against the cap of 10 that the test passes. The shell may be gone before
        // the output is counted, so the check must also hold for what is read after the exit.
        QTest::newRow("one byte over the cap, after exit") << "printf 0123456789A" << 10.0 << int(Kind::outputTooLarge) << "";
        // The cap is passed while the shell still has five seconds to sleep. The bound on the
        // elapsed time proves that the command is stopped for its output and not waited for.
        QTest::newRow("over the cap while running")
            << "printf 0123456789AB; sleep 5" << 10.0 << int(Kind::outputTooLarge) << "";
        QTest::newRow("standard error joins in order") << "printf a; printf b >&2; printf c" << 10.0 << -1 << "abc";
        QTest::newRow("exit 1") << "printf x; exit 1" << 10.0 << int(Kind::failed) << "";
        // $$ is the shell's own process id, so the shell dies by a signal and has no exit code of
        // its own to report.
        QTest::newRow("killed by a signal") << "kill -9 $$" << 10.0 << int(Kind::failed) << "";
        QTest::newRow("time-out") << "sleep 5" << 0.3 << int(Kind::timedOut) << "";
        // An ignored signal stays ignored in child processes, so neither the shell nor its sleep
        // reacts to SIGTERM, and only SIGKILL ends the run in time.
        QTest::newRow("SIGTERM ignored") << "trap '' TERM; sleep 5" << 0.3 << int(Kind::timedOut) << "";
        // The shell's printf turns the octal \377 into the byte 0xFF, which cannot occur in UTF-8.
        // It must come back as one U+FFFD between the two letters, not as a failure.
        QTest::newRow("invalid UTF-8") << "printf 'a\\377b'" << 10.0 << -1 << QStringLiteral("a\uFFFDb");
    }
    void commandsEndAsTheyShould()
    {
        QFETCH(QString, script);
        QFETCH(double, timeout);
        QFETCH(int, kind);
        QFETCH(QString, output);
        QTemporaryDir root;
        QString printed;
        QElapsedTimer clock;
        clock.start();
        const int ended = kindOf([&] {
            // When runCommand throws, this assignment does not happen and printed stays empty, so
            // the output column counts only for rows that succeed.
            printed = runCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeout, 10, root.path());
        });
        QCOMPARE(ended, kind);
        if (kind == -1)
            QCOMPARE(printed, output);
        // Stopped soon after the limit (SIGTERM, then SIGKILL after a quarter second), never
        // after the command's own 5 seconds.
        QVERIFY2(clock.elapsed() < 4'000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(leftovers(root.path()), QStringList());
    }

    void cancellingStopsTheCommand()
    {
        QTemporaryDir root;
        CancellationToken token;
        // The thread holds a copy of the token, so this also needs copies to share one state:
        // cancelling the copy must reach the token given to runCommand.
        std::thread canceller([token] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            token.cancel();
        });
        QElapsedTimer clock;
        clock.start();
        bool cancelled = false;
        try {
            // The sleep of 10 seconds and the limit of 30 both lie beyond the 5 seconds allowed
            // below, so only the cancellation at about 200 ms can pass the test.
            runCommand(QStringLiteral("/bin/sleep"), {QStringLiteral("10")}, 30, 100, root.path(), token);
        } catch (const Cancelled &) {
            cancelled = true;
        }
        // Joined before the first QVERIFY, because a failing QVERIFY returns at once and
        // destroying a joinable std::thread ends the whole process.
        canceller.join();
        QVERIFY(cancelled);
        QVERIFY(clock.elapsed() < 5'000);
        QCOMPARE(leftovers(root.path()), QStringList());
    }

    void aMissingProgramIsAnError()
    {
        QTemporaryDir root;
        QVERIFY_THROWS_EXCEPTION(Error, runCommand(QStringLiteral("/nonexistent/tool"), {}, 5, 10, root.path()));
        QCOMPARE(leftovers(root.path()), QStringList());
    }
};

ONDREL_TEST(TestUpdateRunner)
#include "TestUpdateRunner.moc"
