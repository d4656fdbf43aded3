/*
 * Checks that a text and a file list one byte over their size limits are turned away at the drop
 * itself, leaving only an error text in the store: no clip, and no slot in an open multi-clip
 * session.
 */
#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "pasteboard/DropPayload.h"
#include "runtime/AppRuntime.h"
#include "store/MultiClip.h"
#include "transfer/TransferService.h"
#include "util/Errors.h"

#include <QMimeData>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// Oversized drops are refused by their size, before their bytes are decoded or split.
class TestDropLimits : public QObject {
    Q_OBJECT
private slots:
    void oversizedDrops_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QString tooLarge = FileError::defaultDescription(FileError::Code::fileReadTooLarge);
        // Not UTF-8 either: decoding first would give the unreadable-text message.
        QTest::newRow("text over the limit that is not UTF-8")
            << QStringLiteral("text/plain") << QByteArray(DropPayload::kMaxTextBytes + 1, '\xff')
            << QStringLiteral("Couldn’t read the dropped text. ") + tooLarge;
        QByteArray list = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")).toEncoded() + "\r\n";
        // The encoded address and its line end take 19 bytes; the rest is filled with '#', which
        // starts a comment line in text/uri-list. The list therefore names a single file, and the
        // message about 200 items can come only from its size.
        list += QByteArray(DropPayload::kMaxFileListBytes + 1 - list.size(), '#');
        QTest::newRow("file list over its bound") << QStringLiteral("text/uri-list") << list
                                                  << QStringLiteral("Drop up to 200 items at a time.");
    }

    void oversizedDrops()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        RuntimeRig rig;
        // A multi-clip session is opened first, so that the slot check at the end can show that a
        // refused drop adds nothing there either.
        rig.store->multiClip().begin();
        auto data = std::make_unique<QMimeData>();
        data->setData(type, bytes);
        QVERIFY(!rig.runtime->transfer().dropped(*data)); // refused at once, nothing started
        QCOMPARE(rig.store->error(), error);
        QVERIFY(rig.store->clips().isEmpty());
        QCOMPARE(rig.store->multiClip().session()->slotList.size(), 0);
    }
};

ONDREL_TEST(TestDropLimits)
#include "TestDropLimits.moc"
