/*
 * Runs the "Import files…" command through the whole runtime, with a scripted chooser in place of
 * the file dialog. Each test queues the chooser's answer, calls importFiles() and waits for the
 * toast or error that marks the end of the run; only then are the clips and the panel checked. Two
 * tests also hook into the service after a file has been prepared, to cancel or fail at a known
 * file.
 */
#include "TestRegistry.h"

#include "ClipboardServiceProbe.h"
#include "RuntimeRig.h"
#include "TransferPanels.h"
#include "runtime/AppRuntime.h"
#include "store/MultiClip.h"
#include "transfer/LibraryTransferProgress.h"
#include "transfer/TransferService.h"
#include "util/Errors.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Text files named file1.txt ... fileN.txt, each holding its own name.
QList<QUrl> textFiles(RuntimeRig &rig, int count)
{
    // File 2 holds "contents of file 2", so no two files have the same content. An empty list is
    // returned when a file cannot be created.
    QList<QUrl> urls;
    for (int i = 1; i <= count; ++i) {
        const QString path = rig.dir.file(QStringLiteral("file%1.txt").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QStringLiteral("contents of file %1").arg(i).toUtf8());
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// The store lists the newest clip first; putting each title in front reverses that, so the result
// reads in the order of import.
QStringList titles(const ClipStore &store)
{
    QStringList out;
    for (const Clip &clip : store.clips())
        out.prepend(clip.title); // oldest first
    return out;
}

} // namespace

// "Import files…": the chosen files become clips one after another under a progress panel that
// can stop the run.
class TestImportFilesCommand : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test run, so a panel left behind by an earlier one is noticed
    // here and not in the middle of the next.
    void init() { QVERIFY(progressPanel() == nullptr); }

    void importsEachChosenFile_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("toast");
        QTest::newRow("one file") << 1 << QStringLiteral("Imported 1 files");
        QTest::newRow("three files") << 3 << QStringLiteral("Imported 3 files");
        // Choosing no file is not the same as cancelling the chooser: the run still reports its
        // outcome with a toast.
        QTest::newRow("no file") << 0 << QStringLiteral("No files imported");
    }

    void importsEachChosenFile()
    {
        QFETCH(int, count);
        QFETCH(QString, toast);
        RuntimeRig rig;
        // The answer has to be queued before the command starts, because the chooser takes it from
        // this list.
        rig.dialogs->files.push_back(textFiles(rig, count));
        rig.runtime->transfer().importFiles();
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->toast(), toast, 20000);
        QVERIFY(panelGone());
        QCOMPARE(rig.store->clips().size(), count);
        for (const Clip &clip : rig.store->clips()) {
            QCOMPARE(clip.source, QStringLiteral("Files"));
            QCOMPARE(clip.sourceBundleID, QStringLiteral("org.freedesktop.FileManager1"));
        }
        QVERIFY(rig.store->error().isEmpty());
    }

    // At most 200 files: 200 start the run, 201 are refused before any is imported.
    void atMostTwoHundredFiles_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("200") << 200;
        QTest::newRow("201") << 201;
    }

    void atMostTwoHundredFiles()
    {
        QFETCH(int, count);
        RuntimeRig rig;
        const QList<QUrl> one = textFiles(rig, 1);
        // Only the length of the list matters for the limit, so one file is named again and again
        // instead of writing 200.
        rig.dialogs->files.push_back(QList<QUrl>(count, one.first()));
        rig.runtime->transfer().importFiles();
        if (count > 200) {
            QCOMPARE(rig.store->error(), QStringLiteral("Import up to 200 files at a time."));
            QVERIFY(progressPanel() == nullptr);
            // The refusal comes at once; the event loop then gets a turn so that an import started
            // by mistake could show itself.
            QCoreApplication::processEvents();
            QVERIFY(rig.store->clips().isEmpty());
            return;
        }
        // The panel is already up when importFiles() returns, so the test can press its button
        // before the first file is done.
        LibraryTransferProgress *panel = progressPanel();
        QVERIFY(panel);
        QCOMPARE(panel->windowTitle(), QStringLiteral("Import files"));
        QCOMPARE(panel->status(), QStringLiteral("File 1 of 200"));
        // Stopped early: the file in progress decides for itself, and the run ends cancelled.
        panel->cancelButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->toast(), QStringLiteral("Import cancelled · completed files kept"), 20000);
        QVERIFY(rig.store->error().isEmpty());
        QVERIFY(rig.store->clips().size() <= 1);
    }

    // Cancelling during the third of five files keeps the first two and imports no more.
    void cancelKeepsCompletedFiles()
    {
        RuntimeRig rig;
        rig.dialogs->files.push_back(textFiles(rig, 5));
        int prepared = 0;
        QString statusAtCancel;
        QString statusAfterCancel;
        bool cancelStaysEnabled = true;
        // The hook runs once per file, after its preparation and before its clip is stored, so the
        // counter tells which file is in progress. It uses the test's local variables, so the run
        // has to end before the test does.
        ClipboardServiceProbe::holdAfterFilePreparation(*rig.service, [&]() -> QCoro::Task<void> {
            if (++prepared == 3) {
                LibraryTransferProgress *panel = progressPanel();
                // Values are only noted here and compared later: QCOMPARE leaves its function with
                // a plain return, which a coroutine does not allow.
                statusAtCancel = panel->status();
                panel->cancelButton()->click();
                cancelStaysEnabled = panel->cancelButton()->isEnabled();
                panel->cancelButton()->click(); // harmless: the button is off
                statusAfterCancel = panel->status();
            }
            co_return;
        });
        rig.runtime->transfer().importFiles();
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->toast(), QStringLiteral("Import cancelled · completed files kept"), 20000);
        QVERIFY(panelGone());
        QCOMPARE(statusAtCancel, QStringLiteral("File 3 of 5"));
        QVERIFY(!cancelStaysEnabled);
        QCOMPARE(statusAfterCancel, LibraryTransferProgress::kStoppingText);
        // The third file was already prepared when the run was cancelled, yet it leaves no clip:
        // completed means stored.
        QCOMPARE(titles(*rig.store), (QStringList{QStringLiteral("file1.txt"), QStringLiteral("file2.txt")}));
        QVERIFY(rig.store->error().isEmpty());
    }

    // An import that fails ends the run with its reason; the earlier files stay.
    void failureEndsTheRun()
    {
        RuntimeRig rig;
        rig.dialogs->files.push_back(textFiles(rig, 3));
        int prepared = 0;
        ClipboardServiceProbe::holdAfterFilePreparation(*rig.service, [&]() -> QCoro::Task<void> {
            // Thrown while the second file is in progress, so one file is stored before the
            // failure and one is still to come.
            if (++prepared == 2)
                throw FileError(FileError::Code::fileWriteOutOfSpace);
            co_return;
        });
        rig.runtime->transfer().importFiles();
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->error(),
                                  QStringLiteral("Import failed. ")
                                      + FileError::defaultDescription(FileError::Code::fileWriteOutOfSpace),
                                  20000);
        QVERIFY(panelGone());
        QCOMPARE(titles(*rig.store), QStringList{QStringLiteral("file1.txt")});
        // A count of 2 shows that the third file was never started.
        QCOMPARE(prepared, 2);
    }

    // With a Multi-Clip session running, every imported file fills one slot in order; a file
    // that is refused leaves none.
    void filesJoinARunningMultiClipSession()
    {
        RuntimeRig rig;
        QList<QUrl> files = textFiles(rig, 2);
        // The remote address goes between the two local files, so a gap or a wrong order in the
        // slots would show. It is skipped without ending the run, unlike the thrown error above,
        // and the toast counts only 2.
        files.insert(1, QUrl(QStringLiteral("https://example.com/not-a-local-file.txt")));
        rig.dialogs->files.push_back(files);
        rig.store->multiClip().begin();
        rig.runtime->transfer().importFiles();
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->toast(), QStringLiteral("Imported 2 files"), 20000);
        const CaptureSession &session = *rig.store->multiClip().session();
        QCOMPARE(session.slotList.size(), 2);
        // Nothing pending means that the refused file did not leave a slot waiting.
        QCOMPARE(session.pending(), 0);
        QList<QUuid> oldestFirst;
        for (const Clip &clip : rig.store->clips())
            oldestFirst.prepend(clip.id);
        QCOMPARE(session.clipIDs(), oldestFirst);
    }

    void cancelledChooserDoesNothing()
    {
        RuntimeRig rig;
        // Nothing was queued for the chooser, which is what makes it answer this way. The list of
        // questions then proves it was really asked, once.
        rig.runtime->transfer().importFiles(); // the scripted chooser answers "cancelled"
        QCOMPARE(rig.dialogs->asked, QStringList{QStringLiteral("files")});
        QVERIFY(progressPanel() == nullptr);
        QVERIFY(rig.store->toast().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
    }
};

ONDREL_TEST(TestImportFilesCommand)
#include "TestImportFilesCommand.moc"
