/*
 * Checks small helpers: text measured in visible characters, line splitting, whole-text patterns,
 * UUID texts, account identities, dates, cancellation and file errors. Pure functions on text run
 * from tables, while the date and cancellation slots are sequences in which the order of the steps
 * matters. The class has no fields, so the slots pass nothing to one another.
 */
#include "TestRegistry.h"

#include "sync/CloudAccountPolicy.h"
#include "util/CancellationToken.h"
#include "util/Clock.h"
#include "util/Errors.h"
#include "util/Text.h"
#include "util/Uuid.h"

#include <QSignalSpy>
#include <QtTest>

#include <cerrno>

using namespace ondrel;

class TestCoreHelpers : public QObject {
    Q_OBJECT
private slots:
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cutTo");
        QTest::addColumn<QString>("cut");
        QTest::newRow("ascii") << QStringLiteral("hello") << 5 << 3 << QStringLiteral("hel");
        QTest::newRow("empty") << QString() << 0 << 3 << QString();
        // Counting goes by what a reader sees as one character, not by UTF-16 units: four units
        // make 3 here, and a cut must not part the CR LF pair.
        QTest::newRow("CR LF is one") << QStringLiteral("a\r\nb") << 3 << 2 << QStringLiteral("a\r\n");
        QTest::newRow("combining accent") << QStringLiteral("e\u0301e\u0301") << 2 << 1 << QStringLiteral("e\u0301");
        QTest::newRow("skin tone") << QStringLiteral("👋🏽👋🏽") << 2 << 1 << QStringLiteral("👋🏽");
        // Three emoji and two zero-width joiners are five code points and eight UTF-16 units, but
        // count as one.
        QTest::newRow("ZWJ family") << QStringLiteral("👨‍👩‍👧x") << 2 << 1 << QStringLiteral("👨‍👩‍👧");
        QTest::newRow("flag") << QStringLiteral("🇩🇪🇫🇷") << 2 << 1 << QStringLiteral("🇩🇪");
        QTest::newRow("cut longer than text") << QStringLiteral("äb") << 2 << 10 << QStringLiteral("äb");
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, cutTo);
        QFETCH(QString, cut);
        // The local variable text does not hide the namespace: a name before :: is looked up among
        // namespaces and types only.
        QCOMPARE(text::graphemeCount(text), qsizetype(count));
        QCOMPARE(text::leftGraphemes(text, cutTo), cut);
        // The comparison is strict, so a text of exactly the limit is not longer than it.
        QCOMPARE(text::longerThan(text, cutTo), count > cutTo);
        QCOMPARE(text::longerThan(text, count), false);
    }

    void splitLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dropEmpty");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("plain") << QStringLiteral("a\nb") << false << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("keeps empties") << QStringLiteral("\na\n") << false << QStringList{QString(), QStringLiteral("a"), QString()};
        QTest::newRow("drops empties") << QStringLiteral("\n\na\n\nb\n") << true << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // A line feed is what splits; a carriage return stays at the end of its line, where users
        // of the result must expect it.
        QTest::newRow("CR LF not split") << QStringLiteral("a\r\nb\nc") << false
                                         << QStringList{QStringLiteral("a\r\nb"), QStringLiteral("c")};
        QTest::newRow("lone CR not split") << QStringLiteral("a\rb") << false << QStringList{QStringLiteral("a\rb")};
    }

    void splitLines()
    {
        QFETCH(QString, text);
        QFETCH(bool, dropEmpty);
        QFETCH(QStringList, lines);
        QCOMPARE(text::splitLines(text, dropEmpty), lines);
    }

    void wholeTextRegex_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("six digits") << QStringLiteral("^\\d{6}$") << QStringLiteral("123456") << true;
        // In a QRegularExpression, $ also matches just before a final line feed, which a
        // whole-text match must not allow.
        QTest::newRow("trailing line feed fails") << QStringLiteral("^\\d{6}$") << QStringLiteral("123456\n") << false;
        QTest::newRow("leading text fails") << QStringLiteral("^\\d{6}$") << QStringLiteral("x123456") << false;
        // Ungrouped, the pattern means "a at the start or b at the end" and would match ab.
        // Grouped, the whole text has to be a or b.
        QTest::newRow("alternation is grouped") << QStringLiteral("^a|b$") << QStringLiteral("ab") << false;
        QTest::newRow("alternation whole b") << QStringLiteral("^a|b$") << QStringLiteral("b") << true;
        // By default \d takes ASCII digits in QRegularExpression, so this row needs Unicode
        // properties switched on.
        QTest::newRow("unicode digits") << QStringLiteral("^\\d+$") << QStringLiteral("١٢٣") << true;
        // The final dollar is escaped and belongs to the text, so it must not be taken for an
        // anchor.
        QTest::newRow("escaped dollar kept") << QStringLiteral("^a\\$") << QStringLiteral("a$") << true;
    }

    void wholeTextRegex()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QCOMPARE(text::matches(text::wholeTextRegex(pattern), text), matches);
    }

    void uuidText()
    {
        const QUuid id = newUuid();
        // The qualifier is needed: inside the class the bare name finds this slot, not the
        // function.
        const QString s = ondrel::uuidText(id);
        QCOMPARE(s.size(), 36);
        QCOMPARE(s, s.toUpper());
        QVERIFY(!s.contains(u'{'));
        QCOMPARE(parseUuid(QStringView(s)), std::optional<QUuid>(id));
        QCOMPARE(parseUuid(QStringView(s.toLower())), std::optional<QUuid>(id));
        // QUuid itself reads the braced form, so parseUuid has to be the stricter of the two.
        QVERIFY(!parseUuid(QStringView(QStringLiteral("{") + s + QStringLiteral("}"))));
        // 35 good characters and a g keep the length at 36, so the refusal rests on the digit.
        QVERIFY(!parseUuid(QStringView(s.left(35) + u'g')));
        QVERIFY(!parseUuid(std::string_view("0E3F1C2A11114A4B9C9D00000000000A0000")));
    }

    void cloudIdentity_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("valid");
        QTest::newRow("64 lower hex") << QStringLiteral("0123456789abcdef").repeated(4) << true;
        QTest::newRow("upper case") << QStringLiteral("0123456789ABCDEF").repeated(4) << false;
        QTest::newRow("63") << QString(63, u'a') << false;
        QTest::newRow("65") << QString(65, u'a') << false;
        QTest::newRow("non-hex letter") << QString(63, u'a') + u'g' << false;
        QTest::newRow("empty") << QString() << false;
    }

    void cloudIdentity()
    {
        QFETCH(QString, identity);
        QFETCH(bool, valid);
        QCOMPARE(CloudAccountPolicy::validIdentity(identity), valid);
    }

    void dates()
    {
        // Dates count seconds from 2001-01-01 UTC, 978,307,200 seconds after the Unix epoch, so
        // Unix time 0 is negative here.
        QCOMPARE(Date::fromUnix(0).seconds, -978307200.0);
        QCOMPARE(Date(0).toUnix(), 978307200.0);
        QCOMPARE(Date(0.25).toMSecsSinceEpoch(), qint64(978307200250));
        Clock::Override clock(Date(100));
        // An exact comparison works because the overridden clock stands still until advance()
        // moves it.
        QCOMPARE(Clock::now(), Date(100));
        clock.advance(2.5);
        QCOMPARE(Clock::now(), Date(102.5));
    }

    void cancellation()
    {
        CancellationToken token;
        // A copy shares its state with the token: the copy is cancelled below, and the token and
        // its signal report it, once for two calls.
        CancellationToken copy = token;
        QSignalSpy spy(token.signal(), &CancellationSignal::cancelled);
        token.throwIfCancelled();
        copy.cancel();
        copy.cancel();
        QVERIFY(token.isCancelled());
        QCOMPARE(spy.count(), 1);
        QVERIFY_THROWS_EXCEPTION(Cancelled, token.throwIfCancelled());
    }

    void fileErrors()
    {
        QCOMPARE(FileError::fromWriteErrno(ENOSPC).code(), FileError::Code::fileWriteOutOfSpace);
        QCOMPARE(FileError::fromWriteErrno(EACCES).code(), FileError::Code::fileWriteNoPermission);
        QCOMPARE(FileError::fromWriteErrno(EIO).code(), FileError::Code::fileWriteUnknown);
        const FileError e(FileError::Code::fileReadTooLarge);
        QVERIFY(!e.description().isEmpty());
        QCOMPARE(QString::fromUtf8(e.what()), e.description());
    }
};

ONDREL_TEST(TestCoreHelpers)
#include "TestCoreHelpers.moc"
