/*
 * Checks the path of a foreign drop in two halves that meet in platform::DropContent, which
 * carries the data read and the name of a type refused for its size. The first half runs
 * XdndDropReader::readFormats against a callback that plays the drag source from a table of
 * offers. The second half fills a DropContent by hand and gives it to ForeignDrop::import with a
 * RuntimeRig, then looks at the store's messages and clips. The tests share no state, so they can
 * run in any order.
 */
#include "TestRegistry.h"

#include "ForeignDrop.h"
#include "RuntimeRig.h"
#include "linux/XdndDropReader.h"
#include "pasteboard/DropPayload.h"
#include "runtime/AppRuntime.h"
#include "transfer/TransferService.h"

#include <QMimeData>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;
using platform::XdndDropReader;
using Status = PasteboardRead::Status;

namespace {

// What a drag source answers for one of its targets.
struct Offer {
    QByteArray target;
    // An offer can be listed and still fail when read; the status says how, and the bytes stay
    // empty in the failing rows.
    Status status = Status::data;
    QByteArray bytes;
};

} // namespace

// Lets addColumn and QFETCH carry the offers as a test column. The macro specialises a Qt
// template, so it has to stand at global scope, after Offer is complete and before the first use.
Q_DECLARE_METATYPE(QList<Offer>)

// Drops from other applications: which of the offered types are read, with which limits, and
// what the runtime is handed.
class TestForeignDrop : public QObject {
    Q_OBJECT
private slots:
    // The formats are tried in the drop targets' order, each read with its own limit; the
    // first that settles, or is above its limit, ends the reads.
    void readsInOrderWithLimits_data()
    {
        QTest::addColumn<QList<Offer>>("offers");
        QTest::addColumn<QStringList>("reads"); // "<target> <limit>", in order
        QTest::addColumn<QStringList>("types"); // the types handed on
        QTest::addColumn<QString>("refused");
        // The leading space makes target + suffix equal to the string the read callback records,
        // target, space, limit.
        const QString text = QStringLiteral(" %1").arg(DropPayload::kMaxTextBytes);
        const QString list = QStringLiteral(" %1").arg(DropPayload::kMaxFileListBytes);
        const QString image = QStringLiteral(" %1").arg(DropPayload::maxBytes(DropPayload::Item::Kind::png));
        // TARGETS is offered but must not be read. The X11 name is what gets asked for, while the
        // MIME name is what gets handed on; text/plain stays unread because the text is already
        // settled.
        QTest::newRow("UTF-8 text under its X11 name")
            << QList<Offer>{{"TARGETS", Status::data, "x"}, {"UTF8_STRING", Status::data, "hi"}, {"text/plain", Status::data, "hi"}}
            << QStringList{"UTF8_STRING" + text} << QStringList{"text/plain;charset=utf-8"} << QString();
        QTest::newRow("text over its limit: nothing more is read")
            << QList<Offer>{{"text/plain;charset=utf-8", Status::tooLarge, {}}, {"text/plain", Status::data, "hi"}}
            << QStringList{"text/plain;charset=utf-8" + text} << QStringList{}
            << QStringLiteral("text/plain;charset=utf-8");
        QTest::newRow("a file list settles the drop")
            << QList<Offer>{{"text/uri-list", Status::data, "file:///tmp/a.txt\r\n"}, {"text/plain", Status::data, "x"}}
            << QStringList{"text/uri-list" + list} << QStringList{"text/uri-list"} << QString();
        // Unlike a file list, a web link does not end the reads, so both types are handed on, in
        // the order they were read.
        QTest::newRow("a link list goes on to the text")
            << QList<Offer>{{"text/uri-list", Status::data, "https://example.org/\r\n"},
                            {"text/plain", Status::data, "https://example.org/"}}
            << QStringList{"text/uri-list" + list, "text/plain" + text} << QStringList{"text/uri-list", "text/plain"}
            << QString();
        QTest::newRow("an image over its limit is refused, not replaced by the text")
            << QList<Offer>{{"image/png", Status::tooLarge, {}}, {"text/plain", Status::data, "x"}}
            << QStringList{"image/png" + image} << QStringList{} << QStringLiteral("image/png");
        // Status none moves on to the next format, where tooLarge would have ended the reads. The
        // TIFF is read with the same limit as the PNG.
        QTest::newRow("a PNG the source does not give: the TIFF")
            << QList<Offer>{{"image/png", Status::none, {}}, {"image/tiff", Status::data, "II*"}}
            << QStringList{"image/png" + image, "image/tiff" + image} << QStringList{"image/tiff"} << QString();
        // A timeout ends the reads like an excess of size does, but leaves refused empty, so the
        // two outcomes stay distinguishable.
        QTest::newRow("a source that stops answering is not asked again")
            << QList<Offer>{{"image/png", Status::timedOut, {}}, {"text/plain", Status::data, "x"}}
            << QStringList{"image/png" + image} << QStringList{} << QString();
        QTest::newRow("nothing we take") << QList<Offer>{{"application/x-other", Status::data, "x"}} << QStringList{}
                                         << QStringList{} << QString();
    }

    void readsInOrderWithLimits()
    {
        QFETCH(QList<Offer>, offers);
        QFETCH(QStringList, reads);
        QFETCH(QStringList, types);
        QFETCH(QString, refused);
        // The reader gets only the target names; it learns a status by asking for that target.
        QList<QByteArray> offered;
        for (const Offer &offer : offers)
            offered.append(offer.target);
        QStringList asked;
        const platform::DropContent drop = XdndDropReader::readFormats(
            ForeignDrop::formats(), offered, [&](const QByteArray &target, qsizetype maxBytes) {
                // Recorded before the lookup, so reads that fail count as well.
                asked.append(QString::fromLatin1(target) + QStringLiteral(" %1").arg(maxBytes));
                for (const Offer &offer : offers) {
                    if (offer.target == target)
                        return PasteboardRead{offer.status, offer.bytes};
                }
                // Reached only for a target that was not offered; such a request would also show
                // up in asked and fail the comparison.
                return PasteboardRead();
            });
        QCOMPARE(asked, reads);
        QStringList got;
        for (const auto &[type, bytes] : drop.data)
            got.append(type);
        // Only the type names and their order are compared, not the bytes.
        QCOMPARE(got, types);
        QCOMPARE(drop.refused, refused);
    }

    // A type refused above its limit gives the message the runtime gives when it is handed
    // such data itself, and nothing is imported.
    void refusalSaysWhatTheRuntimeSays_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qsizetype>("limit");
        QTest::newRow("text") << QStringLiteral("text/plain;charset=utf-8") << DropPayload::kMaxTextBytes;
        QTest::newRow("file list") << QStringLiteral("text/uri-list") << DropPayload::kMaxFileListBytes;
        // A streamed value must have exactly the column's type, hence the conversion to qsizetype.
        QTest::newRow("image") << QStringLiteral("image/png")
                               << qsizetype(DropPayload::maxBytes(DropPayload::Item::Kind::png));
        QTest::newRow("formatted text") << QStringLiteral("text/rtf") << DropPayload::kMaxRtfBytes;
    }

    void refusalSaysWhatTheRuntimeSays()
    {
        QFETCH(QString, type);
        QFETCH(qsizetype, limit);
        QString runtimeSays;
        {
            // This rig lives in its own block so that it is gone before the second one is made;
            // only its message is kept.
            RuntimeRig rig;
            auto data = std::make_unique<QMimeData>();
            QByteArray bytes = type == QLatin1String("text/uri-list") ? QByteArray("file:///tmp/a.txt\r\n") : QByteArray();
            // Pads to one byte above the limit. The file list starts with a valid 19-byte line, so
            // it gets limit - 18 padding bytes, which form a line starting with '#', a comment in
            // a URI list.
            bytes += QByteArray(limit + 1 - bytes.size(), '#');
            data->setData(type, bytes);
            rig.runtime->transfer().dropped(*data);
            // The message may arrive as an error or a toast, and possibly later, so both are
            // polled and then joined.
            QTRY_VERIFY_WITH_TIMEOUT(!rig.store->error().isEmpty() || !rig.store->toast().isEmpty(), 10000);
            runtimeSays = rig.store->error() + rig.store->toast();
        }
        RuntimeRig rig;
        platform::DropContent drop;
        // Only the type name is set, with no data: the message has to come from the name alone.
        drop.refused = type;
        QVERIFY(!ForeignDrop::import(*rig.runtime, drop));
        // Compared without waiting, so import must have raised the message by the time it returns.
        QCOMPARE(rig.store->error() + rig.store->toast(), runtimeSays);
        QVERIFY(rig.store->clips().isEmpty());
    }

    // What was read goes to the runtime as MIME data and is imported.
    void readDataIsImported()
    {
        RuntimeRig rig;
        platform::DropContent drop;
        drop.data = {{QStringLiteral("text/plain;charset=utf-8"), QByteArray("dropped words")}};
        QVERIFY(ForeignDrop::import(*rig.runtime, drop));
        // A true result does not mean the clip is stored yet, so the texts are polled.
        QTRY_COMPARE_WITH_TIMEOUT(rig.clipTexts(), QStringList{QStringLiteral("dropped words")}, 10000);
    }
};

ONDREL_TEST(TestForeignDrop)
#include "TestForeignDrop.moc"
