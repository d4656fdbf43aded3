#include "TestRegistry.h"

#include "linkpreview/LinkPreviewCache.h"
#include "linkpreview/LinkPreviewPolicy.h"

#include <QtTest>

using namespace ondrel;

namespace {

enum class Verdict { passes, unsupported, privateAddress };

Verdict verdictOf(const QString &text)
{
    const LinkPreviewPolicy::Verdict verdict = LinkPreviewPolicy::url(text);
    if (verdict.accepted())
        return Verdict::passes;
    return verdict.rejection == LinkPreviewPolicy::Rejection::unsupported ? Verdict::unsupported : Verdict::privateAddress;
}

LinkPreviewIdentity key(int n)
{
    return {QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0'))), QStringLiteral("https://a.example/")};
}

// A text of exactly `bytes` UTF-8 bytes: a public address padded in its path.
QString linkOfBytes(qsizetype bytes)
{
    const QString head = QStringLiteral("https://example.com/");
    return head + QString(bytes - head.size(), u'a');
}

} // namespace

Q_DECLARE_METATYPE(Verdict)

class TestLinkPreviewPolicy : public QObject {
    Q_OBJECT
private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Verdict>("expected");
        const auto row = [](const char *name, const QString &text, Verdict v) { QTest::newRow(name) << text << v; };
        const Verdict ok = Verdict::passes, bad = Verdict::unsupported, local = Verdict::privateAddress;
        row("plain https", QStringLiteral("https://example.com/page"), ok);
        row("capitals", QStringLiteral("HTTPS://EXAMPLE.COM/Page"), ok);
        row("trailing root dot", QStringLiteral("http://example.com./"), ok);
        row("spaces around", QStringLiteral("  https://example.com  "), ok);
        row("tab inside", QStringLiteral("https://exam\tple.com/"), bad);
        row("trailing line feed", QStringLiteral("https://example.com/\n"), bad);
        row("format character", QStringLiteral("https://example.com/\u200B"), bad);
        row("8192 bytes", linkOfBytes(8192), ok);
        row("8193 bytes", linkOfBytes(8193), bad);
        row("no scheme", QStringLiteral("example.com/page"), bad);
        row("ftp", QStringLiteral("ftp://example.com/"), bad);
        row("javascript", QStringLiteral("javascript:alert(1)"), bad);
        row("user name", QStringLiteral("https://user@example.com/"), bad);
        row("user and password", QStringLiteral("https://user:secret@example.com/"), bad);
        row("empty user", QStringLiteral("https://@example.com/"), bad);
        row("no host", QStringLiteral("https:///path"), bad);
        row("not a URL", QStringLiteral("http://exa mple.com/"), bad);
        for (const char *name : {"localhost", "local", "localdomain", "internal", "intranet", "home", "home.arpa", "lan",
                                 "test", "invalid", "onion"}) {
            row(name, QStringLiteral("http://%1/").arg(QLatin1String(name)), local);
            row(QByteArray(QByteArray(name) + " in capitals with dot").constData(),
                QStringLiteral("http://%1./").arg(QLatin1String(name).toString().toUpper()), local);
        }
        row("device under local", QStringLiteral("http://printer.local/"), local);
        row("router under home.arpa", QStringLiteral("http://router.home.arpa/"), local);
        row("localhost as first label", QStringLiteral("http://localhost.example.com/"), ok);
        row("loopback dotted", QStringLiteral("http://127.0.0.1/"), local);
        row("loopback short", QStringLiteral("http://127.1/"), local);
        row("loopback decimal", QStringLiteral("http://2130706433/"), local);
        row("loopback hex", QStringLiteral("http://0x7f000001/"), local);
        row("loopback octal part", QStringLiteral("http://0177.0.0.1/"), local);
        row("10/8", QStringLiteral("http://10.1.2.3/"), local);
        row("192.168/16", QStringLiteral("http://192.168.1.1/"), local);
        row("metadata service", QStringLiteral("http://169.254.169.254/latest"), local);
        row("shared space", QStringLiteral("http://100.64.0.1/"), local);
        row("TEST-NET-1", QStringLiteral("http://192.0.2.10/"), local);
        row("benchmarking", QStringLiteral("http://198.18.0.1/"), local);
        row("broadcast", QStringLiteral("http://255.255.255.255/"), local);
        row("multicast", QStringLiteral("http://224.0.0.1/"), local);
        row("172.16/12", QStringLiteral("http://172.31.255.255/"), local);
        row("after shared space", QStringLiteral("http://100.128.0.1/"), ok);
        row("after 172.16/12", QStringLiteral("http://172.32.0.1/"), ok);
        row("next to 192.0.0/24", QStringLiteral("http://192.0.1.1/"), ok);
        row("next to 6to4 relay", QStringLiteral("http://192.88.98.1/"), ok);
        row("after benchmarking", QStringLiteral("http://198.20.0.1/"), ok);
        row("after TEST-NET-3", QStringLiteral("http://203.0.114.1/"), ok);
        row("public decimal", QStringLiteral("http://134744072/"), ok);
        row("v6 loopback", QStringLiteral("http://[::1]/"), local);
        row("v6 link-local", QStringLiteral("http://[fe80::1]/"), local);
        row("v6 unique local", QStringLiteral("http://[fd00::1]/"), local);
        row("v4-mapped private", QStringLiteral("http://[::ffff:192.168.1.1]/"), local);
        row("v6 documentation", QStringLiteral("http://[2001:db8::1]/"), local);
        row("6to4", QStringLiteral("http://[2002:c000:201::1]/"), local);
        row("Teredo", QStringLiteral("http://[2001:0:1::1]/"), local);
        row("v6 public", QStringLiteral("http://[2400::1]/"), ok);
        row("v4-mapped public", QStringLiteral("http://[::ffff:1.2.3.4]/"), ok);
        row("v6 public with port", QStringLiteral("https://[2400::1]:8443/"), ok);
        row("single label", QStringLiteral("http://intranetbox/"), local);
        row("two dots in a row", QStringLiteral("http://a..example.com/"), local);
        row("label starts with hyphen", QStringLiteral("http://-a.example.com/"), local);
        row("label ends with hyphen", QStringLiteral("http://a-.example.com/"), local);
        row("underscore", QStringLiteral("http://a_b.example.com/"), local);
        row("non-ASCII letter", QStringLiteral("http://bücher.example/"), local);
        row("punycode", QStringLiteral("http://xn--bcher-kva.example/"), ok);
        row("five numeric parts", QStringLiteral("http://1.2.3.4.5/"), local);
        row("part above 255", QStringLiteral("http://256.1.1.1/"), local);
        row("digit labels then letters", QStringLiteral("http://123.456.com/"), ok);
        row("label of 63", QStringLiteral("http://%1.com/").arg(QString(63, u'a')), ok);
        row("label of 64", QStringLiteral("http://%1.com/").arg(QString(64, u'a')), local);
        // 4 labels of 61, 1 of 5 and 4 dots: 253; one more letter: 254.
        const QString labels = QString(61, u'a') + u'.' + QString(61, u'b') + u'.' + QString(61, u'c') + u'.' + QString(61, u'd') + u'.';
        row("host of 253", QStringLiteral("http://%1/").arg(labels + QStringLiteral("abcde")), ok);
        row("host of 254", QStringLiteral("http://%1/").arg(labels + QStringLiteral("abcdef")), local);
        row("percent in host", QStringLiteral("http://exa%25mple.com/"), local);
        row("encoded dot to loopback", QStringLiteral("http://127%2E0.0.1/"), local);
        row("encoded space after a public address", QStringLiteral("http://8.8.8.8%20evil.com/"), local);
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(Verdict, expected);
        QCOMPARE(verdictOf(text), expected);
    }

    // The host kept for the lookup is the one written, not QUrl's rewrite of it.
    void hostAsWritten()
    {
        const LinkPreviewPolicy::Verdict verdict = LinkPreviewPolicy::url(QStringLiteral("HTTP://Example.COM.:8080/a"));
        QVERIFY(verdict.accepted());
        QCOMPARE(verdict.address->host, QStringLiteral("example.com"));
        QCOMPARE(verdict.address->port, 8080);
        const LinkPreviewPolicy::Verdict numeric = LinkPreviewPolicy::url(QStringLiteral("https://134744072/"));
        QCOMPARE(numeric.address->host, QStringLiteral("134744072"));
        QCOMPARE(numeric.address->port, 443);
        QCOMPARE(LinkPreviewPolicy::literalAddress(numeric.address->host), QHostAddress(QStringLiteral("8.8.8.8")));
    }

    // Addresses a lookup gives pass the same blocks.
    void lookedUpAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("public v4") << "93.184.216.34" << true;
        QTest::newRow("private v4") << "10.0.0.1" << false;
        QTest::newRow("metadata") << "169.254.169.254" << false;
        QTest::newRow("v6 loopback") << "::1" << false;
        QTest::newRow("v4-mapped loopback") << "::ffff:127.0.0.1" << false;
        QTest::newRow("v6 public") << "2606:2800:220:1::1" << true;
    }
    void lookedUpAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(LinkPreviewPolicy::publicAddress(QHostAddress(address)), allowed);
    }

    void cacheEvictsLeastRecent()
    {
        LinkPreviewCache<int> cache(32, 12'582'912, 1800);
        const Date t(1000);
        for (int i = 0; i < 32; ++i)
            cache.insert(i, key(i), 10, t);
        cache.insert(32, key(32), 10, t);
        QVERIFY(!cache.contains(key(0)));
        QCOMPARE(cache.count(), 32);
        // A read protects the key: the next oldest goes instead.
        QCOMPARE(cache.value(key(1), t), 1);
        cache.insert(33, key(33), 10, t);
        QVERIFY(cache.contains(key(1)));
        QVERIFY(!cache.contains(key(2)));
    }

    void cacheCosts_data()
    {
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<bool>("stored");
        QTest::newRow("over the limit") << qint64(12'582'913) << false;
        QTest::newRow("negative") << qint64(-1) << false;
        QTest::newRow("zero") << qint64(0) << true;
        QTest::newRow("the whole limit") << qint64(12'582'912) << true;
    }
    void cacheCosts()
    {
        QFETCH(qint64, cost);
        QFETCH(bool, stored);
        LinkPreviewCache<int> cache(32, 12'582'912, 1800);
        const Date t(50);
        cache.insert(1, key(1), 100, t);
        cache.insert(2, key(2), 100, t);
        cache.insert(7, key(1), cost, t);
        QCOMPARE(cache.value(key(1), t), stored ? std::optional<int>(7) : std::nullopt);
        // A cost of the whole limit leaves no room for anything else.
        QCOMPARE(cache.contains(key(2)), cost < 12'582'912 - 100 || !stored);
    }

    void cacheCostEvictsOldestUntilItFits()
    {
        LinkPreviewCache<int> cache(32, 1000, 1800);
        const Date t(0);
        cache.insert(1, key(1), 400, t);
        cache.insert(2, key(2), 400, t);
        // 800 held, 500 more: the oldest goes, which leaves room.
        cache.insert(3, key(3), 500, t);
        QVERIFY(!cache.contains(key(1)));
        QVERIFY(cache.contains(key(2)));
        QVERIFY(cache.contains(key(3)));
        // 900 held, 700 more: both go, strictly oldest first.
        cache.insert(4, key(4), 700, t);
        QVERIFY(!cache.contains(key(2)));
        QVERIFY(!cache.contains(key(3)));
        QCOMPARE(cache.count(), 1);
    }

    void cacheLifetime()
    {
        LinkPreviewCache<int> cache(32, 12'582'912, 1800);
        const Date t(10'000);
        cache.insert(1, key(1), 1, t);
        QCOMPARE(cache.value(key(1), t.addingSeconds(1000)), 1);
        QCOMPARE(cache.value(key(1), t.addingSeconds(1799.999)), 1);
        QCOMPARE(cache.value(key(1), t.addingSeconds(1800)), std::nullopt);
        QVERIFY(!cache.contains(key(1)));

        // Inserting again restarts the life and makes the key the most recent.
        cache.insert(1, key(1), 1, t);
        cache.insert(2, key(2), 1, t);
        cache.insert(10, key(1), 5, t.addingSeconds(1000));
        QCOMPARE(cache.value(key(1), t.addingSeconds(2700)), 10);
        QCOMPARE(cache.value(key(2), t.addingSeconds(2700)), std::nullopt);
        QCOMPARE(cache.value(key(1), t.addingSeconds(2800)), std::nullopt);
    }

    void cacheKeyIsClipAndText()
    {
        LinkPreviewCache<int> cache(32, 1000, 1800);
        const QUuid id = QUuid::createUuid();
        cache.insert(1, {id, QStringLiteral("https://a.example/")}, 1, Date(0));
        QCOMPARE(cache.value({id, QStringLiteral("https://a.example/ ")}, Date(0)), std::nullopt);
        QCOMPARE(cache.value({QUuid::createUuid(), QStringLiteral("https://a.example/")}, Date(0)), std::nullopt);
        QCOMPARE(cache.value({id, QStringLiteral("https://a.example/")}, Date(0)), 1);
        cache.remove({id, QStringLiteral("https://a.example/")});
        QCOMPARE(cache.count(), 0);
    }
};

ONDREL_TEST(TestLinkPreviewPolicy)
#include "TestLinkPreviewPolicy.moc"
