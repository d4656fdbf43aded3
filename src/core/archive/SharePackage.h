#pragma once

#include "model/Models.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace ondrel {

class SharePackageError final : public Error {
public:
    enum class Code { empty, tooLarge, missingAsset, invalidShape };

    explicit SharePackageError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    QString description() const override;

private:
    Code m_code;
};

// One clip as one shareable file: its single attachment unchanged, its text as a .txt or
// .svg file, or a stored ZIP with its text, rich text, part texts, attachments and a
// "manifest.json". Everything is built in memory, within maxBytes.
class SharePackage {
public:
    SharePackage() = delete;

    static constexpr qint64 maxBytes = 157'286'400; // 150 MiB
    static constexpr qsizetype maxAttachmentPaths = 2'000;
    static constexpr qsizetype maxParts = 1'000;

    struct Output {
        QByteArray data;
        QString filename;
    };

    // Throws SharePackageError when the clip cannot be shared (shape, emptiness, text size).
    static void validate(const Clip &clip);

    // Builds the file. assetFolder is the library's attachment folder (<library>/Assets).
    // Blocking; callers run it off the main thread with their task's token. Throws
    // SharePackageError, Cancelled, or PosixError for an attachment that cannot be read.
    static Output make(const Clip &clip, const QString &assetFolder,
                       const CancellationToken &token = CancellationToken::none());

    // make() on a background thread with the caller's token, awaited. Cancelling the token
    // stops the build at its next check; a package finished after the cancellation is dropped
    // and the caller gets Cancelled. Errors of make() pass through unchanged.
    static QCoro::Task<Output> prepare(Clip clip, QString assetFolder, CancellationToken token);

    // A file name of ASCII letters, digits, ".", "_" and "-" only, at most 120 characters;
    // "attachment" when nothing usable is left.
    static QString safeName(QStringView name);
};

} // namespace ondrel
