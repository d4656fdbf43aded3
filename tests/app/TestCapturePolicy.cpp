/*
 * Checks the order and the scope of the capture rules by calling the policy directly, without a
 * clipboard or a window. A situation is an int of Condition bits, and two helpers turn the same
 * bits into the two inputs the policy reads: the user's preferences and the facts about one
 * clipboard change. Each data row pairs such bits with the expected answer, so a row can break
 * several rules together and show which one speaks. Imports add three switches that say which
 * rules the caller is held to.
 */
#include "TestRegistry.h"

#include "clipboard/CapturePolicy.h"

#include <QtTest>

using namespace ondrel;
using Facts = CapturePolicy::Facts;
using Rules = CapturePolicy::ImportRules;

namespace {

// The situations a check can meet, each one turning a single fact against saving.
enum Condition {
    // Each condition has a bit of its own so that rows can join them with |. A new one must also
    // be read by preferencesFor or factsFor, or rows that use it would describe a situation no
    // different from the one without it.
    recovery = 1 << 0,
    notApproved = 1 << 1,
    paused = 1 << 2,
    secure = 1 << 3,
    sourceExcluded = 1 << 4,
    frontmostExcluded = 1 << 5,
    protectedType = 1 << 6,
    ownWrite = 1 << 7,
    manualMode = 1 << 8,
    // Unlike its neighbours this is no reason against saving: it leaves the offered types unset,
    // as they are before the clipboard has been read.
    typesUnread = 1 << 9,
    kindOff = 1 << 10,
};

// Translates the bits that belong to the user's settings. Bits that describe the clipboard are
// ignored here, and factsFor ignores these in turn, so both can be given the same int.
Preferences preferencesFor(int conditions)
{
    Preferences p;
    p.captureApproved = !(conditions & notApproved);
    p.paused = conditions & paused;
    p.captureMode = (conditions & manualMode) ? CaptureMode::manual : CaptureMode::automatic;
    // The two exclusion bits add different names to one list. They match the source and the
    // frontmost application that factsFor reports in every situation, so only the list decides
    // whether an exclusion applies.
    if (conditions & sourceExcluded)
        p.ignoredApps.append(QStringLiteral("org.example.Source"));
    if (conditions & frontmostExcluded)
        p.ignoredApps.append(QStringLiteral("org.example.Front"));
    // Only images are switched off, which is why the import rows ask about an image throughout.
    if (conditions & kindOff)
        p.allowedCaptureKinds.removeAll(ClipKind::image);
    return p;
}

// The manual flag is a parameter and not a bit, because it says who asks for the save and not what
// stands against it.
Facts factsFor(int conditions, bool manual)
{
    Facts facts;
    facts.needsRecovery = conditions & recovery;
    facts.secureInput = conditions & secure;
    facts.sourceBundle = QStringLiteral("org.example.Source");
    facts.frontmostBundle = QStringLiteral("org.example.Front");
    // Unread types leave the optional empty, which differs from a list without protected types.
    // The protectedType bit has no effect in that case: there is no list to append it to.
    if (!(conditions & typesUnread)) {
        facts.offered = QStringList{QStringLiteral("text/plain")};
        if (conditions & protectedType)
            facts.offered->append(QStringLiteral("org.nspasteboard.ConcealedType"));
    }
    facts.ownWrite = conditions & ownWrite;
    facts.manual = manual;
    return facts;
}

// The expected wording is repeated here instead of being taken from the policy, so a changed
// message shows up as a failure.
const QString kRecovery = QStringLiteral("Recover your library in Settings before saving clips");
const QString kNotApproved = QStringLiteral("Allow automatic clipboard saving in Settings first");
const QString kPaused = QStringLiteral("Automatic capture is paused");
const QString kSecure = QStringLiteral("Clipboard wasn’t saved while secure input is active");
const QString kExcluded = QStringLiteral("Clips from this app are excluded in Privacy settings");
const QString kProtected = QStringLiteral("Protected clipboard content wasn’t saved");

} // namespace

class TestCapturePolicy : public QObject {
    Q_OBJECT
private slots:
    // Every row makes several checks apply at once: the first in order is the answer.
    void firstReasonWins_data()
    {
        QTest::addColumn<int>("conditions");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("reason");
        // Leaves out frontmostExcluded, typesUnread and kindOff: the source already stands for
        // exclusion, unread types would hold back the later checks, and the saved kinds belong to
        // the import rules. The rows below then take away the leading conditions one by one.
        const int all = recovery | notApproved | paused | secure | sourceExcluded | protectedType | ownWrite | manualMode;
        QTest::newRow("recovery before everything") << all << false << kRecovery;
        QTest::newRow("recovery before everything, manual") << all << true << kRecovery;
        QTest::newRow("approval before pause") << (all & ~recovery) << false << kNotApproved;
        QTest::newRow("pause before secure input") << (all & ~(recovery | notApproved)) << false << kPaused;
        // The same bits as in the approval row, but asked for by hand: approval and pause are
        // passed over and secure input becomes the first reason left.
        QTest::newRow("manual skips approval and pause") << (all & ~recovery) << true << kSecure;
        QTest::newRow("secure input before exclusion") << (secure | sourceExcluded | protectedType) << false << kSecure;
        QTest::newRow("excluded source before protected types") << (sourceExcluded | protectedType) << false << kExcluded;
        // Shows two things at once: the frontmost application counts as well as the source, and a
        // manual save is held to the exclusions too.
        QTest::newRow("excluded frontmost application") << (frontmostExcluded | ownWrite) << true << kExcluded;
        QTest::newRow("protected types before own write") << (protectedType | ownWrite | manualMode) << false << kProtected;
        // Manual capture mode is set as well, so this also places the own-write check before the
        // mode check. The next row has the same bits and gets a different text, because a person
        // who asked needs to be told what to do.
        QTest::newRow("own write, automatic")
            << (ownWrite | manualMode) << false << QStringLiteral("Ondrel’s own clipboard changes are skipped");
        QTest::newRow("own write, manual")
            << (ownWrite | manualMode) << true << QStringLiteral("Copy again in the source app, then use Save Current Clipboard");
        QTest::newRow("manual capture mode") << int(manualMode) << false << QStringLiteral("Automatic capture is off");
        QTest::newRow("manual capture mode, manual save") << int(manualMode) << true << QString();
        // Before the types are read, only the checks that need no read are made.
        QTest::newRow("types unread: protected and own write wait")
            << (typesUnread | protectedType | ownWrite | manualMode) << false << QString();
        QTest::newRow("types unread: exclusion still applies") << (typesUnread | sourceExcluded) << false << kExcluded;
        QTest::newRow("nothing applies") << 0 << false << QString();
    }

    void firstReasonWins()
    {
        QFETCH(int, conditions);
        QFETCH(bool, manual);
        QFETCH(QString, reason);
        // The policy answers with an empty optional when nothing applies, and value_or maps that
        // to the empty string used in the rows.
        const auto got = CapturePolicy::rejection(preferencesFor(conditions), factsFor(conditions, manual));
        QCOMPARE(got.value_or(QString()), reason);
    }

    // The import rules: who is held to consent, to the capture mode, to the exclusions and to
    // the saved types, and what a refused manual save or drop is told.
    void imports_data()
    {
        QTest::addColumn<int>("conditions");
        QTest::addColumn<bool>("requiresConsent");
        QTest::addColumn<bool>("enforceTypes");
        QTest::addColumn<bool>("automaticClipboard");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("refusal"); // with drop = !enforceTypes
        const QString fallback = QStringLiteral("Clipboard is empty, unsupported, or contains sensitive text");
        // A drop (no consent, no type rules) is refused only in recovery and secure input.
        QTest::newRow("drop while paused and excluded")
            << (paused | notApproved | sourceExcluded | kindOff | manualMode) << false << false << false << true << fallback;
        QTest::newRow("drop in recovery") << int(recovery) << false << false << false << false
                                          << QStringLiteral("Recover your library in Settings before adding images");
        QTest::newRow("drop with secure input") << int(secure) << false << false << false << false
                                                << QStringLiteral("Image wasn’t saved while secure input is active");
        // A manual clipboard save: no consent, but the exclusions and the saved types.
        QTest::newRow("manual save while paused") << (paused | notApproved | manualMode) << false << true << false << true
                                                  << fallback;
        QTest::newRow("manual save, frontmost excluded") << int(frontmostExcluded) << false << true << false << false
                                                         << kExcluded;
        QTest::newRow("manual save, image saving off") << int(kindOff) << false << true << false << false
                                                       << QStringLiteral("Image saving is off in Privacy settings");
        QTest::newRow("manual save in recovery") << int(recovery) << false << true << false << false << kRecovery;
        // An automatic clipboard import: consent, mode, exclusions and types.
        QTest::newRow("automatic, not approved") << int(notApproved) << true << true << true << false << kNotApproved;
        QTest::newRow("automatic, paused") << int(paused) << true << true << true << false << kPaused;
        QTest::newRow("automatic, manual capture mode") << int(manualMode) << true << true << true << false << fallback;
        QTest::newRow("automatic, source excluded") << int(sourceExcluded) << true << true << true << false << kExcluded;
        QTest::newRow("automatic, all well") << 0 << true << true << true << true << fallback;
        // Consent without the type rules (a screen tool's file): exclusions apply, types do not.
        QTest::newRow("consent only, image saving off") << int(kindOff) << true << false << false << true << fallback;
        QTest::newRow("consent only, excluded") << int(sourceExcluded) << true << false << false << false << kExcluded;
    }

    // Asks three questions of each row: may the image be imported, what is said if not, and may it
    // be imported while its kind is still unknown. In the last one only the row with kindOff alone
    // may turn from refused to allowed, since its sole obstacle is the saved types.
    void imports()
    {
        QFETCH(int, conditions);
        QFETCH(bool, requiresConsent);
        QFETCH(bool, enforceTypes);
        QFETCH(bool, automaticClipboard);
        QFETCH(bool, allowed);
        QFETCH(QString, refusal);
        const Preferences p = preferencesFor(conditions);
        const Facts facts = factsFor(conditions, false);
        // The three switches are filled by position and are all bool, so reordering the fields of
        // the rules would still compile and silently test the wrong rule.
        const Rules rules{requiresConsent, enforceTypes, automaticClipboard};
        QCOMPARE(CapturePolicy::importAllowed(p, facts, rules, ClipKind::image), allowed);
        // The refusal is asked for allowed rows too; with no specific reason the general fallback
        // is returned. The last argument marks a drop, which changes the wording, as in adding
        // images instead of saving clips.
        QCOMPARE(CapturePolicy::importRefusal(p, facts, rules, ClipKind::image, !enforceTypes), refusal);
        // Before the kind is known, the saved types are not asked.
        QCOMPARE(CapturePolicy::importAllowed(p, facts, rules, std::nullopt), allowed || (conditions == kindOff));
    }

    // With text as the only saved kind, code is turned down, and the message must begin with the
    // name of the kind that was refused.
    void typeRefusalNamesTheKind()
    {
        Preferences p;
        p.allowedCaptureKinds = {ClipKind::text};
        QVERIFY(CapturePolicy::typeAllowed(p, ClipKind::text));
        QVERIFY(!CapturePolicy::typeAllowed(p, ClipKind::code));
        QCOMPARE(CapturePolicy::typeRefusal(ClipKind::code),
                 QStringLiteral("Code saving is off. Enable it in Settings → Privacy → Saved types."));
    }
};

// The class is declared in a source file, so the moc output must be included below it; without
// that its meta-object would be missing at link time.
ONDREL_TEST(TestCapturePolicy)
#include "TestCapturePolicy.moc"
