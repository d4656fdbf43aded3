#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace ondrel {

namespace platform {
class Pasteboard;
class Workspace;
struct RunningApplication;
} // namespace platform

// The application a clipboard change or an import is attributed to.
struct CaptureOrigin {
    QString name = QStringLiteral("Unknown app");
    QString bundle = QStringLiteral("unknown");
    friend bool operator==(const CaptureOrigin &, const CaptureOrigin &) = default;

    static CaptureOrigin of(const platform::RunningApplication &application);
    // Changes Ondrel made itself, and changes whose source could not be named.
    bool ownOrUnknown() const;
};

// The source recorded for one change of the clipboard.
struct ObservedOrigin {
    qint64 count = 0;
    CaptureOrigin origin;
    friend bool operator==(const ObservedOrigin &, const ObservedOrigin &) = default;
};

// Works out which application each clipboard change came from, and keeps the baseline: the
// change count already dealt with. The application that was active until another became
// active is taken as the source of a change the poll has not seen yet. Main thread.
class SourceTracker : public QObject {
    Q_OBJECT
public:
    // Without a workspace the source is always unknown.
    SourceTracker(platform::Pasteboard &pasteboard, platform::Workspace *workspace, QObject *parent = nullptr);

    // The application that is frontmost now, ("Unknown app", "unknown") when none.
    CaptureOrigin currentOrigin() const;
    // Records the source of a change not seen yet, unless one is recorded for it already or
    // it is the baseline.
    void observeBeforeSwitch(const CaptureOrigin &origin);
    // The source of the change with this count: the recorded one for it, else the frontmost
    // application now.
    CaptureOrigin attributedOrigin(qint64 changeCount) const;

    // Takes the clipboard's present change count as dealt with.
    void resetBaseline();
    std::optional<qint64> baseline() const { return m_baseline; }
    // Whether the clipboard holds a change past the baseline.
    bool hasNewChange() const;
    // Takes the clipboard's present change as dealt with and records its source, which it
    // returns.
    CaptureOrigin takeChange();
    std::optional<ObservedOrigin> observed() const { return m_observed; }
    void forgetObserved() { m_observed.reset(); }

private:
    void applicationActivated(const CaptureOrigin &now);

    platform::Pasteboard &m_pasteboard;
    platform::Workspace *m_workspace;
    std::optional<qint64> m_baseline;
    std::optional<ObservedOrigin> m_observed;
    std::optional<CaptureOrigin> m_active; // the application active until the next switch
};

} // namespace ondrel
