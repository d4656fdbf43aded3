#include "AwaitTask.h"
#include "TestRegistry.h"

#include "clipboard/DroppedTextPreparation.h"
#include "util/CancellationToken.h"
#include "util/Clock.h"
#include "util/Errors.h"

#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(ondrel::ClipKind)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

using namespace ondrel;
using namespace ondrel::test;

namespace {

PreparedDroppedText prepare(const QString &text, const std::optional<QByteArray> &rtf,
                            CancellationToken token = CancellationToken())
{
    return finish(DroppedTextPreparation::prepare(text, rtf, QStringLiteral("Drop"),
                                                     QStringLiteral("local.ondrel.app"), std::move(token)));
}

// The FileError code preparing fails with; -1 for another error, -2 for none.
int failureCode(const QString &text, const std::optional<QByteArray> &rtf)
{
    try {
        prepare(text, rtf);
    } catch (const FileError &e) {
        return int(e.code());
    } catch (...) {
        return -1;
    }
    return -2;
}

const QByteArray kHeader("{\\rtf1\\ansi ");

} // namespace

class TestDroppedTextPreparation : public QObject {
    Q_OBJECT
private slots:
    void prepared_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QByteArray>>("rtf");
        QTest::addColumn<ClipKind>("kind");
        QTest::addColumn<QString>("clipText");
        QTest::addColumn<QString>("formatted");
        QTest::addColumn<bool>("keepsRtf");
        const QByteArray hello("{\\rtf1\\ansi {\\b Hello}\\par world}");
        QTest::newRow("plain text") << "Hello there" << std::optional<QByteArray>() << ClipKind::text
                                    << "Hello there" << QString() << false;
        QTest::newRow("plain link") << "https://example.com/a" << std::optional<QByteArray>() << ClipKind::link
                                    << "https://example.com/a" << QString() << false;
        QTest::newRow("plain colour") << "#FF8800" << std::optional<QByteArray>() << ClipKind::color << "#FF8800"
                                      << QString() << false;
        QTest::newRow("rtf alone") << QString() << std::optional(hello) << ClipKind::text << "Hello\nworld"
                                   << "Hello\nworld" << true;
        QTest::newRow("rtf with the same text") << "Hello\nworld" << std::optional(hello) << ClipKind::text
                                                << "Hello\nworld" << "Hello\nworld" << true;
        // The document says something else than the clip: it is not kept as its formatting.
        QTest::newRow("rtf with other text") << "Something else" << std::optional(hello) << ClipKind::text
                                             << "Something else" << "Hello\nworld" << false;
        QTest::newRow("rtf of a link") << QString() << std::optional(QByteArray("{\\rtf1 https://example.com}"))
                                       << ClipKind::link << "https://example.com" << "https://example.com" << true;
        QTest::newRow("empty rtf text, given text") << "given" << std::optional(QByteArray("{\\rtf1\\ansi}"))
                                                    << ClipKind::text << "given" << QString() << false;
    }

    void prepared()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QByteArray>, rtf);
        QFETCH(ClipKind, kind);
        QFETCH(QString, clipText);
        QFETCH(QString, formatted);
        QFETCH(bool, keepsRtf);
        const Clock::Override clock(Date::fromUnix(1'700'000'000));
        const PreparedDroppedText p = prepare(text, rtf);
        QCOMPARE(p.clip.kind, kind);
        QCOMPARE(p.clip.text, clipText);
        QCOMPARE(p.formattedText, formatted);
        QCOMPARE(p.clip.richText, keepsRtf ? rtf : std::nullopt);
        QCOMPARE(p.clip.title, Clip::derivedTitle(clipText));
        QCOMPARE(p.clip.source, QStringLiteral("Drop"));
        QCOMPARE(p.clip.sourceBundleID, QStringLiteral("local.ondrel.app"));
        QCOMPARE(p.clip.createdAt, Date::fromUnix(1'700'000'000));
        QVERIFY(!p.clip.id.isNull());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QByteArray>>("rtf");
        QTest::addColumn<int>("code"); // -1: the RTF reader's error
        const int tooLarge = int(FileError::Code::fileReadTooLarge);
        const int corrupt = int(FileError::Code::fileReadCorruptFile);
        QTest::newRow("empty text") << QString() << std::optional<QByteArray>() << corrupt;
        QTest::newRow("rtf without text") << QString() << std::optional(QByteArray("{\\rtf1\\ansi {\\b }}")) << corrupt;
        QTest::newRow("text of 5,000,001 UTF-8 bytes")
            << QString(5'000'001, u'a') << std::optional<QByteArray>() << tooLarge;
        QTest::newRow("multi-byte text over the limit")
            << QString(1'666'667, QChar(0x20AC)) << std::optional<QByteArray>() << tooLarge;
        QTest::newRow("rtf of 5,000,001 bytes")
            << "text" << std::optional(kHeader + QByteArray(5'000'001 - kHeader.size() - 1, 'x') + '}') << tooLarge;
        QTest::newRow("rtf text of 5,000,001 UTF-8 bytes")
            << QString() << std::optional(kHeader + QByteArray(1'666'667, '\x80') + '}') << tooLarge;
        QTest::newRow("unreadable rtf") << "text" << std::optional(QByteArray("not rtf at all")) << -1;
        QTest::newRow("empty rtf bytes") << "text" << std::optional(QByteArray()) << -1;
    }

    void failures()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QByteArray>, rtf);
        QFETCH(int, code);
        QCOMPARE(failureCode(text, rtf), code);
    }

    void limitsPass()
    {
        const PreparedDroppedText plain = prepare(QString(5'000'000, u'a'), std::nullopt);
        QCOMPARE(plain.clip.text.size(), 5'000'000);

        const QByteArray rtf = kHeader + QByteArray(5'000'000 - kHeader.size() - 1, 'x') + '}';
        const PreparedDroppedText rich = prepare(QString(), rtf);
        QCOMPARE(rich.clip.richText, std::optional(rtf));
        QCOMPARE(rich.clip.text.size(), 5'000'000 - kHeader.size() - 1);
    }

    void cancellation()
    {
        CancellationToken token;
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, prepare(QStringLiteral("text"), std::nullopt, token));
        QVERIFY_THROWS_EXCEPTION(Cancelled, DroppedTextPreparation::prepareNow(QStringLiteral("text"), std::nullopt,
                                                                              QString(), QString(), token));
    }

    void sensitive()
    {
        const QString card = QStringLiteral("4111 1111 1111 1111");
        QVERIFY(DroppedTextPreparation::sensitive(prepare(card, std::nullopt)));
        QVERIFY(!DroppedTextPreparation::sensitive(prepare(QStringLiteral("shopping list"), std::nullopt)));
        // A secret only in the dropped document counts too.
        const QByteArray rtf = "{\\rtf1\\ansi card " + card.toLatin1() + "}";
        const PreparedDroppedText p = prepare(QStringLiteral("shopping list"), rtf);
        QCOMPARE(p.clip.text, QStringLiteral("shopping list"));
        QVERIFY(DroppedTextPreparation::sensitive(p));
    }
};

ONDREL_TEST(TestDroppedTextPreparation)
#include "TestDroppedTextPreparation.moc"
