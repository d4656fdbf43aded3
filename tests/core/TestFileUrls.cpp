/*
 * Checks which URLs count as local files and how a text list of URLs becomes file paths. The first
 * table tests the rule on single QUrl values; the second feeds raw bytes to the list parser, which
 * gives either all the files or no value. A single entry that is not a local file makes the whole
 * list fail.
 */
#include "TestRegistry.h"

#include "io/FileUrls.h"

#include <QtTest>

using namespace ondrel;

class TestFileUrls : public QObject {
    Q_OBJECT
private slots:
    // The one rule every reader of file URLs applies (clipboard lists, drops, imports).
    void isLocalFileUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("local");

        QTest::newRow("empty host") << QUrl("file:///a") << true;
        QTest::newRow("localhost") << QUrl("file://localhost/a") << true;
        QTest::newRow("LOCALHOST") << QUrl("file://LOCALHOST/a") << true;
        QTest::newRow("FILE scheme") << QUrl("FILE:///a") << true;
        QTest::newRow("single slash") << QUrl("file:/a") << true;
        QTest::newRow("other host") << QUrl("file://host/a") << false;
        // The host must equal localhost as a whole; a comparison of the beginning would accept
        // this one.
        QTest::newRow("localhost as a prefix") << QUrl("file://localhost.example/a") << false;
        QTest::newRow("web") << QUrl("http://x/a") << false;
        QTest::newRow("relative path") << QUrl("a/b") << false;
        // The scheme is right but the path has no leading slash, so it names no fixed place.
        QTest::newRow("relative file URL") << QUrl("file:a/b") << false;
        QTest::newRow("bare absolute path") << QUrl("/a") << false;
        QTest::newRow("empty") << QUrl() << false;
    }

    void isLocalFileUrl()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, local);
        // Qualified because the test slot of the same name hides the free function inside this
        // class.
        QCOMPARE(ondrel::isLocalFileUrl(url), local);
    }

    void localFileUrls_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("paths"); // empty: no files

        QTest::newRow("one") << QByteArray("file:///tmp/a.txt") << QStringList{"/tmp/a.txt"};
        // CRLF ends, the comment and the blank line are dropped and %20 becomes a space, so five
        // lines give two paths.
        QTest::newRow("crlf, comment, blank, encoded")
            << QByteArray("# copied\r\nfile:///tmp/a.txt\r\n\r\nfile:///tmp/b%20c.txt\r\n")
            << QStringList{"/tmp/a.txt", "/tmp/b c.txt"};
        QTest::newRow("localhost") << QByteArray("file://localhost/home/u/x.png") << QStringList{"/home/u/x.png"};
        QTest::newRow("LOCALHOST and FILE") << QByteArray("FILE://LOCALHOST/x") << QStringList{"/x"};
        QTest::newRow("other host") << QByteArray("file://server/share/x") << QStringList{};
        // The first line alone would be accepted; the web link after it leaves no result at all,
        // not a shortened list.
        QTest::newRow("mixed with a web link")
            << QByteArray("file:///tmp/a\nhttps://example.com/") << QStringList{};
        QTest::newRow("web link") << QByteArray("https://example.com/") << QStringList{};
        QTest::newRow("relative file url") << QByteArray("file:tmp/a") << QStringList{};
        QTest::newRow("plain path") << QByteArray("/tmp/a") << QStringList{};
        QTest::newRow("unencoded space") << QByteArray("file:///tmp/a b") << QStringList{};
        // The length is passed because a plain C string would end at the NUL: 13 bytes before it,
        // the NUL itself and the b make 15.
        QTest::newRow("nul") << QByteArray("file:///tmp/a\0b", 15) << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("only comments") << QByteArray("# nothing\n") << QStringList{};
    }

    void localFileUrls()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, paths);
        const auto urls = ondrel::localFileUrls(list);
        // A refused list must have no value; an empty list in its place would fail here.
        QCOMPARE(urls.has_value(), !paths.isEmpty());
        if (!urls)
            return;
        QStringList got;
        // toLocalFile puts a host that is not empty in front, as in //localhost/x, so the
        // localhost rows pass only if the parser returns URLs without the host.
        for (const QUrl &url : *urls)
            got.append(url.toLocalFile());
        QCOMPARE(got, paths);
    }
};

ONDREL_TEST(TestFileUrls)
#include "TestFileUrls.moc"
