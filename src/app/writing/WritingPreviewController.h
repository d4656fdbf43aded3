#pragma once

#include "connections/WritingAction.h"
#include "model/Models.h"
#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace ondrel {

// The text a writing request is made from: a clip's identifier and its text as it stood.
struct WritingPreviewSource {
    QUuid id;
    QString text;
    friend bool operator==(const WritingPreviewSource &, const WritingPreviewSource &) = default;
};
// None: the clip is no longer there.
using CurrentSource = std::optional<WritingPreviewSource>;

// A generated text that passed the safety test, with the text and action it came from.
struct WritingPreviewResult {
    WritingPreviewSource source;
    WritingAction action = WritingAction::rewrite;
    // The answer exactly as produced (never trimmed).
    QString text;
    friend bool operator==(const WritingPreviewResult &, const WritingPreviewResult &) = default;

    // The clip that saves this result: titled "<action> · <clip title>" cut to 90 characters,
    // a text clip from the writing tools, in the collection and board column of `from`.
    Clip newClip(const Clip &from) const;
};

// One surface's writing run (the editor's writing block, a clip's writing preview): at most
// one request at a time, for a snapshot of the text the user saw; its answer is shown only
// while that text is still the text shown, and every answer, error or result of an earlier
// request or of changed text is dropped. In the editor it also puts the answer into the draft
// and can put the earlier draft back as long as the draft was not edited since.
//
// Everything runs on the main thread. The request is a task that holds the controller through
// a QPointer and its request number; it is cancelled through its token. The owner cancels a
// running request when it goes away.
class WritingPreviewController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool canRevert READ canRevert NOTIFY canRevertChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)

public:
    // (text, action title, token) → the generated text; ends with Cancelled once cancelled.
    using Generate = std::function<QCoro::Task<QString>(QString text, QString mode, CancellationToken token)>;
    using SourceLookup = std::function<CurrentSource()>;
    using Edit = std::function<void(const QString &text)>;

    static inline const QString kStartChanged =
        QStringLiteral("This clip changed or was removed. Reopen it before using writing tools.");
    static inline const QString kAnswerStale = QStringLiteral("This clip changed or was removed. Your original text is unchanged.");
    static inline const QString kRemoved = QStringLiteral("This clip was removed. Generated text was discarded.");
    static inline const QString kChanged = QStringLiteral("This clip changed. Generate a new preview from the current text.");
    static inline const QString kNoResult = QStringLiteral("This clip changed or was removed. Generate a new preview first.");
    static inline const QString kDraftEdited =
        QStringLiteral("Your draft changed after applying writing tools. Your edits were kept.");
    static inline const QString kApplied = QStringLiteral("Generated text is in your draft. Review it before saving, or Revert.");
    static inline const QString kReverted = QStringLiteral("Original draft restored.");
    static inline const QString kCancelled = QStringLiteral("Writing cancelled. Your text is unchanged.");

    explicit WritingPreviewController(QObject *parent = nullptr);
    ~WritingPreviewController() override;

    bool busy() const { return m_busy; }
    const std::optional<WritingPreviewResult> &result() const { return m_result; }
    bool hasResult() const { return m_result.has_value(); }
    QString message() const { return m_message; }
    void setMessage(const QString &message);
    bool canRevert() const { return m_applied.has_value(); }
    // The draft just before and just after the last apply.
    struct Applied {
        WritingPreviewSource before;
        WritingPreviewSource after;
    };
    const std::optional<Applied> &applied() const { return m_applied; }
    const std::optional<WritingPreviewSource> &activeSource() const { return m_activeSource; }

    // Starts a request; false (nothing changes) while one runs, or, with the "Reopen it"
    // message, when the current source is not `source`.
    bool start(const WritingPreviewSource &source, WritingAction action, Generate generate, SourceLookup currentSource);
    // Stops the running request and drops the result; the message and the applied state stay.
    void cancel();
    // Brings the result, the running request and the applied state in line with the text now.
    void reconcile(const CurrentSource &current);
    // The result when it still belongs to `current`; else none, with a message.
    std::optional<WritingPreviewResult> validated(const CurrentSource &current);
    // Drops the shown result and the message (the block's close button).
    void discard();
    // Puts the result into the draft through `edit`; false when the result no longer fits it.
    bool apply(const CurrentSource &current, const Edit &edit);
    // Puts the draft from before the apply back while the draft is still the applied text.
    bool revert(const CurrentSource &current, const Edit &edit);

signals:
    void busyChanged();
    void resultChanged();
    void messageChanged();
    void canRevertChanged();

private:
    static QCoro::Task<void> run(QPointer<WritingPreviewController> self, QUuid request, WritingPreviewSource source,
                                 WritingAction action, Generate generate, SourceLookup currentSource,
                                 CancellationToken token);
    void setBusy(bool busy);
    void setResult(std::optional<WritingPreviewResult> result);
    void setApplied(std::optional<Applied> applied);
    // The end of a request: its state is cleared while it is still the current one.
    void finishRequest(const QUuid &request);

    bool m_busy = false;
    std::optional<WritingPreviewResult> m_result;
    QString m_message;
    std::optional<Applied> m_applied;
    std::optional<WritingPreviewSource> m_activeSource;
    std::optional<QUuid> m_requestID;
    std::optional<CancellationToken> m_task;
};

} // namespace ondrel
