#include "TestRegistry.h"

#include "RuntimeRig.h"
#include "ServiceRig.h"
#include "runtime/AppRuntime.h"
#include "store/MultiClip.h"
#include "transfer/TransferService.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

QMimeData *mime(const QList<QPair<QString, QByteArray>> &formats)
{
    auto *data = new QMimeData;
    for (const auto &[type, bytes] : formats)
        data->setData(type, bytes);
    return data;
}

// Lets the started imports run and report.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

} // namespace

class TestDrops : public QObject {
    Q_OBJECT
private slots:
    void droppedTextIsSaved()
    {
        RuntimeRig rig(RuntimeRig::Library::notApproved); // the capture consent does not apply
        AppRuntime &runtime = *rig.runtime;
        std::unique_ptr<QMimeData> data(mime({{QStringLiteral("text/plain;charset=utf-8"), QByteArray("dropped words")}}));
        QVERIFY(runtime.transfer().dropped(*data));
        QTRY_COMPARE_WITH_TIMEOUT(rig.clipTexts().value(0), QStringLiteral("dropped words"), 5000);
        const Clip &clip = rig.store->clips().first();
        QCOMPARE(clip.source, QStringLiteral("Drop"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("local.ondrel.app"));
        QTRY_COMPARE(rig.store->toast(), QStringLiteral("Clip saved"));

        // The same text again moves that clip to the top and still says so.
        rig.store->clearToast();
        std::unique_ptr<QMimeData> again(mime({{QStringLiteral("text/plain"), QByteArray("dropped words")}}));
        QVERIFY(runtime.transfer().dropped(*again));
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->toast(), QStringLiteral("Clip saved"), 5000);
        QCOMPARE(rig.store->clips().size(), 1);
    }

    void droppedRtfKeepsItsText()
    {
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        std::unique_ptr<QMimeData> data(mime({{QStringLiteral("text/rtf"), QByteArray("{\\rtf1\\ansi Hello {\\b bold}}")}}));
        QVERIFY(runtime.transfer().dropped(*data));
        QTRY_COMPARE_WITH_TIMEOUT(rig.clipTexts().value(0), QStringLiteral("Hello bold"), 5000);
        QVERIFY(rig.store->clips().first().richText.has_value());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty RTF document")
            << QStringLiteral("text/rtf") << QByteArray("{\\rtf1\\ansi }")
            << QStringLiteral("Couldn’t read the formatted text. ") + FileError::defaultDescription(FileError::Code::fileReadCorruptFile)
            << QString();
        QTest::newRow("text over the limit")
            << QStringLiteral("text/plain") << QByteArray(5'000'001, 'a')
            << QStringLiteral("Couldn’t read the dropped text. ") + FileError::defaultDescription(FileError::Code::fileReadTooLarge)
            << QString();
        QTest::newRow("card number with the guard on")
            << QStringLiteral("text/plain") << QByteArray("card 4111 1111 1111 1111") << QString()
            << QStringLiteral("Sensitive text wasn’t saved");
        QTest::newRow("web address as a file") << QStringLiteral("text/uri-list") << QByteArray("file://server/share/a.txt\r\n")
                                               << QStringLiteral("Couldn’t read the dropped file.") << QString();
    }

    void refusals()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QString, toast);
        RuntimeRig rig;
        rig.store->multiClip().begin();
        rig.store->clearToast();
        AppRuntime &runtime = *rig.runtime;
        std::unique_ptr<QMimeData> data(mime({{type, bytes}}));
        runtime.transfer().dropped(*data);
        settle();
        // The text is prepared on a worker: the error or the toast comes once it is done.
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->error(), error, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->toast(), toast, 5000);
        QVERIFY(rig.store->clips().isEmpty());
        QCOMPARE(rig.store->multiClip().session()->slotList.size(), 0); // no slot left reserved
    }

    // The answer tells whether an import was started: items refused at once give false.
    void answerTellsWhetherAnImportStarted_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("withLocalFile"); // a local file's URL is added to the uri-list
        QTest::addColumn<bool>("started");
        QTest::newRow("remote file URL") << QStringLiteral("text/uri-list") << QByteArray("file://server/share/a.txt\r\n")
                                         << false << false;
        QTest::newRow("web address") << QStringLiteral("text/uri-list") << QByteArray("https://example.com/a.txt\r\n")
                                     << false << false;
        QTest::newRow("invalid PNG bytes") << QStringLiteral("image/png") << QByteArray("\x89PNG\r\n\x1a\nnot really")
                                           << false << false;
        QTest::newRow("text that is not UTF-8") << QStringLiteral("text/plain") << QByteArray("\xff\xfe\xfd") << false
                                                << false;
        QTest::newRow("valid text") << QStringLiteral("text/plain") << QByteArray("some words") << false << true;
        QTest::newRow("a local file") << QStringLiteral("text/uri-list") << QByteArray() << true << true;
        QTest::newRow("a local file after a remote one")
            << QStringLiteral("text/uri-list") << QByteArray("file://server/share/a.txt\r\n") << true << true;
    }

    void answerTellsWhetherAnImportStarted()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, withLocalFile);
        QFETCH(bool, started);
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        QTemporaryDir dir;
        if (withLocalFile) {
            const QString path = dir.filePath(QStringLiteral("notes.txt"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("file body");
            file.close();
            bytes += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        }
        std::unique_ptr<QMimeData> data(mime({{type, bytes}}));
        QCOMPARE(runtime.transfer().dropped(*data), started);
        if (started) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.store->clips().size(), 1, 10000);
        } else {
            settle();
            QVERIFY(rig.store->clips().isEmpty());
        }
    }

    void ownDragsAndTooManyItems()
    {
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        std::unique_ptr<QMimeData> own(mime({{QStringLiteral("application/x-local.ondrel.clip-id"), QByteArray("X")},
                                             {QStringLiteral("text/plain"), QByteArray("text")}}));
        QVERIFY(!runtime.transfer().dropped(*own));

        QTemporaryDir dir;
        QByteArray list;
        for (int i = 0; i < 201; ++i)
            list += QUrl::fromLocalFile(dir.filePath(QStringLiteral("f%1.txt").arg(i))).toEncoded() + "\r\n";
        std::unique_ptr<QMimeData> many(mime({{QStringLiteral("text/uri-list"), list}}));
        QVERIFY(!runtime.transfer().dropped(*many));
        QCOMPARE(rig.store->error(), QStringLiteral("Drop up to 200 items at a time."));
        settle();
        QVERIFY(rig.store->clips().isEmpty());
    }

    void droppedFileIsImported()
    {
        RuntimeRig rig;
        AppRuntime &runtime = *rig.runtime;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("file body");
        file.close();
        std::unique_ptr<QMimeData> data(mime({{QStringLiteral("text/uri-list"), QUrl::fromLocalFile(path).toEncoded() + "\r\n"},
                                              {QStringLiteral("text/plain"), QByteArray("also text")}}));
        QVERIFY(runtime.transfer().dropped(*data));
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->clips().size(), 1, 10000);
        const Clip &clip = rig.store->clips().first();
        QCOMPARE(clip.kind, ClipKind::file);
        QCOMPARE(clip.source, QStringLiteral("Files"));
        QCOMPARE(clip.assetPaths.size(), 1);
    }

    void nothingWhileTheLibraryNeedsRecovery()
    {
        RuntimeRig rig(RuntimeRig::Library::unreadable);
        AppRuntime &runtime = *rig.runtime;
        std::unique_ptr<QMimeData> data(mime({{QStringLiteral("text/plain"), QByteArray("text")}}));
        QVERIFY(!runtime.transfer().dropped(*data));
        settle();
        QVERIFY(rig.store->clips().isEmpty());
    }

    void secureInputRefusesSilently()
    {
        RuntimeRig rig;
        rig.secureInput.active = true;
        AppRuntime &runtime = *rig.runtime;
        std::unique_ptr<QMimeData> data(mime({{QStringLiteral("text/plain"), QByteArray("typed secret")}}));
        QVERIFY(runtime.transfer().dropped(*data));
        settle();
        QVERIFY(rig.store->clips().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
    }
};

ONDREL_TEST(TestDrops)
#include "TestDrops.moc"
