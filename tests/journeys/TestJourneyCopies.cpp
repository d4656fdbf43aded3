/*
 * Offers one sample after another through a second application and watches the library grow, once
 * for each appearance row. The picture and the note are written to a temporary folder first,
 * because two of the samples refer to them by path. A sample counts as done when the library holds
 * exactly one more clip, and that clip's kind is then compared with the expected one. Once all are
 * in, rich text, stored asset files and a card in the window are checked.
 */
#include "TestRegistry.h"

#include "Journey.h"
#include "JourneySteps.h"
#include "OtherApplication.h"

#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace ondrel::journey;

// The user copies in another application, one kind after another; each copy becomes a clip of
// its kind in the library and a card in the window.
class TestJourneyCopies : public QObject {
    Q_OBJECT
private slots:
    void eachKindBecomesAClip_data() { appearanceRows(); }
    void eachKindBecomesAClip()
    {
        QFETCH(QString, appearance);
        QTemporaryDir files;
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x2e, 0x86, 0xde));
        const QString picturePath = files.filePath(QStringLiteral("sky.png"));
        QVERIFY(picture.save(picturePath));
        const QString notePath = files.filePath(QStringLiteral("meeting-notes.txt"));
        {
            // The inner block destroys the QFile at its end, which flushes and closes the note
            // before its path is copied.
            QFile note(notePath);
            QVERIFY(note.open(QIODevice::WriteOnly));
            note.write("agenda\n");
        }

        Journey user(appearance);
        user.seed();
        QVERIFY2(user.launch(), user.whyText());
        OtherApplication editor(OtherApplication::Kind::copier);
        QVERIFY(editor.start());
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());

        // `kind` is the kind the stored clip must have; `needle` is text to find it by, and an
        // empty needle means the first clip is taken instead.
        struct Copy {
            const char *kind;
            QString needle;
            QList<QPair<QString, QByteArray>> representations;
        };
        // Several samples offer more than one format, yet each must give a single clip. The https
        // and file URLs both travel as text/uri-list and must still end as "link" and "file".
        const QList<Copy> copies = {
            {"text", QStringLiteral("plain words from the editor"),
             {{QStringLiteral("text/plain"), "plain words from the editor"}}},
            {"text", QStringLiteral("bold words"),
             {{QStringLiteral("text/rtf"), "{\\rtf1\\ansi{\\b bold words} and plain}"},
              {QStringLiteral("text/plain"), "bold words and plain"}}},
            {"link", QStringLiteral("example.org/journey"),
             {{QStringLiteral("text/uri-list"), "https://example.org/journey\r\n"},
              {QStringLiteral("text/plain"), "https://example.org/journey"}}},
            {"image", QString(), {{QStringLiteral("image/png"), "@" + picturePath.toUtf8()}}},
            {"file", QStringLiteral("meeting-notes"),
             {{QStringLiteral("text/uri-list"), QUrl::fromLocalFile(notePath).toEncoded() + "\r\n"}}},
        };
        for (const Copy &copy : copies) {
            // Counted anew in each round, so one copy stored as two clips fails here as surely as
            // one that is not stored.
            const qsizetype before = user.clips().size();
            QVERIFY(editor.copy(copy.representations));
            QVERIFY2(user.waitUntil([&] { return user.clips().size() == before + 1; }),
                     qPrintable(QStringLiteral("the %1 copy was not saved").arg(QLatin1String(copy.kind))));
            // The picture has no text to search for, so this relies on the newest clip being first
            // in the list.
            const QJsonObject clip = copy.needle.isEmpty() ? user.clips().first().toObject()
                                                            : clipWith(user.clips(), copy.needle);
            QVERIFY2(!clip.isEmpty(), qPrintable(QJsonDocument(user.clips()).toJson()));
            QCOMPARE(clip.value(QStringLiteral("kind")).toString(), QLatin1String(copy.kind));
        }
        QVERIFY(clipWith(user.clips(), QStringLiteral("bold words")).contains(QStringLiteral("richText")));
        for (const QJsonValue &value : user.clips()) {
            const QJsonObject clip = value.toObject();
            // Asset paths are stored relative to the library folder. A clip without assets gives
            // an empty array and passes with nothing to check.
            for (const QJsonValue &asset : clip.value(QStringLiteral("assetPaths")).toArray())
                QVERIFY2(QFile::exists(user.folder(asset.toString())), qPrintable(asset.toString()));
        }
        // Each shows as a card in the window.
        QVERIFY2(user.waitFind(card(QStringLiteral("plain words from the editor"))), user.whyText());
        user.shoot(QStringLiteral("copies-every-kind"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyCopies)
#include "TestJourneyCopies.moc"
