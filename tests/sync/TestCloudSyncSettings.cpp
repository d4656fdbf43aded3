#include "Screenshots.h"
#include "SyncRig.h"
#include "TestRegistry.h"

#include "settings/ConnectionsView.h"
#include "sync/SyncAccountDialog.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

struct ViewRig : SyncRig {
    explicit ViewRig(bool offered = true) : SyncRig(offered)
    {
        view = std::make_unique<ConnectionsView>(*hub);
        view->resize(560, 640);
        view->show();
    }
    ~ViewRig()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(w))
                delete w;
    }
    template <typename T>
    T *find(const QString &name) const
    {
        return view->findChild<T *>(name);
    }
    static QMessageBox *alert()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                return box;
        return nullptr;
    }
    QCheckBox *toggle() const { return find<QCheckBox>(QStringLiteral("cloud-sync-toggle")); }
    QString line() const { return find<QLabel>(QStringLiteral("cloud-state"))->text(); }

    std::unique_ptr<ConnectionsView> view;
};

} // namespace

class TestCloudSyncSettings : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ui::Appearance::apply(QStringLiteral("Light")); }

    // A build without cloud sync says so and offers nothing.
    void notOffered()
    {
        ViewRig rig(false);
        QCOMPARE(rig.line(), ConnectionsView::kCloudUnavailable);
        QVERIFY(!rig.toggle()->isEnabled());
        QVERIFY(!rig.find<QWidget>(QStringLiteral("cloud-sync-now"))->isVisible());
        QVERIFY(!rig.find<QWidget>(QStringLiteral("cloud-sync-account"))->isVisible());
    }

    // The switch shows the stored preference; turning it on syncs once the account is
    // confirmed; "Sync now" only while sync is on and nothing else runs; turning it off keeps
    // "Cloud sync is off".
    void switchAndSyncNow()
    {
        ViewRig rig;
        auto *now = rig.find<QPushButton>(QStringLiteral("cloud-sync-now"));
        QCOMPARE(rig.line(), QStringLiteral("Cloud sync is off"));
        QVERIFY(!rig.toggle()->isChecked());
        QVERIFY(!now->isEnabled());
        rig.addText(QStringLiteral("hello"));
        rig.toggle()->click();
        QTRY_COMPARE(rig.line(), QStringLiteral("Synced just now"));
        QVERIFY(rig.toggle()->isChecked());
        QVERIFY(now->isEnabled());
        QCOMPARE(rig.accounts->records->records().size(), 1);

        rig.addText(QStringLiteral("second"));
        now->click();
        QTRY_COMPARE(rig.accounts->records->records().size(), 2);
        QTRY_VERIFY(now->isEnabled());

        rig.toggle()->click();
        QCOMPARE(rig.line(), QStringLiteral("Cloud sync is off"));
        QVERIFY(!rig.toggle()->isChecked());
        QVERIFY(!now->isEnabled());
    }

    // Another account than the confirmed one: the alert asks; "Cancel" merges nothing, "Use
    // this account" merges.
    void confirmationAlert_data()
    {
        QTest::addColumn<bool>("use");
        QTest::newRow("cancel") << false;
        QTest::newRow("use this account") << true;
    }
    void confirmationAlert()
    {
        QFETCH(bool, use);
        ViewRig rig;
        rig.addText(QStringLiteral("local"));
        rig.setPreferences([&](Preferences &p) {
            p.cloudAccountIdentity = syncidentity::identity(rig.accounts->account->address, QStringLiteral("bob"));
        });
        rig.toggle()->click();
        QTRY_VERIFY(ViewRig::alert());
        QMessageBox *box = ViewRig::alert();
        QCOMPARE(box->text(), QStringLiteral("Your local history will merge with this sync account. This includes saved items "
                                             "and deletions."));
        QCOMPARE(box->windowTitle(), QStringLiteral("Use the current sync account?"));
        QCOMPARE(rig.line(), CloudSyncService::kConfirm);
        QVERIFY(rig.accounts->records->records().isEmpty());
        box->findChild<QPushButton *>(use ? QStringLiteral("cloud-confirm-use") : QStringLiteral("cloud-confirm-cancel"))->click();
        if (use) {
            QTRY_COMPARE(rig.line(), QStringLiteral("Synced just now"));
            QCOMPARE(rig.accounts->records->records().size(), 1);
            QVERIFY(rig.toggle()->isChecked());
        } else {
            QCOMPARE(rig.line(), CloudSyncService::kOffUnchanged);
            QVERIFY(rig.accounts->records->records().isEmpty());
            QVERIFY(!rig.toggle()->isChecked());
        }
        QTRY_VERIFY(!ViewRig::alert());
    }

    // "Sync account…" shows what is stored and why the server can read the clips; a refused
    // address keeps the dialog open with the reason.
    void accountDialog()
    {
        ViewRig rig;
        rig.find<QPushButton>(QStringLiteral("cloud-sync-account"))->click();
        SyncAccountDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = rig.view->window()->findChild<SyncAccountDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("sync-user"))->text(), QStringLiteral("alice"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("sync-readable-note"))->text(), SyncAccountDialog::kReadableNote);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("sync-password"))->echoMode(), QLineEdit::Password);
        dialog->findChild<QLineEdit *>(QStringLiteral("sync-address"))->setText(QStringLiteral("http://sync.example.org/lib"));
        dialog->findChild<QPushButton *>(QStringLiteral("sync-account-save"))->click();
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("sync-account-error"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("The sync server’s address must start with https://"));
        QVERIFY(dialog->isVisible());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("Light");
        QTest::newRow("dark") << QStringLiteral("Dark");
    }
    void screenshots()
    {
        QFETCH(QString, appearance);
        ui::Appearance::apply(appearance);
        ViewRig rig;
        rig.toggle()->click();
        QTRY_COMPARE(rig.line(), QStringLiteral("Synced just now"));
        QVERIFY(rig.view->grab().toImage().save(screenshotFolder()
                                                + QStringLiteral("/cloud-sync-%1.png").arg(appearance.toLower())));
        rig.find<QPushButton>(QStringLiteral("cloud-sync-account"))->click();
        SyncAccountDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = rig.view->window()->findChild<SyncAccountDialog *>()) && dialog->isVisible());
        QVERIFY(dialog->grab().toImage().save(screenshotFolder()
                                              + QStringLiteral("/cloud-sync-account-%1.png").arg(appearance.toLower())));
    }
};

ONDREL_TEST(TestCloudSyncSettings)
#include "TestCloudSyncSettings.moc"
