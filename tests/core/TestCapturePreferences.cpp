#include "TestRegistry.h"

#include "capture/CapturePreferences.h"
#include "capture/CaptureSession.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace ondrel;

class TestCapturePreferences : public QObject {
    Q_OBJECT
private slots:
    void normalized_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("retention");
        QTest::addColumn<double>("hover");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("card");
        QTest::addColumn<qint64>("limitOut");
        QTest::addColumn<qint64>("retentionOut");
        QTest::addColumn<double>("hoverOut");
        QTest::addColumn<double>("widthOut");
        QTest::addColumn<double>("cardOut");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("in range") << qint64(1500) << qint64(30) << 0.35 << 740.0 << 170.0
                                  << qint64(1500) << qint64(30) << 0.35 << 740.0 << 170.0;
        QTest::newRow("below") << qint64(10) << qint64(-5) << 0.05 << 400.0 << 100.0
                               << qint64(50) << qint64(0) << 0.1 << 500.0 << 130.0;
        QTest::newRow("above") << qint64(60000) << qint64(4000) << 5.0 << 2000.0 << 300.0
                               << qint64(50000) << qint64(3650) << 2.0 << 1100.0 << 270.0;
        QTest::newRow("extreme integers") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::min()
                                          << 1.0 << 600.0 << 150.0
                                          << qint64(50000) << qint64(0) << 1.0 << 600.0 << 150.0;
        QTest::newRow("not finite") << qint64(50) << qint64(0) << nan << inf << -inf
                                    << qint64(50) << qint64(0) << 0.35 << 740.0 << 170.0;
    }

    void normalized()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, retention);
        QFETCH(double, hover);
        QFETCH(double, width);
        QFETCH(double, card);
        Preferences p;
        p.limit = limit;
        p.retentionDays = retention;
        p.shelfHoverDelay = hover;
        p.shelfWidth = width;
        p.shelfCardSize = card;
        const Preferences n = CapturePreferences::normalized(p);
        QTEST(n.limit, "limitOut");
        QTEST(n.retentionDays, "retentionOut");
        QTEST(n.shelfHoverDelay, "hoverOut");
        QTEST(n.shelfWidth, "widthOut");
        QTEST(n.shelfCardSize, "cardOut");
    }

    void normalizedAppearanceAndKinds()
    {
        Preferences p;
        p.appearance = QStringLiteral("dark");
        p.allowedCaptureKinds = {ClipKind::text, ClipKind::image, ClipKind::text, ClipKind::link};
        const Preferences n = CapturePreferences::normalized(p);
        QCOMPARE(n.appearance, QStringLiteral("Dark"));
        QCOMPARE(n.allowedCaptureKinds, (QList<ClipKind>{ClipKind::text, ClipKind::image, ClipKind::link}));
        p.appearance = QStringLiteral("Light");
        QCOMPARE(CapturePreferences::normalized(p).appearance, QStringLiteral("Light"));
    }

    void restoredKeepsPrivacyChoices()
    {
        Preferences p;
        p.captureApproved = true;
        p.paused = true;
        p.ignoredApps = {QStringLiteral("org.example.Vault")};
        p.allowedCaptureKinds = {ClipKind::text};
        p.screenshotFolderName = QStringLiteral("Shots");
        p.watchScreenshots = true;
        p.iCloudEnabled = true;
        p.cloudAccountIdentity = QString(64, u'b');
        p.shortcuts.clear();
        p.shelfWidth = 900;
        p.sorting = QStringLiteral("Oldest");
        p.appearance = QStringLiteral("Light");
        p.limit = 10; // reset anyway
        const Preferences r = CapturePreferences::restored(p);
        QVERIFY(r.captureApproved && r.paused && r.iCloudEnabled);
        QCOMPARE(r.ignoredApps, p.ignoredApps);
        QCOMPARE(r.allowedCaptureKinds, p.allowedCaptureKinds);
        QCOMPARE(r.screenshotFolderName, p.screenshotFolderName);
        QCOMPARE(r.watchScreenshots, p.watchScreenshots);
        QCOMPARE(r.cloudAccountIdentity, p.cloudAccountIdentity);
        const Preferences d;
        QCOMPARE(r.shortcuts, d.shortcuts);
        QCOMPARE(r.shelfWidth, d.shelfWidth);
        QCOMPARE(r.sorting, d.sorting);
        QCOMPARE(r.appearance, d.appearance);
        QCOMPARE(r.limit, d.limit);
    }

    void sessionSlots()
    {
        CaptureSession s;
        const auto a = s.reserve();
        const auto b = s.reserve();
        QVERIFY(a && b);
        QCOMPARE(s.pending(), 2);
        // Completions out of order keep the reservation order.
        const QUuid clipB = QUuid::createUuid();
        const QUuid clipA = QUuid::createUuid();
        QVERIFY(s.complete(*b, clipB));
        QVERIFY(s.complete(*a, clipA));
        QVERIFY(!s.complete(*a, QUuid::createUuid())); // already filled
        QCOMPARE(s.clipIDs(), (QList<QUuid>{clipA, clipB}));
        // The same clip twice counts once.
        const auto c = s.reserve();
        QVERIFY(s.complete(*c, clipA));
        QCOMPARE(s.clipIDs(), (QList<QUuid>{clipA, clipB}));
        QVERIFY(!s.complete(QUuid::createUuid(), clipA)); // unknown ticket
    }

    void sessionFullAndFreedSlot()
    {
        CaptureSession s;
        QList<QUuid> tickets;
        for (int i = 0; i < CaptureSession::kMaxSlots; ++i)
            tickets.append(*s.reserve());
        QVERIFY(!s.reserve()); // the 21st
        QVERIFY(s.complete(tickets.at(3), std::nullopt)); // saved nothing: slot removed
        QCOMPARE(s.slotList.size(), CaptureSession::kMaxSlots - 1);
        QVERIFY(s.reserve().has_value());
        QVERIFY(!s.reserve());
    }
};

ONDREL_TEST(TestCapturePreferences)
#include "TestCapturePreferences.moc"
