/*
 * Keeps settings within bounds, rebuilds the defaults around the choices a reset preserves, and
 * screens image data by its byte size and header. A reset ends in the same normalisation as any
 * other settings, so the values it carries over are checked again.
 */
#include "CapturePreferences.h"

#include "image/ImageDecoding.h"

#include <algorithm>
#include <cmath>

namespace ondrel::CapturePreferences {

namespace {
double clampFinite(double value, double low, double high, double fallback)
{
    // The finite test comes first because NaN would pass through clamp unchanged. Infinity also
    // takes the fallback, not the nearest bound: a shelf width of 2000 becomes 1100, an infinite
    // one 740.
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}
} // namespace

Preferences normalized(Preferences p)
{
    p.limit = std::clamp<qint64>(p.limit, 50, 50000);
    p.retentionDays = std::clamp<qint64>(p.retentionDays, 0, 3650);
    p.shelfHoverDelay = clampFinite(p.shelfHoverDelay, 0.1, 2.0, 0.35);
    p.shelfWidth = clampFinite(p.shelfWidth, 500, 1100, 740);
    p.shelfCardSize = clampFinite(p.shelfCardSize, 130, 270, 170);
    // The match is exact, case included, so "light" becomes "Dark".
    if (p.appearance != u"Dark" && p.appearance != u"Light" && p.appearance != u"System")
        p.appearance = QStringLiteral("Dark");
    // Drops duplicates but keeps the order of first appearance; an empty list stays empty.
    QList<ClipKind> kinds;
    for (ClipKind k : p.allowedCaptureKinds)
        if (!kinds.contains(k))
            kinds.append(k);
    p.allowedCaptureKinds = kinds;
    return p;
}

Preferences restored(const Preferences &current)
{
    // Starts from the defaults, so a setting not copied below is reset. A new setting that must
    // survive a reset needs its own line here.
    Preferences p;
    p.watchScreenshots = current.watchScreenshots;
    p.screenshotBookmark = current.screenshotBookmark;
    p.screenshotFolderName = current.screenshotFolderName;
    p.captureApproved = current.captureApproved;
    p.onboardingCompleted = current.onboardingCompleted;
    p.allowedCaptureKinds = current.allowedCaptureKinds;
    p.captureSound = current.captureSound;
    p.captureNotifications = current.captureNotifications;
    p.captureMode = current.captureMode;
    p.paused = current.paused;
    p.sensitiveGuard = current.sensitiveGuard;
    p.ignoredApps = current.ignoredApps;
    p.iCloudEnabled = current.iCloudEnabled;
    p.cloudAccountIdentity = current.cloudAccountIdentity;
    p.cloudAccountNeedsConfirmation = current.cloudAccountNeedsConfirmation;
    return normalized(std::move(p));
}

bool validImage(const QByteArray &data)
{
    if (data.size() > ImageDecoding::maxDataBytes)
        return false;
    const auto header = ImageDecoding::header(data);
    return header && ImageDecoding::withinLimits(header->size);
}

} // namespace ondrel::CapturePreferences
