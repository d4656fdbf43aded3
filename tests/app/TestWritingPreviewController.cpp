/*
 * Checks the states of the writing preview controller, from a request to its answer and on to
 * applying or reverting it. Each table row is a small script that a rig plays against one
 * controller, with a back end that holds every call until a step releases it. Answers can
 * therefore arrive late, out of order, or after the text has changed or the clip has gone. The end
 * state, the calls made and the values returned are then compared with the row. Separate tests
 * cover a controller destroyed during a request and the clip made from a result.
 */
#include "TestRegistry.h"

#include "WritingFakes.h"
#include "util/Uuid.h"
#include "writing/WritingPreviewController.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

using C = WritingPreviewController;

// A surface around one controller: the clip's current text (or none once removed), a draft
// that apply and revert edit, and a backend whose calls the steps release.
struct ControllerRig {
    ControllerRig() : id(newUuid()), current(WritingPreviewSource{id, QStringLiteral("original")}) {}

    // Once the clip is removed there is no text to send, so a placeholder source is used and the
    // controller has to notice that the current source is empty. The callback reads current
    // whenever it is called, so an answer is judged against the text of that moment and not of the
    // start.
    bool start(WritingAction action = WritingAction::rewrite)
    {
        const WritingPreviewSource source = current.value_or(WritingPreviewSource{id, QStringLiteral("gone")});
        return controller.start(source, action, backend.generation(), [this] { return current; });
    }
    // Plays the editor's part: the text that apply or revert hands over becomes the current text.
    // When either is refused the draft must stay as it was, which the rows check through their
    // draft column.
    C::Edit edit()
    {
        return [this](const QString &text) {
            edits.append(text);
            current = WritingPreviewSource{id, text};
        };
    }
    // Runs one step of a row: "start", "start:<n characters>", "answer:<i>:<text>",
    // "fail:<i>:setup|broke|cancelled", "cancel", "type:<text>" (the text changes without a
    // reconcile), "remove", "reconcile", "validated", "apply", "revert", "message:<text>",
    // "discard".
    void step(const QString &step)
    {
        // Only the first colon separates the verb, so "answer:0:Better." gives "answer" and
        // "0:Better."; the rest is split again where needed. A semicolon cannot be part of a text,
        // because transitions() splits the steps on it.
        const QString verb = step.section(u':', 0, 0);
        const QString rest = step.section(u':', 1);
        if (verb == QLatin1String("start")) {
            // "start:15001" replaces the text with 15,001 copies of x before the request starts,
            // so the row's draft column must expect that text.
            if (!rest.isEmpty())
                current = WritingPreviewSource{id, QString(rest.toInt(), u'x')};
            started.append(start());
        } else if (verb == QLatin1String("answer")) {
            // The number is the position of the call, counted from 0 in the order made, so an
            // older call can be answered after a newer one has begun.
            backend.release(rest.section(u':', 0, 0).toInt(), rest.section(u':', 1));
        } else if (verb == QLatin1String("fail")) {
            const QString kind = rest.section(u':', 1);
            // The general error is the default; "setup" and "cancelled" replace it.
            std::exception_ptr error = std::make_exception_ptr(BackendBroke());
            if (kind == QLatin1String("setup"))
                error = std::make_exception_ptr(IntegrationError::setup(QStringLiteral("The hub's sentence.")));
            else if (kind == QLatin1String("cancelled"))
                error = std::make_exception_ptr(Cancelled());
            backend.release(rest.section(u':', 0, 0).toInt(), error);
        } else if (verb == QLatin1String("cancel")) {
            controller.cancel();
        } else if (verb == QLatin1String("type")) {
            current = WritingPreviewSource{id, rest};
        } else if (verb == QLatin1String("remove")) {
            current.reset();
        } else if (verb == QLatin1String("reconcile")) {
            controller.reconcile(current);
        } else if (verb == QLatin1String("validated")) {
            // Records only whether a result came back; its text is checked at the end of the row.
            validated.append(controller.validated(current).has_value());
        } else if (verb == QLatin1String("apply")) {
            // Apply and revert share one list, so their return values stay in the order of the
            // steps.
            results.append(controller.apply(current, edit()));
        } else if (verb == QLatin1String("revert")) {
            results.append(controller.revert(current, edit()));
        } else if (verb == QLatin1String("message")) {
            controller.setMessage(rest);
        } else if (verb == QLatin1String("discard")) {
            controller.discard();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        // Let a released backend call and the request task after it run.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Must stay above current, whose initial value copies this id; members are initialised in the
    // order they are declared.
    QUuid id;
    // Empty means that the clip has been removed.
    CurrentSource current;
    GatedBackend backend;
    C controller;
    QList<bool> started;
    QList<bool> validated;
    QList<bool> results;
    QStringList edits;
};

// These three texts are spelled out, so a change of wording in the controller fails their rows,
// whereas rows that use the controller's own constants follow such a change.
const QString kEmpty =
    QStringLiteral("The on-device model returned no text. Your text is unchanged. Try again later or continue editing.");
const QString kFailed = QStringLiteral(
    "The on-device model couldn’t finish this request. Your text is unchanged. Try again later or check your local model server.");
const QString kInputTooLong =
    QStringLiteral("Writing tools support up to 15,000 characters. Shorten this clip first. Your text is unchanged.");

} // namespace

// The controller's states and their transitions, one row per path.
class TestWritingPreviewController : public QObject {
    Q_OBJECT

private slots:
    // The returns column has one digit for each step that returns a value, 1 for true and 0 for
    // false. In "start;answer:0:x;type:edited;apply" only start and apply do, and the apply is
    // refused, which gives "10".
    void transitions_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("result"); // the result's text; empty: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("canRevert");
        QTest::addColumn<int>("calls");      // backend calls made
        QTest::addColumn<QString>("draft");  // the current text at the end ("-": removed)
        QTest::addColumn<QString>("returns"); // what start / validated / apply / revert returned, in order

        QTest::newRow("answer shown") << "start;answer:0:Better." << false << "Better." << "" << false << 1 << "original" << "1";
        // The refused second start gives the 0 in "10", makes no second call and leaves the
        // message alone.
        QTest::newRow("start while busy changes nothing")
            << "start;message:kept;start" << true << "" << "kept" << false << 1 << "original" << "10";
        QTest::newRow("start after the clip went") << "remove;start" << false << "" << C::kStartChanged << false << 0 << "-" << "0";
        // Start still returns true for a text that is too long: the refusal shows as a message,
        // with no backend call and nothing left running. The limit is inclusive, as the next row
        // shows.
        QTest::newRow("15,001 characters are not sent")
            << "start:15001" << false << "" << kInputTooLong << false << 0 << QString(15001, u'x') << "1";
        QTest::newRow("15,000 characters are sent") << "start:15000" << true << "" << "" << false << 1 << QString(15000, u'x') << "1";
        // Call 0 was cancelled, so its failure must neither show a message nor end call 1, which
        // is still running.
        QTest::newRow("cancelled request fails later, newer one runs")
            << "start;cancel;start;fail:0:broke" << true << "" << "" << false << 2 << "original" << "11";
        QTest::newRow("an old answer after a new start is dropped")
            << "start;cancel;start;answer:0:old" << true << "" << "" << false << 2 << "original" << "11";
        QTest::newRow("the newer answer is shown")
            << "start;cancel;start;answer:0:old;answer:1:new" << false << "new" << "" << false << 2 << "original" << "11";
        QTest::newRow("reconcile with the same text") << "start;reconcile" << true << "" << "" << false << 1 << "original" << "1";
        QTest::newRow("text changed while running")
            << "start;type:edited;reconcile" << false << "" << C::kChanged << false << 1 << "edited" << "1";
        // Without a reconcile the change goes unnoticed until the answer arrives; it is then
        // dropped with a different message from the one reconcile gives.
        QTest::newRow("answer after the text changed")
            << "start;type:edited;answer:0:x" << false << "" << C::kAnswerStale << false << 1 << "edited" << "1";
        // With the clip gone there is nothing to report the error on, so the message stays empty,
        // unlike the same error while the clip exists.
        QTest::newRow("error after the clip went")
            << "start;remove;fail:0:broke" << false << "" << "" << false << 1 << "-" << "1";
        QTest::newRow("removed while a result shows")
            << "start;answer:0:x;remove;reconcile" << false << "" << C::kRemoved << false << 1 << "-" << "1";
        // An answer of nothing but spaces and line breaks counts as empty.
        QTest::newRow("empty answer") << "start;answer:0: \n " << false << "" << kEmpty << false << 1 << "original" << "1";
        QTest::newRow("the hub's sentence") << "start;fail:0:setup" << false << "" << "The hub's sentence." << false << 1 << "original" << "1";
        QTest::newRow("any other error") << "start;fail:0:broke" << false << "" << kFailed << false << 1 << "original" << "1";
        // A cancellation is not treated as an error: the request ends without any message.
        QTest::newRow("backend cancelled by itself") << "start;fail:0:cancelled" << false << "" << "" << false << 1 << "original" << "1";
        QTest::newRow("validated without a result") << "validated" << false << "" << C::kNoResult << false << 0 << "original" << "0";
        // Validating does not use up the result, which is still there afterwards.
        QTest::newRow("validated with the result") << "start;answer:0:x;validated" << false << "x" << "" << false << 1 << "original" << "11";
        // Applying uses up the result and remembers what is needed to go back, so canRevert turns
        // true as the result disappears.
        QTest::newRow("apply") << "start;answer:0:Better.;apply" << false << "" << C::kApplied << true << 1 << "Better." << "11";
        QTest::newRow("apply then revert untouched")
            << "start;answer:0:Better.;apply;revert" << false << "" << C::kReverted << false << 1 << "original" << "111";
        // The draft no longer equals the applied text, so revert refuses with 0, keeps the edit
        // and gives up the way back.
        QTest::newRow("apply, edit, revert keeps the edits")
            << "start;answer:0:Better.;apply;type:Better!;revert" << false << "" << C::kDraftEdited << false << 1 << "Better!" << "110";
        QTest::newRow("apply, edit, reconcile") << "start;answer:0:Better.;apply;type:Better!;reconcile" << false << ""
                                                << C::kDraftEdited << false << 1 << "Better!" << "11";
        QTest::newRow("revert with nothing applied") << "revert" << false << "" << C::kDraftEdited << false << 0 << "original" << "0";
        // The result was made for "original". Against "edited" it is no longer valid, so apply
        // returns false, drops it and leaves the draft alone.
        QTest::newRow("apply after the text changed")
            << "start;answer:0:x;type:edited;apply" << false << "" << C::kNoResult << false << 1 << "edited" << "10";
        // A new start clears the applied message but not the ability to revert.
        QTest::newRow("applied survives a new request")
            << "start;answer:0:one;apply;start" << true << "" << "" << true << 2 << "one" << "111";
        // The draft goes from "original" to "one" to "two", and revert returns it to "one". Only
        // the latest apply is remembered, so canRevert is false afterwards and "original" is out
        // of reach.
        QTest::newRow("a second apply; revert gives the first")
            << "start;answer:0:one;apply;start;answer:1:two;apply;revert" << false << "" << C::kReverted << false << 2 << "one"
            << "11111";
        // Revert does more than restore the text: the second request is still unanswered, yet busy
        // is false at the end.
        QTest::newRow("revert while a request runs stops it")
            << "start;answer:0:one;apply;start;revert" << false << "" << C::kReverted << false << 2 << "original" << "1111";
        // Discard clears the result and the message together, whereas cancel in the next row
        // leaves the message in place.
        QTest::newRow("discard") << "start;answer:0:x;message:note;discard" << false << "" << "" << false << 1 << "original" << "1";
        QTest::newRow("cancel keeps the message") << "start;message:note;cancel" << false << "" << "note" << false << 1 << "original" << "1";
    }
    void transitions()
    {
        QFETCH(QString, steps);
        QFETCH(bool, busy);
        QFETCH(QString, result);
        QFETCH(QString, message);
        QFETCH(bool, canRevert);
        QFETCH(int, calls);
        QFETCH(QString, draft);
        QFETCH(QString, returns);
        ControllerRig r;
        QStringList returned;
        for (const QString &step : steps.split(u';')) {
            // A step that returns a value adds one entry to one of the three lists, so a larger
            // total shows that there is a digit to record. Steps such as cancel leave it
            // unchanged.
            const qsizetype before = r.started.size() + r.validated.size() + r.results.size();
            r.step(step);
            if (r.started.size() + r.validated.size() + r.results.size() > before) {
                // Start is matched by its beginning because it may carry a length, as in
                // "start:15000"; what is neither start nor validated must be apply or revert.
                const bool value = step.startsWith(QLatin1String("start")) ? r.started.last()
                                   : step == QLatin1String("validated") ? r.validated.last()
                                                                        : r.results.last();
                returned.append(value ? QStringLiteral("1") : QStringLiteral("0"));
            }
        }
        QCOMPARE(returned.join(QString()), returns);
        QCOMPARE(r.controller.busy(), busy);
        // busy exactly while a request is active.
        QCOMPARE(r.controller.activeSource().has_value(), busy);
        // No result compares equal to an empty text, which is how the rows write "none".
        QCOMPARE(r.controller.result() ? r.controller.result()->text : QString(), result);
        QCOMPARE(r.controller.message(), message);
        QCOMPARE(r.controller.canRevert(), canRevert);
        QCOMPARE(r.controller.applied().has_value(), canRevert);
        QCOMPARE(r.backend.calls.size(), calls);
        QCOMPARE(r.current ? r.current->text : QStringLiteral("-"), draft);
        // Every request that is no longer the active one had its token cancelled.
        for (qsizetype i = 0; i + 1 < r.backend.calls.size(); ++i)
            if (steps.contains(QLatin1String("cancel")))
                QVERIFY(r.backend.calls.at(i).token.isCancelled());
    }

    // The request holds the controller weakly: a controller that goes away mid-request is
    // left alone when the answer arrives.
    void theControllerMayGoFirst()
    {
        GatedBackend backend;
        auto controller = std::make_unique<C>();
        const WritingPreviewSource source{newUuid(), QStringLiteral("text")};
        // The callback holds its own copy of the source, so it stays valid after the controller is
        // gone.
        QVERIFY(controller->start(source, WritingAction::concise, backend.generation(), [source] { return CurrentSource(source); }));
        controller.reset();
        // The answer is released after the controller was destroyed. The test passes if handling
        // it touches nothing of the controller and makes no further call.
        backend.release(0, QStringLiteral("late"));
        QCoreApplication::processEvents();
        QCOMPARE(backend.calls.size(), 1);
    }

    void newClipSavesTheResult_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("summary of notes") << int(WritingAction::summary) << QStringLiteral("Notes") << QStringLiteral("Summary · Notes");
        // The limit of 90 covers the whole title: "Summary · " takes 10 characters, which leaves
        // 80 of the 200.
        QTest::newRow("long title is cut to 90")
            << int(WritingAction::summary) << QStringLiteral("t").repeated(200)
            << QStringLiteral("Summary · ") + QStringLiteral("t").repeated(80);
        // Each thumbs-up with a skin tone is two code points and four UTF-16 units but counts as
        // one character. "Friendly · " takes 11, so 79 whole emoji fit; counting by string length
        // would keep far fewer and could cut one in half.
        QTest::newRow("emoji count as one") << int(WritingAction::friendly) << QStringLiteral("\U0001F44D\U0001F3FD").repeated(100)
                                           << QStringLiteral("Friendly · ") + QStringLiteral("\U0001F44D\U0001F3FD").repeated(79);
        // With no title to add, the separator and its trailing space remain.
        QTest::newRow("no title") << int(WritingAction::concise) << QString() << QStringLiteral("Concise · ");
    }
    void newClipSavesTheResult()
    {
        QFETCH(int, action);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        Clip from = Clip::create(ClipKind::code, title, QStringLiteral("int x;"), QStringLiteral("Editor"), QStringLiteral("org.example"));
        // Set again after create so that the clip carries exactly the row's title, including the
        // empty and the very long one.
        from.title = title;
        from.collectionID = newUuid();
        from.column = QStringLiteral("Doing");
        // The spaces around the text are deliberate: the new clip must keep them and not trim the
        // answer.
        const WritingPreviewResult result{{from.id, from.text}, WritingAction(action), QStringLiteral(" new text ")};
        const Clip made = result.newClip(from);
        QCOMPARE(made.title, expected);
        // The source clip is code from another program, so these checks show that kind and source
        // are set anew, while the collection and column below are carried over.
        QCOMPARE(made.kind, ClipKind::text);
        QCOMPARE(made.text, QStringLiteral(" new text "));
        QCOMPARE(made.source, QStringLiteral("Ondrel writing tools"));
        QCOMPARE(made.sourceBundleID, QStringLiteral("local.ondrel.app"));
        QCOMPARE(made.collectionID, from.collectionID);
        QCOMPARE(made.column, QStringLiteral("Doing"));
        QVERIFY(made.id != from.id);
    }
};

ONDREL_TEST(TestWritingPreviewController)
#include "TestWritingPreviewController.moc"
