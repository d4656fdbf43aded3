/*
 * Decides from the preferences and the facts of the moment whether clipboard content may be saved,
 * and words the refusal. It keeps no state. The order of the checks matters where several apply,
 * because the first one that matches supplies the message.
 */
#include "CapturePolicy.h"

#include "pasteboard/PasteboardTypes.h"

namespace ondrel::CapturePolicy {

namespace {

const QString kRecoverForClips = QStringLiteral("Recover your library in Settings before saving clips");
const QString kRecoverForImages = QStringLiteral("Recover your library in Settings before adding images");
const QString kNotApproved = QStringLiteral("Allow automatic clipboard saving in Settings first");
const QString kPaused = QStringLiteral("Automatic capture is paused");
const QString kSecureInput = QStringLiteral("Clipboard wasn’t saved while secure input is active");
const QString kExcluded = QStringLiteral("Clips from this app are excluded in Privacy settings");

// Either application is enough: content from an allowed source is still excluded while an ignored
// application is in front.
bool excluded(const Preferences &p, const Facts &facts)
{
    return p.ignoredApps.contains(facts.sourceBundle) || p.ignoredApps.contains(facts.frontmostBundle);
}

} // namespace

// Returns nothing when no rule objects. A manual save passes over approval, pause and capture
// mode, but not recovery, secure input, excluded applications or protected types. With capture
// both unapproved and paused, an automatic save is told about the approval.
std::optional<QString> rejection(const Preferences &p, const Facts &facts)
{
    if (facts.needsRecovery)
        return kRecoverForClips;
    if (!facts.manual && !p.captureApproved)
        return kNotApproved;
    if (!facts.manual && p.paused)
        return kPaused;
    if (facts.secureInput)
        return kSecureInput;
    if (excluded(p, facts))
        return kExcluded;
    // Without the offered types the rules about content can't be judged, so the check ends here
    // with no objection.
    if (!facts.offered)
        return std::nullopt;
    if (PasteboardTypes::hasProtectedType(*facts.offered))
        return QStringLiteral("Protected clipboard content wasn’t saved");
    if (facts.ownWrite) {
        return facts.manual ? QStringLiteral("Copy again in the source app, then use Save Current Clipboard")
                            : QStringLiteral("Ondrel’s own clipboard changes are skipped");
    }
    if (!facts.manual && p.captureMode == CaptureMode::manual)
        return QStringLiteral("Automatic capture is off");
    return std::nullopt;
}

bool typeAllowed(const Preferences &p, ClipKind kind)
{
    return p.allowedCaptureKinds.contains(kind);
}

QString typeRefusal(ClipKind kind)
{
    return clipkind::label(kind) + QStringLiteral(" saving is off. Enable it in Settings → Privacy → Saved types.");
}

// Recovery and secure input block every import, whatever the rules say. Beyond those, the rules
// choose which preferences count.
bool importAllowed(const Preferences &p, const Facts &facts, const ImportRules &rules, std::optional<ClipKind> kind)
{
    if (facts.needsRecovery || facts.secureInput)
        return false;
    if (rules.automaticClipboard && p.captureMode != CaptureMode::automatic)
        return false;
    if (rules.requiresConsent) {
        if (!p.captureApproved || p.paused)
            return false;
    } else if (!rules.enforceTypePreferences) {
        // With neither consent nor type preferences asked for, the excluded applications are not
        // consulted either.
        return true;
    }
    if (excluded(p, facts))
        return false;
    // A kind that is not known yet passes.
    return !rules.enforceTypePreferences || !kind || typeAllowed(p, *kind);
}

// Follows the order of importAllowed() for the reasons it names, so a paused capture from an
// excluded application is reported as paused.
QString importRefusal(const Preferences &p, const Facts &facts, const ImportRules &rules, ClipKind kind, bool drop)
{
    if (facts.needsRecovery)
        return drop ? kRecoverForImages : kRecoverForClips;
    if (facts.secureInput)
        return drop ? QStringLiteral("Image wasn’t saved while secure input is active") : kSecureInput;
    if (rules.requiresConsent && !p.captureApproved)
        return kNotApproved;
    if (rules.requiresConsent && p.paused)
        return kPaused;
    if ((rules.requiresConsent || rules.enforceTypePreferences) && excluded(p, facts))
        return kExcluded;
    if (rules.enforceTypePreferences && !typeAllowed(p, kind)) {
        return kind == ClipKind::image ? QStringLiteral("Image saving is off in Privacy settings") : typeRefusal(kind);
    }
    // None of the reasons above applies, so the message speaks of the content itself.
    return QStringLiteral("Clipboard is empty, unsupported, or contains sensitive text");
}

} // namespace ondrel::CapturePolicy
