#include "AppRuntime.h"

#include "clipboard/ClipboardService.h"
#include "pasteboard/DropPayload.h"
#include "store/ClipStore.h"
#include "util/Errors.h"

#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace ondrel {

namespace {

// Runs a drop import by itself on the main thread; an error other than cancellation goes to the
// store's error line with the given prefix.
template <typename Start>
void runLater(QPointer<AppRuntime> runtime, QString prefix, Start start)
{
    QTimer::singleShot(0, runtime, [runtime, prefix = std::move(prefix), start = std::move(start)]() mutable {
        if (!runtime)
            return;
        [](QPointer<AppRuntime> runtime, QString prefix, Start start) -> QCoro::Task<void> {
            try {
                QCoro::Task<bool> work = start(*runtime);
                co_await work;
            } catch (const Cancelled &) {
            } catch (const std::exception &e) {
                if (!runtime)
                    co_return;
                const auto *own = dynamic_cast<const Error *>(&e);
                runtime->store().setError(prefix + (own ? own->description() : QString::fromLocal8Bit(e.what())));
            }
        }(runtime, std::move(prefix), std::move(start));
    });
}

} // namespace

AppRuntime::AppRuntime(ClipStore &store, ClipboardService &clipboard, QObject *parent)
    : QObject(parent), m_store(store), m_clipboard(clipboard)
{
}

bool AppRuntime::dropped(const QMimeData &data)
{
    if (m_store.needsRecovery())
        return false;
    const DropPayload::Items drop = DropPayload::items(data);
    if (drop.tooMany) {
        m_store.setError(QStringLiteral("Drop up to 200 items at a time."));
        return false;
    }
    const QPointer<AppRuntime> self(this);
    const QString dropSource = QString(DropPayload::kDropSource);
    const QString dropBundle = QString(DropPayload::kDropSourceBundleID);
    bool started = false;
    for (const DropPayload::Item &item : drop.items) {
        switch (item.kind) {
        case DropPayload::Item::Kind::file: {
            const auto url = DropPayload::fileUrl(QVariant(item.data));
            if (!url) {
                m_store.setError(QStringLiteral("Couldn’t read the dropped file."));
                break;
            }
            runLater(self, QString(), [url = *url](AppRuntime &rt) {
                return rt.clipboard().importFileAsync(url, QString(DropPayload::kFileSource),
                                                      QString(DropPayload::kFileSourceBundleID), false, std::nullopt,
                                                      false);
            });
            started = true;
            break;
        }
        case DropPayload::Item::Kind::png:
        case DropPayload::Item::Kind::tiff:
            if (item.data.isEmpty())
                m_store.setError(QStringLiteral("Couldn’t read the dropped image."));
            else if (m_clipboard.importImageData(item.data, dropSource, dropBundle))
                started = true;
            break;
        case DropPayload::Item::Kind::rtf:
            if (item.data.isEmpty()) {
                m_store.setError(QStringLiteral("Couldn’t read the formatted text. Try dropping plain text."));
                break;
            }
            runLater(self, QStringLiteral("Couldn’t read the formatted text. "),
                     [rtf = item.data, dropSource, dropBundle](AppRuntime &rt) {
                         return rt.clipboard().saveDroppedTextAsync(QString(), rtf, dropSource, dropBundle);
                     });
            started = true;
            break;
        case DropPayload::Item::Kind::text: {
            const auto text = DropPayload::text(item.data);
            if (!text) {
                m_store.setError(QStringLiteral("Couldn’t read the dropped text."));
                break;
            }
            runLater(self, QStringLiteral("Couldn’t read the dropped text. "),
                     [text = *text, dropSource, dropBundle](AppRuntime &rt) {
                         return rt.clipboard().saveDroppedTextAsync(text, std::nullopt, dropSource, dropBundle);
                     });
            started = true;
            break;
        }
        }
    }
    return started;
}

} // namespace ondrel
