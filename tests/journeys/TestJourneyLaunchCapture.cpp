#include "TestRegistry.h"

#include "Journey.h"
#include "JourneySteps.h"
#include "OtherApplication.h"

#include "model/LibraryCoding.h"

#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

constexpr int kStoredClips = 50000;

// Grows the seeded library.json to many ordinary texts, as a long history leaves it.
bool growLibrary(const Journey &user)
{
    QFile file(user.folder(QStringLiteral("library.json")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    LibrarySnapshot library = coding::decodeLibrary(file.readAll());
    file.close();
    QList<ClipRef> clips = library.clips.refs();
    clips.reserve(kStoredClips);
    for (int i = 0; i < kStoredClips; ++i) {
        Clip clip = Clip::create(ClipKind::text, QString(),
                                 QStringLiteral("Note %1 from the long history: a sentence of ordinary words to keep.").arg(i),
                                 QStringLiteral("Gedit"), QStringLiteral("org.example.gedit"));
        clip.createdAt = clip.modifiedAt = clip.lastUsedAt = Date::fromUnix(1.6e9 - double(i) * 60);
        clips.append(makeClipRef(std::move(clip)));
    }
    library.clips = ClipList(std::move(clips));
    const QByteArray bytes = coding::encodeLibrary(library);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// A person with a long history logs in and copies in another application while Ondrel is still
// starting: the copies made while the library was being read are in the library (on disk) and
// on show once the window comes up.
class TestJourneyLaunchCapture : public QObject {
    Q_OBJECT
private slots:
    void copiesWhileStartingAreKept_data() { appearanceRows(); }
    void copiesWhileStartingAreKept()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed();
        QVERIFY(growLibrary(user));
        OtherApplication editor(OtherApplication::Kind::copier);
        QVERIFY(editor.start());
        QVERIFY2(user.bringToFront(editor.pid()), user.whyText());

        // From the moment the program starts until its window shows, a new text every 150 ms.
        int copies = 0;
        QTimer copying;
        copying.setInterval(150);
        connect(&copying, &QTimer::timeout, this, [&] {
            ++copies;
            editor.copy({{QStringLiteral("text/plain"), QStringLiteral("copied at launch %1").arg(copies).toUtf8()}});
        });
        QVERIFY2(user.launch(true, [&] { copying.start(); }), user.whyText());
        copying.stop();
        const int madeBeforeTheWindow = copies;
        QVERIFY(madeBeforeTheWindow > 0);

        // Every copy the program took is in the library once, the newest first, and the stored
        // history is all there.
        // library.json and the journal are two files: a read that falls between a rewrite and
        // the journal's truncation sees too little, so two reads in a row must agree.
        QJsonArray clips;
        QStringList kept;
        const auto read = [&] {
            QStringList found;
            const QJsonArray all = user.clips();
            for (const QJsonValue &value : all) {
                const QString text = value.toObject().value(QStringLiteral("text")).toString();
                if (text.startsWith(QStringLiteral("copied at launch")))
                    found.append(text);
            }
            const bool settled = !found.isEmpty() && found == kept && all.size() == clips.size();
            clips = all;
            kept = found;
            return settled;
        };
        QVERIFY2(user.waitUntil(read), "no copy made at launch was kept");
        QCOMPARE(clips.size(), kStoredClips + kept.size());
        for (qsizetype i = 1; i < kept.size(); ++i) {
            QVERIFY2(kept.at(i - 1).section(u' ', -1).toInt() > kept.at(i).section(u' ', -1).toInt(),
                     qPrintable(kept.join(u',')));
        }
        // Taken while the library was read, not only the last one waiting on the clipboard.
        QVERIFY2(kept.size() >= 2 || madeBeforeTheWindow < 3,
                 qPrintable(QStringLiteral("kept %1 of %2 copies").arg(kept.size()).arg(madeBeforeTheWindow)));
        const QString newest = kept.constFirst();
        QVERIFY2(user.waitFind(card(newest)), user.whyText());
        user.shoot(QStringLiteral("launch-capture"));
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyLaunchCapture)
#include "TestJourneyLaunchCapture.moc"
