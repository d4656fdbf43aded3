#include "TextPicture.h"
#include "TestRegistry.h"

#include "tools/ImageTextRecognizer.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <exception>
#include <thread>

using namespace ondrel;

namespace {


QString simplified(const QString &text) { return text.simplified().toLower(); }

// The threads of this process now.
qsizetype threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

struct Outcome {
    QString text;
    std::exception_ptr error;
};

// QCoro 0.8's waitFor never returns when the awaited task throws: catch inside the task.
QCoro::Task<Outcome> attempt(const QByteArray *data)
{
    Outcome outcome;
    try {
        auto task = ImageTextRecognizer::recognize(*data);
        outcome.text = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// White text on a gradient from blue at the top to cyan at the bottom, the second line small
// where the ground is lightest: one grey value a pixel flattens it into the ground.
QImage lightTextOnColour(const QStringList &lines)
{
    QImage image(900, 260, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, 0, image.height());
    ground.setColorAt(0, QColor(0x1D, 0x4E, 0xD8));
    ground.setColorAt(1, QColor(0x22, 0xD3, 0xEE));
    painter.fillRect(image.rect(), ground);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(40, 100, lines.value(0));
    font.setPixelSize(20);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(40, 190, lines.value(1));
    return image;
}

QString recognize(const QByteArray &data)
{
    auto task = attempt(&data);
    const Outcome outcome = QCoro::waitFor(std::move(task));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return outcome.text;
}

} // namespace

class TestImageTextRecognizer : public QObject {
    Q_OBJECT
private slots:
    void readsDrawnText_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<int>("scale");
        QTest::newRow("one line") << QStringList{QStringLiteral("The quick brown fox jumps over the lazy dog")} << false << 1;
        QTest::newRow("three lines in order")
            << QStringList{QStringLiteral("First line of text"), QStringLiteral("Second line below it"),
                           QStringLiteral("Third and last line")}
            << false << 1;
        QTest::newRow("transparent background")
            << QStringList{QStringLiteral("Black words on nothing")} << true << 1;
        // Above the recognition size: read on a smaller copy.
        QTest::newRow("large picture, read scaled down")
            << QStringList{QStringLiteral("Large print on a wide picture"), QStringLiteral("Second line below it")}
            << false << 5;
        QTest::newRow("large transparent picture")
            << QStringList{QStringLiteral("Black words on nothing")} << true << 6;
    }

    void readsDrawnText()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, transparent);
        QFETCH(int, scale);
        const QString text = recognize(ondrel::test::textPicture(lines, "PNG", transparent, scale));
        const QStringList got = text.split(u'\n');
        QCOMPARE(got.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(simplified(got[i]), simplified(lines[i]));
    }

    // Light text on a colour is read whole, from encoded data (an image clip) and from pixels in
    // memory (a screen capture), as the engine reads the picture file on its own.
    void readsLightTextOnColour_data()
    {
        QTest::addColumn<bool>("encoded");
        QTest::newRow("encoded picture") << true;
        QTest::newRow("picture in memory") << false;
    }
    void readsLightTextOnColour()
    {
        QFETCH(bool, encoded);
        const QStringList lines{QStringLiteral("Quarterly report"), QStringLiteral("Sales grew in every region")};
        const QImage picture = lightTextOnColour(lines);
        QString text;
        if (encoded) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            text = recognize(png);
        } else {
            text = ImageTextRecognizer::recognizeBlocking(picture);
        }
        QCOMPARE(simplified(text), simplified(lines.join(u' ')));
    }

    void recognitionSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("small stays") << QSize(1920, 1080) << QSize(1920, 1080);
        QTest::newRow("at the pixel limit stays") << QSize(2000, 2000) << QSize(2000, 2000);
        QTest::newRow("wide: long side limit") << QSize(5120, 2880) << QSize(2560, 1440);
        QTest::newRow("square: pixel limit") << QSize(4000, 4000) << QSize(2000, 2000);
        QTest::newRow("tall: long side limit") << QSize(1000, 8000) << QSize(320, 2560);
        QTest::newRow("largest accepted") << QSize(8000, 8000) << QSize(2000, 2000);
    }

    void recognitionSize()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        const QSize got = ImageTextRecognizer::recognitionSize(size);
        QCOMPARE(got, expected);
        QVERIFY(qint64(got.width()) * got.height() <= ImageTextRecognizer::kMaxPixels);
        QVERIFY(std::max(got.width(), got.height()) <= ImageTextRecognizer::kMaxSide);
    }

    void blankImageGivesEmptyText()
    {
        QCOMPARE(recognize(ondrel::test::textPicture(QStringList())), QString());
    }

    void garbageIsAnError_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("this is not an image at all");
        QTest::newRow("truncated PNG") << ondrel::test::textPicture({QStringLiteral("cut")}).left(60);
        QTest::newRow("SVG drawing") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    }

    void garbageIsAnError()
    {
        QFETCH(QByteArray, data);
        try {
            recognize(data);
            QFAIL("no error");
        } catch (const TextRecognitionError &e) {
            QCOMPARE(e.reason(), TextRecognitionError::Reason::unreadableImage);
            QVERIFY(!e.description().isEmpty());
        }
    }

    // A recognition runs on the thread that asks for it, alone: the engine's own parallel
    // threads would spin against each other, and against everything else, on a busy machine.
    void recognitionStartsNoThreads()
    {
        const QByteArray data = ondrel::test::textPicture({QStringLiteral("Read on one thread")});
        qsizetype before = 0, after = 0;
        QString text;
        std::thread worker([&] {
            before = threadCount();
            text = ImageTextRecognizer::recognizeBlocking(data);
            after = threadCount();
        });
        worker.join();
        QCOMPARE(simplified(text), QStringLiteral("read on one thread"));
        // Idle pool threads of earlier tests may have ended meanwhile; none may have begun.
        QVERIFY2(after <= before, qPrintable(QStringLiteral("%1 threads, then %2").arg(before).arg(after)));
    }

    // The engine loads its language data on first use in each thread: a thread whose data
    // folder has none reports it, and the next call tries again.
    void engineWithoutLanguageData()
    {
        QTemporaryDir empty;
        const QByteArray previous = qgetenv("TESSDATA_PREFIX");
        const bool hadPrevious = qEnvironmentVariableIsSet("TESSDATA_PREFIX");
        const QByteArray data = ondrel::test::textPicture({QStringLiteral("Hello")});
        std::optional<TextRecognitionError::Reason> reason;
        QString second;
        std::thread worker([&] {
            qputenv("TESSDATA_PREFIX", QFile::encodeName(empty.path()) + '/');
            try {
                ImageTextRecognizer::recognizeBlocking(data);
            } catch (const TextRecognitionError &e) {
                reason = e.reason();
            }
            if (hadPrevious)
                qputenv("TESSDATA_PREFIX", previous);
            else
                qunsetenv("TESSDATA_PREFIX");
            try {
                second = ImageTextRecognizer::recognizeBlocking(data);
            } catch (const Error &e) {
                second = e.description();
            }
        });
        worker.join();
        QCOMPARE(reason, TextRecognitionError::Reason::engineUnavailable);
        QCOMPARE(simplified(second), QStringLiteral("hello"));
    }
};

ONDREL_TEST(TestImageTextRecognizer)
#include "TestImageTextRecognizer.moc"
