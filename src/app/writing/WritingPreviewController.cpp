/*
 * Runs one writing request at a time and decides whether its answer may still be shown. start()
 * takes a snapshot of the text and hands it to the run() task; the answer becomes the result only
 * if the request number is still current and the text still equals the snapshot. apply() turns a
 * result into a draft change and remembers both texts, which is what revert() needs. Text changes
 * made elsewhere must be reported through reconcile(), which drops whatever no longer matches.
 */
#include "WritingPreviewController.h"

#include "net/IntegrationError.h"
#include "util/Text.h"

#include <QPointer>

namespace ondrel {

Clip WritingPreviewResult::newClip(const Clip &from) const
{
    // The cut falls on the end of the joined title: an action title of 7 characters and the
    // separator's 3 leave 80 for the clip's own title.
    const QString title = text::leftGraphemes(writing::title(action) + QStringLiteral(" \u00B7 ") + from.title, 90);
    Clip clip = Clip::create(ClipKind::text, title, text, QStringLiteral("Ondrel writing tools"),
                             QStringLiteral("local.ondrel.app"));
    clip.collectionID = from.collectionID;
    clip.column = from.column;
    return clip;
}

WritingPreviewController::WritingPreviewController(QObject *parent) : QObject(parent) {}

WritingPreviewController::~WritingPreviewController() = default;

void WritingPreviewController::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void WritingPreviewController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void WritingPreviewController::setResult(std::optional<WritingPreviewResult> result)
{
    if (m_result == result)
        return;
    m_result = std::move(result);
    emit resultChanged();
}

void WritingPreviewController::setApplied(std::optional<Applied> applied)
{
    const bool before = canRevert();
    m_applied = std::move(applied);
    // Replacing one applied state by another sends no signal, since canRevert() stays true; only
    // gaining or losing the state does.
    if (before != canRevert())
        emit canRevertChanged();
}

bool WritingPreviewController::start(const WritingPreviewSource &source, WritingAction action, Generate generate,
                                     SourceLookup currentSource)
{
    if (m_busy)
        return false;
    if (currentSource() != std::optional(source)) {
        setMessage(kStartChanged);
        return false;
    }
    // Clears an applied state or a result that belongs to another text. A message it sets is wiped
    // again below.
    reconcile(source);
    const QUuid request = QUuid::createUuid();
    const CancellationToken token;
    // The request's state must be complete before run() is called: a QCoro task starts at once and
    // can finish before the call returns, for example when the text is too long. Clearing the
    // message afterwards would also erase that failure's text.
    m_requestID = request;
    m_activeSource = source;
    m_task = token;
    setBusy(true);
    setResult(std::nullopt);
    setMessage(QString());
    run(QPointer<WritingPreviewController>(this), request, source, action, std::move(generate), std::move(currentSource),
        token);
    return true;
}

// Static and with all arguments by value, because the controller and the caller's variables may be
// gone when the task resumes. Holding `generate` here also keeps its captures alive during the
// wait.
QCoro::Task<void> WritingPreviewController::run(QPointer<WritingPreviewController> self, QUuid request,
                                                WritingPreviewSource source, WritingAction action, Generate generate,
                                                SourceLookup currentSource, CancellationToken token)
{
    if (!self)
        co_return;
    std::exception_ptr failure;
    QString answer;
    bool cancelled = false;
    try {
        // Thrown inside the try block so that a text that is too long is reported the same way as
        // a failed request.
        if (text::longerThan(source.text, writing::kMaxCharacters))
            throw WritingSafetyFailure(WritingSafetyFailure::Kind::inputTooLong);
        answer = co_await generate(source.text, writing::title(action), token);
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // False after cancel() or once a newer request has started. If A is cancelled and B is
    // running, A's late answer changes nothing, and finishRequest() ignores A as well.
    const bool current = self->m_requestID == request;
    if (!cancelled && !token.isCancelled() && current) {
        if (!failure) {
            if (currentSource() != std::optional(source)) {
                self->setMessage(kAnswerStale);
            } else {
                try {
                    WritingSafety::validateResponse(answer);
                    self->setResult(WritingPreviewResult{source, action, answer});
                } catch (...) {
                    // A rejected answer joins the other failures and is reported below.
                    failure = std::current_exception();
                }
            }
        }
        if (failure && currentSource() == std::optional(source)) {
            QString message = writing::requestFailedText();
            try {
                std::rethrow_exception(failure);
            } catch (const WritingSafetyFailure &error) {
                message = error.description();
            } catch (const IntegrationError &error) {
                message = error.description();
            } catch (...) {
            }
            self->setMessage(message);
        }
    }
    // Tested again because the signals sent above may have led to the controller's deletion.
    if (self)
        self->finishRequest(request);
}

void WritingPreviewController::finishRequest(const QUuid &request)
{
    if (m_requestID != request)
        return;
    m_requestID.reset();
    m_activeSource.reset();
    m_task.reset();
    setBusy(false);
}

void WritingPreviewController::cancel()
{
    // The number goes first: should the task resume while its token is being cancelled, it already
    // finds itself outdated.
    m_requestID.reset();
    m_activeSource.reset();
    if (m_task)
        m_task->cancel();
    m_task.reset();
    setBusy(false);
    setResult(std::nullopt);
}

void WritingPreviewController::reconcile(const CurrentSource &current)
{
    const bool stale = (m_activeSource && std::optional(*m_activeSource) != current)
        || (m_result && std::optional(m_result->source) != current);
    if (stale) {
        cancel();
        setMessage(current ? kChanged : kRemoved);
    }
    // Checked second, so its message wins when the request or result was stale too. A draft equal
    // to the applied text keeps the revert possible.
    if (m_applied && std::optional(m_applied->after) != current) {
        setApplied(std::nullopt);
        setMessage(kDraftEdited);
    }
}

std::optional<WritingPreviewResult> WritingPreviewController::validated(const CurrentSource &current)
{
    if (m_result && std::optional(m_result->source) == current)
        return m_result;
    reconcile(current);
    // Replaces any message from reconcile(), so the caller's user is told to generate again.
    setMessage(kNoResult);
    return std::nullopt;
}

void WritingPreviewController::discard()
{
    setResult(std::nullopt);
    setMessage(QString());
}

bool WritingPreviewController::apply(const CurrentSource &current, const Edit &edit)
{
    const std::optional<WritingPreviewResult> result = validated(current);
    if (!result)
        return false;
    // Both states are settled before edit() runs, because the edit may report the new draft back
    // through reconcile(). With draft "a" and result "b", a reconcile with "b" then matches the
    // applied text; a result still held for "a" would count as stale.
    setApplied(Applied{result->source, WritingPreviewSource{result->source.id, result->text}});
    setResult(std::nullopt);
    edit(result->text);
    setMessage(kApplied);
    return true;
}

bool WritingPreviewController::revert(const CurrentSource &current, const Edit &edit)
{
    if (m_applied && std::optional(m_applied->after) == current) {
        // Copied, since the edit may lead to reconcile(), which clears m_applied. That would also
        // set the "draft changed" message, so the final message is set after the edit.
        const QString before = m_applied->before.text;
        cancel();
        edit(before);
        setApplied(std::nullopt);
        setMessage(kReverted);
        return true;
    }
    setApplied(std::nullopt);
    setMessage(kDraftEdited);
    return false;
}

} // namespace ondrel
