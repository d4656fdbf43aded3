/*
 * Drives the export and import of a whole library as a user would, from the menu command to the
 * final message, with plain and password-protected backups. Some tests answer the questions from
 * scripted queues and look at the wording; others open the real message box, file dialog and
 * password prompt over a window and operate their buttons and fields. A test starts the command,
 * supplies the answers in the order they are asked, then waits for the store's toast or error and
 * checks the clips and that no panel is left. Export asks for the form, the password and then the
 * destination; import asks for the file first and for a password once it turns out to be sealed.
 */
#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "TransferPanels.h"
#include "archive/ArchiveEncryption.h"
#include "runtime/AppRuntime.h"
#include "transfer/LibraryTransferProgress.h"
#include "transfer/PasswordPrompt.h"
#include "transfer/TransferDialogs.h"
#include "transfer/TransferService.h"
#include "ui/Appearance.h"
#include "util/SignalWait.h"


#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// With 21 characters it is within the lengths the prompt accepts, which matters where it is typed
// into the real prompt and not just queued.
const QString kPassword = QStringLiteral("correct horse battery");

// Writes the widget, in light and in dark, as build/screenshots/<name>-<scheme>.png.
bool writeScreenshots(QWidget *widget, const QString &name)
{
    // Relative to the folder of the test program, so the result doesn't depend on the directory
    // the tests are started from.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(folder);
    // The widget is restyled in place and is left in the dark scheme after the last round.
    for (const auto &[scheme, suffix] : {std::pair{ui::Scheme::light, "light"}, std::pair{ui::Scheme::dark, "dark"}}) {
        ui::Appearance::apply(widget, scheme);
        if (!widget->grab().save(folder + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(suffix))))
            return false;
    }
    return true;
}

// The clips have no title; tests recognise them by their text.
void addClips(ClipStore &store, const QStringList &texts)
{
    for (const QString &text : texts)
        store.insert(Clip::create(ClipKind::text, QString(), text, QStringLiteral("Editor"), QStringLiteral("org.example.Editor")),
                     false);
}

// A set, because the order of clips after an import isn't under test. Equal texts would fall
// together, so tests that count imported clips also look at the number in the toast.
QSet<QString> texts(const ClipStore &store)
{
    QSet<QString> out;
    for (const Clip &clip : store.clips())
        out.insert(clip.text);
    return out;
}

// Exports the rig's library through the command, answering its dialogs; the backup's path.
QString exportThroughCommand(RuntimeRig &rig, std::optional<QString> password)
{
    const QString path = rig.dir.file(password ? QStringLiteral("sealed.ondrel") : QStringLiteral("plain.ondrel"));
    // The answers are queued before the command starts, because an empty queue would count as a
    // cancelled dialog. The password is queued for a sealed export alone.
    rig.dialogs->forms.push_back(password ? CommandDialogs::BackupForm::encrypted : CommandDialogs::BackupForm::plain);
    if (password)
        rig.dialogs->passwords.push_back(password);
    rig.dialogs->destinations.push_back(QUrl::fromLocalFile(path));
    // A toast left from an earlier export would otherwise end the wait below at once.
    rig.store->clearToast();
    rig.runtime->transfer().exportLibrary();
    const QString done = password ? QStringLiteral("Encrypted library exported") : QStringLiteral("Library exported");
    // An empty path tells the caller that the export did not finish in time or that its panel
    // stayed up; callers check for it before they open the file.
    if (!QTest::qWaitFor([&] { return rig.store->toast() == done; }, 30000) || !panelGone())
        return {};
    return path;
}

// The dialog of that type showing now, if any.
template <typename T>
T *shownDialog()
{
    // Searches the top-level widgets of the whole process, so just one rig at a time may have a
    // dialog of the type open. Hidden ones are passed over, as a closed dialog may still exist for
    // a while.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A runtime whose commands use the real dialogs, over a window of their own, as the
// application's do.
struct DialogRig {
    // Declared before the rig, because setup() takes its address while the rig is being built, and
    // because it then outlives the runtime whose dialogs use it as parent.
    QWidget window;
    RuntimeRig rig;

    DialogRig() : rig(RuntimeRig::Library::approved, setup(window))
    {
        window.resize(480, 360);
        window.show();
    }
    // Static, since it runs in the initializer list, before `rig` exists. The window is handed
    // over as a function that returns it, so it can be fetched when a dialog needs a parent.
    static AppRuntime::Deps setup(QWidget &window)
    {
        AppRuntime::Deps s;
        s.dialogs = std::make_shared<TransferDialogs>([&window] { return &window; });
        return s;
    }

    // The open file dialog: belongs to the window, and takes the path as typed, with Return.
    bool chooseFile(const QString &path)
    {
        QFileDialog *chooser = nullptr;
        // The dialog opens while the event loop runs, so the search is repeated until it shows;
        // the pointer is kept from the last attempt.
        if (!QTest::qWaitFor([&] { return (chooser = shownDialog<QFileDialog>()) != nullptr; }, 10000))
            return false;
        // "fileNameEdit" is the name of the line edit in Qt's own file dialog. A native dialog of
        // the platform has no such child, and the function would return false.
        auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // Window-modal and not application-modal: the dialog may block its own window but no
        // other.
        if (chooser->parentWidget() != &window || chooser->windowModality() != Qt::WindowModal || !name)
            return false;
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    }

    // The password prompt over the window: the password typed (twice when choosing) and
    // "Continue"/"Unlock", or "Cancel" when there is none.
    bool answerPassword(const std::optional<QString> &password)
    {
        PasswordPrompt *prompt = nullptr;
        if (!QTest::qWaitFor([&] { return (prompt = shownDialog<PasswordPrompt>()) != nullptr; }, 10000))
            return false;
        if (prompt->parentWidget() != &window)
            return false;
        // No password means pressing "Cancel", found by its text. The answer is true all the same,
        // since the prompt was there and was dealt with.
        if (!password) {
            for (QPushButton *button : prompt->findChildren<QPushButton *>()) {
                if (button->text() == QLatin1String("Cancel"))
                    button->click();
            }
            return true;
        }
        prompt->passwordField()->setText(*password);
        // The prompt for unlocking has no confirmation field, so the pointer is null there and the
        // password is typed once.
        if (prompt->confirmationField())
            prompt->confirmationField()->setText(*password);
        prompt->continueButton()->click();
        return true;
    }

    // The progress panel shows and belongs to the window (so it stays above it).
    bool panelOverWindow()
    {
        // The panel is looked up afresh on each attempt, as it may not exist yet when the wait
        // starts.
        return QTest::qWaitFor([&] { return progressPanel() && progressPanel()->parentWidget() == &window; }, 10000);
    }

    // Nothing is left over the window to take its keys.
    bool windowFree() const
    {
        // Three separate signs are needed: no modal window, no progress panel, and no visible
        // dialog of another kind, which the search for QDialog covers because the file dialog,
        // message box and password prompt all derive from it.
        return QTest::qWaitFor([] {
            return QGuiApplication::modalWindow() == nullptr && progressPanel() == nullptr && !shownDialog<QDialog>();
        }, 20000);
    }
};

} // namespace

// "Export library…" and "Import library…" with their dialogs, the progress panel and the
// password prompt.
class TestBackupCommands : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test row. progressPanel() takes no rig, so a panel left from an earlier row
    // could be mistaken for the one under test.
    void init() { QVERIFY(progressPanel() == nullptr); }

    // A backup written by the export command is merged back by the import command into
    // another library, asking for the password only for a sealed backup.
    void exportThenImport_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void exportThenImport()
    {
        QFETCH(bool, sealed);
        RuntimeRig source;
        addClips(*source.store, {QStringLiteral("first backed-up clip"), QStringLiteral("second backed-up clip")});
        const std::optional<QString> password = sealed ? std::optional<QString>(kPassword) : std::nullopt;
        const QString backup = exportThroughCommand(source, password);
        QVERIFY(!backup.isEmpty());
        QFile file(backup);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The beginning of the file is enough to tell the two forms apart, so the check doesn't
        // need to read the whole backup.
        QCOMPARE(ArchiveEncryption::isEncrypted(file.read(64)), sealed);
        // The destination is the last question: the name it proposes and its warning depend on the
        // form chosen earlier.
        QCOMPARE(source.dialogs->asked.last(),
                 sealed ? QStringLiteral("destination: Ondrel-encrypted.ondrel | Includes saved clips and attachments, "
                                         "protected with your password.")
                        : QStringLiteral("destination: Ondrel-library.ondrel | Includes saved clips and attachments. "
                                         "This backup is not encrypted; store it privately."));
        QCOMPARE(source.dialogs->asked.contains(QStringLiteral("new password")), sealed);

        // A second rig with a library of its own; the clip already in it shows that the import
        // adds to the library and doesn't replace it.
        RuntimeRig target;
        addClips(*target.store, {QStringLiteral("already here")});
        target.dialogs->backups.push_back(QUrl::fromLocalFile(backup));
        if (sealed)
            target.dialogs->passwords.push_back(kPassword);
        target.runtime->transfer().importLibrary();
        // The scripted answers need no event loop, so the panel is already there when
        // importLibrary() returns.
        LibraryTransferProgress *panel = progressPanel();
        QVERIFY(panel);
        QCOMPARE(panel->windowTitle(), QStringLiteral("Import library"));
        // The run may have set its first line before the panel reached the test.
        QStringList statuses;
        if (!panel->status().isEmpty())
            statuses.append(panel->status());
        // No events are processed between reading the first status and this connection, so no line
        // is missed in between.
        connect(panel, &LibraryTransferProgress::statusChanged, this, [&](const QString &text) { statuses.append(text); });
        // The number counts the clips that were imported and leaves out the one already there: the
        // library holds three afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(target.store->toast(), QStringLiteral("Imported 2 clips"), 30000);
        QVERIFY(panelGone());
        QVERIFY(target.store->error().isEmpty());
        QCOMPARE(texts(*target.store), (QSet<QString>{QStringLiteral("already here"), QStringLiteral("first backed-up clip"),
                                                      QStringLiteral("second backed-up clip")}));
        QCOMPARE(target.dialogs->asked.contains(QStringLiteral("password")), sealed);
        QVERIFY(!statuses.isEmpty());
        // Only the last line is compared, so earlier status lines may come and go.
        QCOMPARE(statuses.last(), sealed ? QStringLiteral("Unlocking and importing…") : QStringLiteral("Importing…"));
        QVERIFY(target.dialogs->asked.first().startsWith(
            QStringLiteral("backup: Adds clips and attachments. Existing clips and settings are preserved. Imported "
                           "reminders and inline triggers remain off.")));
    }

    void exportShowsItsStatus_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<QString>("status");
        QTest::newRow("plain") << false << QStringLiteral("Preparing backup…");
        QTest::newRow("encrypted") << true << QStringLiteral("Encrypting backup…");
    }

    // The panel shows what runs; Cancel stops the export before anything reaches the
    // destination.
    void exportShowsItsStatus()
    {
        QFETCH(bool, sealed);
        QFETCH(QString, status);
        RuntimeRig rig;
        addClips(*rig.store, {QStringLiteral("kept at home")});
        const QString path = rig.dir.file(QStringLiteral("cancelled.ondrel"));
        rig.dialogs->forms.push_back(sealed ? CommandDialogs::BackupForm::encrypted : CommandDialogs::BackupForm::plain);
        // Queued for both rows; a plain export doesn't ask for a password and leaves it in the
        // queue.
        rig.dialogs->passwords.push_back(kPassword);
        rig.dialogs->destinations.push_back(QUrl::fromLocalFile(path));
        rig.runtime->transfer().exportLibrary();
        LibraryTransferProgress *panel = progressPanel();
        QVERIFY(panel);
        QCOMPARE(panel->windowTitle(), QStringLiteral("Export library"));
        // Read before the event loop runs again, so this is the first line the panel shows.
        QCOMPARE(panel->status(), status);
        // The close button behaves as Cancel and leaves the panel up until the export ends.
        panel->close();
        // close() asks for a stop and does not hide the panel: the text changes to the stopping
        // message and the button is disabled, so that a second press can't follow.
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->status(), LibraryTransferProgress::kStoppingText);
        QVERIFY(!panel->cancelButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->toast(), QStringLiteral("Export cancelled"), 30000);
        QVERIFY(panelGone());
        // The path was chosen before the cancel, so a file there would be a backup the user had
        // called off.
        QVERIFY(!QFile::exists(path));
        QVERIFY(rig.store->error().isEmpty());
    }

    // Declining a question ends the command without a message.
    void declinedQuestionsEndSilently_data()
    {
        // `answered` is how many questions get an answer before one is declined. With 0 the queue
        // of forms is empty and the first question is cancelled; with 1 the form is "encrypted"
        // and the empty password queue declines the second.
        QTest::addColumn<int>("answered");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("encryption question") << 0 << QStringList{QStringLiteral("form")};
        QTest::newRow("password") << 1 << QStringList{QStringLiteral("form"), QStringLiteral("new password")};
    }

    void declinedQuestionsEndSilently()
    {
        QFETCH(int, answered);
        QFETCH(QStringList, asked);
        RuntimeRig rig;
        if (answered > 0)
            rig.dialogs->forms.push_back(CommandDialogs::BackupForm::encrypted);
        rig.runtime->transfer().exportLibrary();
        // Comparing the whole list also shows that nothing was asked after the declined question,
        // such as the destination.
        QCOMPARE(rig.dialogs->asked, asked);
        QVERIFY(progressPanel() == nullptr);
        QVERIFY(rig.store->toast().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
    }

    // The whole round through the real dialogs: the question, the password prompt and the
    // file dialogs carry the backup out and back in.
    void roundTripThroughTheDialogs_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }
    void roundTripThroughTheDialogs()
    {
        QFETCH(bool, sealed);
        DialogRig source;
        addClips(*source.rig.store, {QStringLiteral("first backed-up clip"), QStringLiteral("second backed-up clip")});
        const QString backup = source.rig.dir.file(QStringLiteral("through dialogs.ondrel"));
        source.rig.runtime->transfer().exportLibrary();
        QMessageBox *question = nullptr;
        QTRY_VERIFY((question = shownDialog<QMessageBox>()) != nullptr);
        QCOMPARE(question->parentWidget(), &source.window);
        // The buttons are found by their exact text, so a changed label leaves the box open and
        // the test fails at the next dialog it waits for.
        for (QAbstractButton *button : question->buttons()) {
            if (button->text() == (sealed ? QLatin1String("Encrypt backup") : QLatin1String("Export unencrypted")))
                button->click();
        }
        // The order follows the export: the password is chosen before the destination.
        if (sealed)
            QVERIFY(source.answerPassword(kPassword));
        QVERIFY(source.chooseFile(backup));
        QTRY_COMPARE_WITH_TIMEOUT(source.rig.store->toast(),
                                  sealed ? QStringLiteral("Encrypted library exported") : QStringLiteral("Library exported"), 30000);
        // The source's dialogs have to be gone before the target opens its own, because the search
        // for a shown dialog doesn't ask which rig a dialog belongs to.
        QVERIFY(source.windowFree());

        DialogRig target;
        addClips(*target.rig.store, {QStringLiteral("already here")});
        target.rig.runtime->transfer().importLibrary();
        QVERIFY(target.chooseFile(backup));
        if (sealed) {
            // On import the file comes first and the panel is already up when the password is
            // asked for, so both the panel and the prompt must belong to the window.
            QVERIFY(target.panelOverWindow());
            QVERIFY(target.answerPassword(kPassword));
        }
        QTRY_COMPARE_WITH_TIMEOUT(target.rig.store->toast(), QStringLiteral("Imported 2 clips"), 30000);
        QVERIFY(target.rig.store->error().isEmpty());
        QCOMPARE(texts(*target.rig.store), (QSet<QString>{QStringLiteral("already here"), QStringLiteral("first backed-up clip"),
                                                          QStringLiteral("second backed-up clip")}));
        QVERIFY(target.windowFree());
    }

    // Through the real dialogs, a wrong password and a file that is no backup end in a clear
    // error, a declined prompt in silence; the library keeps what it had.
    void failedImportsThroughTheDialogs_data()
    {
        QTest::addColumn<bool>("backupIsSealed");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("error");
        // The reason is taken from the error class itself, so the rows follow its wording if that
        // changes.
        const QString authentication =
            ArchiveEncryptionError(ArchiveEncryptionError::Code::authenticationFailed).description();
        QTest::newRow("wrong password") << true << std::optional<QString>(QStringLiteral("not the password"))
                                        << QStringLiteral("Import failed. ") + authentication;
        QTest::newRow("prompt cancelled") << true << std::optional<QString>() << QString();
        // For a file that is no backup only the beginning of the message is fixed; the reason
        // after it is left open and is compared by prefix.
        QTest::newRow("not a backup") << false << std::optional<QString>() << QStringLiteral("Import failed. ");
    }
    void failedImportsThroughTheDialogs()
    {
        QFETCH(bool, backupIsSealed);
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, error);
        QString file;
        RuntimeRig source;
        if (backupIsSealed) {
            addClips(*source.store, {QStringLiteral("sealed away")});
            file = exportThroughCommand(source, kPassword);
            QVERIFY(!file.isEmpty());
        } else {
            // The name has the usual ending, so it is the content and not the name that makes the
            // import fail.
            file = source.dir.file(QStringLiteral("notes.ondrel"));
            source.dir.write(QStringLiteral("notes.ondrel"), "just some notes, no backup");
        }

        DialogRig target;
        addClips(*target.rig.store, {QStringLiteral("already here")});
        target.rig.runtime->transfer().importLibrary();
        QVERIFY(target.chooseFile(file));
        if (backupIsSealed) {
            QVERIFY(target.panelOverWindow());
            QVERIFY(target.answerPassword(password));
        }
        // An empty `error` stands for the cancelled prompt. There is no message to wait for then,
        // so the end of the panel is what shows that the import is over.
        if (!error.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(target.rig.store->error().startsWith(error), 30000);
        QVERIFY(panelGone());
        if (error.isEmpty())
            QVERIFY(target.rig.store->error().isEmpty());
        else if (backupIsSealed)
            QCOMPARE(target.rig.store->error(), error);
        QVERIFY(target.rig.store->toast().isEmpty());
        // The clip that was there before is still the only one: a failed or cancelled import
        // leaves no part of the backup behind.
        QCOMPARE(texts(*target.rig.store), QSet<QString>{QStringLiteral("already here")});
        QVERIFY(target.windowFree());
    }

    // A sealed backup whose password prompt is declined closes the panel without a message; a
    // wrong password fails with the envelope's reason.
    void sealedBackupImport_data()
    {
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("prompt declined") << std::optional<QString>() << QString();
        QTest::newRow("wrong password")
            << std::optional<QString>(QStringLiteral("not the password"))
            << QStringLiteral("Import failed. ")
                   + ArchiveEncryptionError(ArchiveEncryptionError::Code::authenticationFailed).description();
    }

    void sealedBackupImport()
    {
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, error);
        RuntimeRig source;
        addClips(*source.store, {QStringLiteral("sealed away")});
        // Made with the real password through the export command, so the import below meets a
        // properly sealed file.
        const QString backup = exportThroughCommand(source, kPassword);
        QVERIFY(!backup.isEmpty());

        RuntimeRig target;
        target.dialogs->backups.push_back(QUrl::fromLocalFile(backup));
        // For the declined row this queues an answer without a value, which the command sees just
        // as it would see a cancelled prompt.
        target.dialogs->passwords.push_back(password);
        target.runtime->transfer().importLibrary();
        QVERIFY(panelGone());
        if (!error.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(target.store->error(), error, 30000);
        // Repeated without a wait for the row that expects no message: it checks that the error is
        // empty there.
        QCOMPARE(target.store->error(), error);
        QVERIFY(target.store->toast().isEmpty());
        QVERIFY(target.store->clips().isEmpty());
        QVERIFY(target.dialogs->asked.contains(QStringLiteral("password")));
    }

    void corruptBackupFails()
    {
        RuntimeRig rig;
        const QString path = rig.dir.file(QStringLiteral("broken.ondrel"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes start with the signature of a ZIP entry and go on as plain text, so the file
        // looks like an archive at its very beginning and fails after that.
        file.write("PK\x03\x04 this is no backup");
        file.close();
        rig.dialogs->backups.push_back(QUrl::fromLocalFile(path));
        rig.runtime->transfer().importLibrary();
        QTRY_VERIFY_WITH_TIMEOUT(rig.store->error().startsWith(QStringLiteral("Import failed. ")), 30000);
        QVERIFY(panelGone());
        QVERIFY(rig.store->clips().isEmpty());
        // The file doesn't count as sealed, so it has to fail without a question about a password.
        QVERIFY(!rig.dialogs->asked.contains(QStringLiteral("password")));
    }

    // The password prompt keeps asking until the password has an acceptable length and, when
    // choosing one, both fields agree; its fields are empty once it closes.
    void passwordPrompt_data()
    {
        QTest::addColumn<bool>("choosing");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("information");
        // `information` is the text the prompt must show after the button is pressed; an empty one
        // means that the password is accepted. Seven characters are refused here and the eight of
        // the next row are accepted, which places the lower limit.
        QTest::newRow("seven characters") << true << QStringLiteral("1234567") << QStringLiteral("1234567")
                                          << PasswordPrompt::kLengthText;
        // Eight emoji take 16 UTF-16 units in a QString and 32 bytes in UTF-8.
        QTest::newRow("eight emoji are eight characters") << true << QStringLiteral("😀😀😀😀😀😀😀😀")
                                                          << QStringLiteral("😀😀😀😀😀😀😀😀") << QString();
        // One "a" is one byte in UTF-8, so 1,025 of them are a single byte over the limit. The row
        // uses the unlocking mode, which shows that the length is checked there as well.
        QTest::newRow("over 1,024 bytes") << false << QString(1025, u'a') << QString() << PasswordPrompt::kLengthText;
        // Both entries are 13 characters long, so the length passes and the difference in the last
        // character is what gets refused.
        QTest::newRow("mismatch") << true << QStringLiteral("long enough 1") << QStringLiteral("long enough 2")
                                  << PasswordPrompt::kMismatchText;
        QTest::newRow("unlocking needs no confirmation") << false << QStringLiteral("long enough") << QString() << QString();
    }

    void passwordPrompt()
    {
        QFETCH(bool, choosing);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, information);
        PasswordPrompt prompt(choosing ? PasswordPrompt::Mode::choose : PasswordPrompt::Mode::unlock);
        QCOMPARE(prompt.confirmationField() != nullptr, choosing);
        QCOMPARE(prompt.continueButton()->text(), choosing ? QStringLiteral("Continue") : QStringLiteral("Unlock"));
        const QString initial = prompt.information();
        // open() returns at once, unlike exec(), so the test can go on to fill the fields itself.
        prompt.open();
        prompt.passwordField()->setText(password);
        if (choosing)
            prompt.confirmationField()->setText(confirmation);
        prompt.continueButton()->click();
        if (!information.isEmpty()) {
            QVERIFY(prompt.isVisible());
            QCOMPARE(prompt.information(), information);
            // Makes sure the text appeared because of the refusal and wasn't already there when
            // the prompt opened.
            QVERIFY(initial != information);
            // A refused password must not be available, neither while the prompt is still open nor
            // after it has been rejected.
            QVERIFY(!prompt.takePassword());
            prompt.reject();
            QVERIFY(!prompt.takePassword());
        } else {
            QVERIFY(!prompt.isVisible());
            QCOMPARE(prompt.result(), int(QDialog::Accepted));
            QCOMPARE(prompt.takePassword(), std::optional<QString>(password));
            QVERIFY(!prompt.takePassword()); // handed over once
        }
        // Holds for both ways of closing: after acceptance and after reject() the typed text is
        // gone from the fields.
        QVERIFY(prompt.passwordField()->text().isEmpty());
        if (choosing)
            QVERIFY(prompt.confirmationField()->text().isEmpty());
    }

    void panelsLookRight()
    {
        // The panel gets a stand-alone run that does no work: it sets a status, waits for the
        // cancellation signal and then ends with Cancelled, so the panel stays still for as long
        // as the pictures take. The QPointer becomes null if the panel is deleted, where a plain
        // pointer would dangle.
        QPointer<LibraryTransferProgress> panel = LibraryTransferProgress::start(
            QStringLiteral("Export library"), [] {}, [](const QString &) {},
            [](LibraryTransferProgress &progress) -> QCoro::Task<void> {
                progress.setStatus(QStringLiteral("Encrypting backup…"));
                SignalWait stopped(progress.token().signal(), &CancellationSignal::cancelled);
                co_await stopped;
                throw Cancelled();
            });
        QVERIFY(panel);
        QVERIFY(writeScreenshots(panel, QStringLiteral("transfer-progress")));
        // The second pair shows the stopping state and is taken right after stop(), before the
        // check that the panel has gone.
        panel->stop();
        QVERIFY(writeScreenshots(panel, QStringLiteral("transfer-progress-stopping")));
        QVERIFY(panelGone());

        PasswordPrompt prompt(PasswordPrompt::Mode::choose);
        prompt.open();
        // Five characters are too few, so the picture shows the prompt with its message about the
        // length and both fields still filled.
        prompt.passwordField()->setText(QStringLiteral("12345"));
        prompt.confirmationField()->setText(QStringLiteral("12345"));
        prompt.continueButton()->click();
        QVERIFY(writeScreenshots(&prompt, QStringLiteral("backup-password-choose")));
        PasswordPrompt unlock(PasswordPrompt::Mode::unlock);
        unlock.open();
        QVERIFY(writeScreenshots(&unlock, QStringLiteral("backup-password-unlock")));
    }

    // After a length failure the same prompt accepts a corrected password.
    void passwordPromptAcceptsACorrection()
    {
        PasswordPrompt prompt(PasswordPrompt::Mode::choose);
        prompt.open();
        // The two fields agree, so it is the length alone that is refused.
        prompt.passwordField()->setText(QStringLiteral("short"));
        prompt.confirmationField()->setText(QStringLiteral("short"));
        prompt.continueButton()->click();
        QCOMPARE(prompt.information(), PasswordPrompt::kLengthText);
        // setText replaces the refused entry in both fields; the prompt was not closed in between
        // and has to judge the new text afresh.
        prompt.passwordField()->setText(kPassword);
        prompt.confirmationField()->setText(kPassword);
        prompt.continueButton()->click();
        QVERIFY(!prompt.isVisible());
        QCOMPARE(prompt.takePassword(), std::optional<QString>(kPassword));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included below the definition.
ONDREL_TEST(TestBackupCommands)
#include "TestBackupCommands.moc"
