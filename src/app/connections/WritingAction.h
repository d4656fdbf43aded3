#pragma once

#include "util/Errors.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace ondrel {

// The five writing actions, in menu order. The title is shown, passed to the hub as the mode
// and stored nowhere.
enum class WritingAction { rewrite, summary, friendly, professional, concise };

namespace writing {

inline constexpr std::array<WritingAction, 5> allActions{WritingAction::rewrite, WritingAction::summary,
                                                         WritingAction::friendly, WritingAction::professional,
                                                         WritingAction::concise};
// Texts sent to the model and answers taken from it are at most this many user-perceived
// characters.
inline constexpr qsizetype kMaxCharacters = 15'000;

QString title(WritingAction action);
// The action whose title is exactly `title` (case and spaces count).
std::optional<WritingAction> fromTitle(const QString &title);
QString instruction(WritingAction action);
// The prompt of one request: the instruction, the fixed sentence, a line feed and the text
// between <text> tags, the text unchanged (not trimmed, not escaped).
QString prompt(WritingAction action, const QString &text);
// The fixed system instructions of every request.
QString systemInstructions();

// The help text of the writing-tools menu while the model is available.
QString menuHelp();
// A request the model could not finish (its own error text is never shown).
QString requestFailedText();

} // namespace writing

// A writing text or answer outside the limits; description() is the sentence to show.
class WritingSafetyFailure final : public Error {
public:
    enum class Kind { inputTooLong, emptyResponse, responseTooLong };
    explicit WritingSafetyFailure(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const override;
    friend bool operator==(const WritingSafetyFailure &a, const WritingSafetyFailure &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

namespace WritingSafety {
// Throws emptyResponse when nothing but white space is left after trimming, else
// responseTooLong past 15,000 characters (surrounding white space counts). The answer is not
// changed.
void validateResponse(const QString &answer);
} // namespace WritingSafety

} // namespace ondrel
