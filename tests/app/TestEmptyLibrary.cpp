#include "TestRegistry.h"

#include "TempLibrary.h"
#include "store/ClipStore.h"
#include "ui/EmptyLibrary.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::ui;
using namespace ondrel::test;

class TestEmptyLibrary : public QObject {
    Q_OBJECT
private slots:
    void emptyLibraryFollowsThePreferences_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("symbol");
        const QString keep = QStringLiteral("Copy something. We’ll keep it close.");
        const QString create = QStringLiteral("Create a note, import a file, or save your clipboard.");
        const QString idea = QStringLiteral("Your next idea belongs here.");
        QTest::newRow("capturing") << false << true << false << idea << keep << "Create a note" << "square.on.square";
        QTest::newRow("capture not approved") << false << false << false << idea << create << "Create a note" << "square.on.square";
        QTest::newRow("capture paused") << false << true << true << idea << create << "Create a note" << "square.on.square";
        QTest::newRow("searching") << true << true << false << "Nothing here yet" << "Try another search or filter." << "Clear filters" << "magnifyingglass";
        QTest::newRow("searching, capture off") << true << false << true << "Nothing here yet" << "Try another search or filter." << "Clear filters" << "magnifyingglass";
    }
    void emptyLibraryFollowsThePreferences()
    {
        QFETCH(bool, searching);
        QFETCH(bool, approved);
        QFETCH(bool, paused);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, button);
        QFETCH(QString, symbol);
        TempLibrary dir;
        ClipStore store(dir.file(QStringLiteral("library")));
        // The view exists first: the preferences change under it.
        EmptyLibrary empty(store);
        empty.setSearching(searching);
        store.updatePreferences([&](Preferences &p) {
            p.captureApproved = approved;
            p.paused = paused;
        });
        QCOMPARE(empty.title(), title);
        QCOMPARE(empty.message(), message);
        QCOMPARE(empty.button()->text(), button);
        QCOMPARE(empty.symbol(), symbol);
        for (const QLabel *label : empty.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QSignalSpy triggered(&empty, &EmptyLibrary::actionTriggered);
        empty.button()->click();
        QCOMPARE(triggered.count(), 1);
    }

    void emptyLibraryMessageChangesLive()
    {
        TempLibrary dir;
        ClipStore store(dir.file(QStringLiteral("library")));
        EmptyLibrary empty(store);
        QCOMPARE(empty.message(), QStringLiteral("Create a note, import a file, or save your clipboard."));
        store.updatePreferences([](Preferences &p) { p.captureApproved = true; });
        QCOMPARE(empty.message(), QStringLiteral("Copy something. We’ll keep it close."));
        store.updatePreferences([](Preferences &p) { p.paused = true; });
        QCOMPARE(empty.message(), QStringLiteral("Create a note, import a file, or save your clipboard."));
        store.updatePreferences([](Preferences &p) { p.paused = false; });
        QCOMPARE(empty.message(), QStringLiteral("Copy something. We’ll keep it close."));
    }
};

ONDREL_TEST(TestEmptyLibrary)
#include "TestEmptyLibrary.moc"
