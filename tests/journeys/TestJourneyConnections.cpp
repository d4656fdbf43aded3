#include "TestRegistry.h"

#include "Journey.h"
#include "JourneySteps.h"
#include "OtherApplication.h"

#include <QDirIterator>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// Files under the folder whose bytes mention the text.
QStringList filesMentioning(const QString &folder, const QByteArray &text)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().toLower().contains(text))
            found.append(file.fileName());
    }
    return found;
}

} // namespace

// Ondrel built without a Dropbox app key, on a desktop whose keyring is running: the connections
// hub comes up with the program without asking the keyring, the window opens and takes copies
// as before, sharing is offered nowhere, and nothing about Dropbox is written anywhere.
class TestJourneyConnections : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheHubAndOffersNoSharing_data() { appearanceRows(); }
    void startsWithTheHubAndOffersNoSharing()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("a note to share one day")}}); });
        QVERIFY2(user.launch(), user.whyText());
        const Test note = card(QStringLiteral("a note to share one day"));
        QVERIFY2(user.waitFind(note), user.whyText());

        OtherApplication editor(OtherApplication::Kind::copier);
        QVERIFY(editor.start());
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());
        const qsizetype before = user.clips().size();
        QVERIFY(editor.copy({{QStringLiteral("text/plain"), "copied while the hub is up"}}));
        QVERIFY2(user.waitUntil([&] { return user.clips().size() == before + 1; }), "the copy was not saved");

        // The clip's menu offers no Dropbox entry: this build cannot share.
        QVERIFY2(user.bringToFront(user.process().processId()), user.whyText());
        QVERIFY2(user.rightClick(note), user.whyText());
        const std::optional<AccessibleNode> copy = user.menuItem(QStringLiteral("Copy"));
        QVERIFY2(copy, user.whyText());
        const std::optional<AccessibleNode> menu = copy->parent();
        QVERIFY(menu);
        QStringList entries;
        for (const AccessibleNode &item : menu->children())
            entries.append(item.name());
        QVERIFY2(entries.size() > 1, qPrintable(entries.join(u',')));
        for (const QString &entry : std::as_const(entries)) {
            QVERIFY2(!entry.contains(QLatin1String("Dropbox"), Qt::CaseInsensitive)
                         && !entry.contains(QLatin1String("Share"), Qt::CaseInsensitive),
                     qPrintable(entry + QStringLiteral(" is offered")));
        }
        user.shoot(QStringLiteral("connections-clip-menu"));
        user.press(QStringLiteral("Escape"));

        QVERIFY2(user.quit(), user.whyText());
        QCOMPARE(filesMentioning(user.folder(), "dropbox"), QStringList());
        QCOMPARE(filesMentioning(user.folder(QStringLiteral("../../config")), "dropbox"), QStringList());
        QCOMPARE(filesMentioning(user.folder(QStringLiteral("../../home")), "dropbox"), QStringList());
    }
};

ONDREL_TEST(TestJourneyConnections)
#include "TestJourneyConnections.moc"
