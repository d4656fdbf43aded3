#include "AwaitTask.h"
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "clipboard/ClipFilePreparation.h"
#include "pasteboard/PasteboardReader.h"
#include "util/CancellationToken.h"
#include "util/Errors.h"
#include "util/PosixError.h"
#include "util/Text.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QImage>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ondrel::ClipKind)
Q_DECLARE_METATYPE(std::optional<QList<ondrel::ClipKind>>)

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QByteArray kPngBytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");
const QByteArray kJpegBytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");
const QByteArray kSvgMarkup = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\"/></svg>");

const ClipFilePreparation::ImageTest acceptAll = [](const QByteArray &) { return true; };

std::optional<PreparedClipFile> prepare(const QString &path, std::optional<QList<ClipKind>> allowed = std::nullopt,
                                        ClipFilePreparation::ImageTest test = acceptAll,
                                        CancellationToken token = CancellationToken())
{
    QCoro::Task<std::optional<PreparedClipFile>> task = ClipFilePreparation::read(
        QUrl::fromLocalFile(path), std::move(allowed), std::move(token), std::move(test));
    return finish(std::move(task));
}

// The FileError code a preparation fails with; -1 for another failure, -2 for none.
int failureCode(const QUrl &url, ClipFilePreparation::ImageTest test = acceptAll)
{
    try {
        QCoro::Task<std::optional<PreparedClipFile>> task =
            ClipFilePreparation::read(url, std::nullopt, CancellationToken(), std::move(test));
        finish(std::move(task));
    } catch (const FileError &e) {
        return int(e.code());
    } catch (...) {
        return -1;
    }
    return -2;
}

int failureCode(const QString &path, ClipFilePreparation::ImageTest test = acceptAll)
{
    return failureCode(QUrl::fromLocalFile(path), std::move(test));
}

void makeSparse(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::ftruncate(fd, size), 0);
    ::close(fd);
}

} // namespace

class TestClipFilePreparation : public QObject {
    Q_OBJECT
private slots:
    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<ClipKind>("kind");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("text");
        const QString markup = QString::fromUtf8(kSvgMarkup);
        QTest::newRow("svg, upper-case extension") << "Drawing.SVG" << kSvgMarkup << ClipKind::svg << "SVG" << markup;
        QTest::newRow("svg extension over PNG content, not UTF-8")
            << "drawing.svg" << kPngBytes << ClipKind::svg << "svg" << QString();
        QTest::newRow("svg extension over plain text") << "note.svg" << QByteArray("hello") << ClipKind::svg << "svg"
                                                        << QStringLiteral("hello");
        QTest::newRow("svg cut inside a character") << "cut.svg" << QByteArray("<svg/>\xc3") << ClipKind::svg << "svg"
                                                    << QString();
        QTest::newRow("png") << "photo.png" << kPngBytes << ClipKind::image << "png" << QString();
        QTest::newRow("jpeg") << "photo.jpeg" << kJpegBytes << ClipKind::image << "jpeg" << QString();
        QTest::newRow("mp4") << "movie.mp4" << QByteArray(64, 'm') << ClipKind::video << "mp4" << QString();
        QTest::newRow("QuickTime movie") << "clip.mov" << QByteArray(64, 'q') << ClipKind::video << "mov" << QString();
        QTest::newRow("audio") << "song.mp3" << QByteArray(64, 'a') << ClipKind::file << "mp3" << QString();
        QTest::newRow("pdf") << "paper.pdf" << QByteArray("%PDF-1.4\n") << ClipKind::file << "pdf" << QString();
        QTest::newRow("svg markup named .txt") << "drawing.txt" << kSvgMarkup << ClipKind::file << "txt" << QString();
        QTest::newRow("no extension, text") << "README" << QByteArray("read me\n") << ClipKind::file << "" << QString();
        QTest::newRow("no extension, PNG content") << "picture" << kPngBytes << ClipKind::image << "" << QString();
        QTest::newRow("two extensions") << "backup.tar.gz" << QByteArray(64, 'z') << ClipKind::file << "gz" << QString();
        QTest::newRow("leading dot only") << ".profile" << QByteArray("x=1\n") << ClipKind::file << "" << QString();
        QTest::newRow("empty file") << "empty.bin" << QByteArray() << ClipKind::file << "bin" << QString();
    }

    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(ClipKind, kind);
        QFETCH(QString, suffix);
        QFETCH(QString, text);
        TempLibrary tmp;
        tmp.write(name, content);
        const std::optional<PreparedClipFile> prepared = prepare(tmp.file(name));
        QVERIFY(prepared);
        QCOMPARE(prepared->kind, kind);
        QCOMPARE(prepared->data, content);
        QCOMPARE(prepared->name, name);
        QCOMPARE(prepared->suffix, suffix);
        QCOMPARE(prepared->text, text);
        QCOMPARE(prepared->fingerprint,
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    }

    // Markup longer than the clipboard text limit keeps the whole characters that fit; the
    // data keeps the whole file.
    void textLimit_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        constexpr qsizetype limit = PasteboardReader::kMaxTextBytes;
        const QByteArray head = "<svg>";
        const auto filler = [&](qsizetype bytes) { return head + QByteArray(bytes - head.size(), 'a'); };
        const auto text = [](const QByteArray &utf8) { return QString::fromUtf8(utf8); };

        QTest::newRow("exactly the limit") << filler(limit) << text(filler(limit));
        QTest::newRow("one byte over") << filler(limit + 1) << text(filler(limit));
        QTest::newRow("two-byte character across the limit")
            << filler(limit - 1) + "\xc3\xa9</svg>" << text(filler(limit - 1));
        QTest::newRow("two-byte character ending at the limit")
            << filler(limit - 2) + "\xc3\xa9</svg>" << text(filler(limit - 2) + "\xc3\xa9");
        QTest::newRow("four-byte character across the limit")
            << filler(limit - 2) + "\xf0\x9f\x98\x80</svg>" << text(filler(limit - 2));
        QTest::newRow("combining mark after the limit")
            << filler(limit - 1) + "e\xcc\x81</svg>" << text(filler(limit - 1));
        QTest::newRow("CR LF across the limit") << filler(limit - 1) + "\r\n</svg>" << text(filler(limit - 1));
        QTest::newRow("not UTF-8 past the limit") << filler(limit + 10) + "\xff</svg>" << QString();
    }

    void textLimit()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        TempLibrary tmp;
        tmp.write(QStringLiteral("large.svg"), content);
        const std::optional<PreparedClipFile> prepared = prepare(tmp.file(QStringLiteral("large.svg")));
        QVERIFY(prepared);
        QCOMPARE(prepared->kind, ClipKind::svg);
        QCOMPARE(prepared->data.size(), content.size());
        QVERIFY(prepared->data == content);
        QCOMPARE(prepared->text.size(), text.size());
        QVERIFY(prepared->text == text);
        QVERIFY(text::utf8Length(prepared->text) <= PasteboardReader::kMaxTextBytes);
    }

    // The sensitive-text verdict on the prepared text, whatever the guard.
    void sensitiveVerdict_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sensitive");
        const QByteArray key = "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n";
        QTest::newRow("plain drawing") << "d.svg" << kSvgMarkup << false;
        QTest::newRow("private key block") << "d.svg" << QByteArray("<svg><desc>" + key + "</desc></svg>") << true;
        QTest::newRow("token") << "d.svg"
                               << QByteArray("<svg><title>ghp_abcdefghijklmnopqrstuvwxyz0123456789</title></svg>")
                               << true;
        QTest::newRow("key past the text limit")
            << "d.svg" << QByteArray("<svg>" + QByteArray(PasteboardReader::kMaxTextBytes, ' ') + key + "</svg>")
            << false;
        QTest::newRow("key in a file that is not a drawing") << "key.txt" << key << false;
    }

    void sensitiveVerdict()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, sensitive);
        TempLibrary tmp;
        tmp.write(name, content);
        const std::optional<PreparedClipFile> prepared = prepare(tmp.file(name));
        QVERIFY(prepared);
        QCOMPARE(prepared->sensitive, sensitive);
    }

    void sameBytesSameFingerprint()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("a.bin"), QByteArray("same bytes"));
        tmp.write(QStringLiteral("other name.dat"), QByteArray("same bytes"));
        const auto a = prepare(tmp.file(QStringLiteral("a.bin")));
        const auto b = prepare(tmp.file(QStringLiteral("other name.dat")));
        QVERIFY(a && b);
        QCOMPARE(a->fingerprint, b->fingerprint);
        QCOMPARE(b->name, QStringLiteral("other name.dat"));
    }

    void imageTest()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("photo.png"), kPngBytes);
        QByteArray seen;
        const auto refuse = [&seen](const QByteArray &data) {
            seen = data;
            return false;
        };
        QCOMPARE(failureCode(tmp.file(QStringLiteral("photo.png")), refuse), int(FileError::Code::fileReadCorruptFile));
        QCOMPARE(seen, kPngBytes);
        // An empty test refuses every image.
        QCOMPARE(failureCode(tmp.file(QStringLiteral("photo.png")), {}), int(FileError::Code::fileReadCorruptFile));
        // Only images are tested.
        tmp.write(QStringLiteral("drawing.svg"), kSvgMarkup);
        QVERIFY(prepare(tmp.file(QStringLiteral("drawing.svg")), std::nullopt, refuse));
    }

    // The image acceptance test of captures is the default.
    void defaultImageTest_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("small") << QSize(4, 3) << true;
        QTest::newRow("widest accepted") << QSize(16'384, 1) << true;
        QTest::newRow("too wide") << QSize(16'385, 1) << false;
    }

    void defaultImageTest()
    {
        QFETCH(QSize, size);
        QFETCH(bool, accepted);
        TempLibrary tmp;
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(tmp.file(QStringLiteral("photo.png")), "PNG"));
        const QUrl url = QUrl::fromLocalFile(tmp.file(QStringLiteral("photo.png")));
        if (accepted) {
            const auto prepared = finish(ClipFilePreparation::read(url, std::nullopt, CancellationToken()));
            QVERIFY(prepared);
            QCOMPARE(prepared->kind, ClipKind::image);
        } else {
            try {
                finish(ClipFilePreparation::read(url, std::nullopt, CancellationToken()));
                QFAIL("an image outside the accepted sizes was prepared");
            } catch (const FileError &e) {
                QCOMPARE(e.code(), FileError::Code::fileReadCorruptFile);
            }
        }
    }

    void sizeLimit()
    {
        TempLibrary tmp;
        const QString exact = tmp.file(QStringLiteral("exact.bin"));
        makeSparse(exact, ClipFilePreparation::kMaxFileBytes);
        const auto prepared = prepare(exact);
        QVERIFY(prepared);
        QCOMPARE(prepared->data.size(), ClipFilePreparation::kMaxFileBytes);

        const QString over = tmp.file(QStringLiteral("over.bin"));
        makeSparse(over, ClipFilePreparation::kMaxFileBytes + 1);
        QCOMPARE(failureCode(over), int(FileError::Code::fileReadTooLarge));
        // Refused before its kind is even decided: skipping all kinds does not hide it.
        QVERIFY_THROWS_EXCEPTION(FileError, prepare(over, QList<ClipKind>{}));
    }

    void notRegularFiles()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("target.txt"), QByteArray("target"));
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(QFile::link(tmp.file(QStringLiteral("target.txt")), tmp.file(QStringLiteral("link.txt"))));
        QVERIFY(QFile::link(tmp.file(QStringLiteral("folder")), tmp.file(QStringLiteral("folder-link"))));
        QCOMPARE(::mkfifo(QFile::encodeName(tmp.file(QStringLiteral("pipe.txt"))).constData(), 0600), 0);

        const int unsupported = int(FileError::Code::fileReadUnsupportedScheme);
        QCOMPARE(failureCode(tmp.file(QStringLiteral("folder"))), unsupported);
        QCOMPARE(failureCode(tmp.file(QStringLiteral("link.txt"))), unsupported);
        QCOMPARE(failureCode(tmp.file(QStringLiteral("folder-link"))), unsupported);
        QCOMPARE(failureCode(tmp.file(QStringLiteral("pipe.txt"))), unsupported);
        QCOMPARE(failureCode(QStringLiteral("/dev/null")), unsupported);

        // A missing file is the system's own error.
        try {
            prepare(tmp.file(QStringLiteral("missing.txt")));
            QFAIL("a missing file was prepared");
        } catch (const PosixError &e) {
            QCOMPARE(e.errnum(), ENOENT);
        }
    }

    void urls_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("web") << QUrl(QStringLiteral("https://example.com/photo.png"));
        QTest::newRow("remote host") << QUrl(QStringLiteral("file://fileserver/etc/hostname"));
        QTest::newRow("relative file URL") << QUrl(QStringLiteral("file:etc/hostname"));
        QTest::newRow("no scheme") << QUrl(QStringLiteral("etc/hostname"));
        QTest::newRow("NUL in the path") << QUrl(QStringLiteral("file:///etc/hostname%00.png"));
        QTest::newRow("empty") << QUrl();
    }

    void urls()
    {
        QFETCH(QUrl, url);
        QCOMPARE(failureCode(url), int(FileError::Code::fileReadInvalidFileName));
    }

    void localhostUrl()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("a.txt"), QByteArray("local"));
        QUrl url = QUrl::fromLocalFile(tmp.file(QStringLiteral("a.txt")));
        url.setHost(QStringLiteral("localhost"));
        const auto prepared = finish(ClipFilePreparation::read(url, std::nullopt, CancellationToken()));
        QVERIFY(prepared);
        QCOMPARE(prepared->data, QByteArray("local"));
    }

    void allowedKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QList<ClipKind>>>("allowed");
        QTest::addColumn<bool>("prepared");
        using Kinds = std::optional<QList<ClipKind>>;
        QTest::newRow("absent, movie") << "movie.mp4" << Kinds() << true;
        QTest::newRow("empty list, movie") << "movie.mp4" << Kinds(QList<ClipKind>{}) << false;
        QTest::newRow("empty list, file") << "notes.bin" << Kinds(QList<ClipKind>{}) << false;
        QTest::newRow("no video, movie") << "movie.mp4" << Kinds({ClipKind::image, ClipKind::file}) << false;
        QTest::newRow("video only, movie") << "movie.mp4" << Kinds({ClipKind::video}) << true;
        QTest::newRow("svg allowed, drawing") << "d.svg" << Kinds({ClipKind::svg}) << true;
        QTest::newRow("image only, drawing") << "d.svg" << Kinds({ClipKind::image}) << false;
        QTest::newRow("text kinds, no-extension file") << "README" << Kinds({ClipKind::text, ClipKind::link}) << false;
    }

    void allowedKinds()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QList<ClipKind>>, allowed);
        QFETCH(bool, prepared);
        TempLibrary tmp;
        tmp.write(name, QByteArray("content"));
        QCOMPARE(prepare(tmp.file(name), allowed).has_value(), prepared);
    }

    void skippedImageIsNeverTested()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("photo.png"), kPngBytes);
        bool tested = false;
        const auto test = [&tested](const QByteArray &) {
            tested = true;
            return true;
        };
        QVERIFY(!prepare(tmp.file(QStringLiteral("photo.png")), QList<ClipKind>{ClipKind::file}, test));
        QVERIFY(!tested);
    }

    void cancellation()
    {
        TempLibrary tmp;
        tmp.write(QStringLiteral("photo.png"), kPngBytes);
        const QString path = tmp.file(QStringLiteral("photo.png"));

        CancellationToken before;
        before.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancelled, prepare(path, std::nullopt, acceptAll, before));

        // Cancelled while the work runs: the finished result is thrown away.
        CancellationToken during;
        const auto cancelInside = [during](const QByteArray &) {
            during.cancel();
            return true;
        };
        QVERIFY_THROWS_EXCEPTION(Cancelled, prepare(path, std::nullopt, cancelInside, during));
    }

    void pathExtensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "a.txt" << "txt";
        QTest::newRow("case kept") << "A.PnG" << "PnG";
        QTest::newRow("last of two") << "a.tar.gz" << "gz";
        QTest::newRow("none") << "Makefile" << "";
        QTest::newRow("trailing dot") << "name." << "";
        QTest::newRow("hidden file") << ".bashrc" << "";
        QTest::newRow("hidden file with extension") << ".config.json" << "json";
    }

    void pathExtensions()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(ClipFilePreparation::pathExtension(name), extension);
    }
};

ONDREL_TEST(TestClipFilePreparation)
#include "TestClipFilePreparation.moc"
