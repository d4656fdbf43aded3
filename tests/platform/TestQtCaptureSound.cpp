/*
 * Checks the generated capture sound and the file it is kept in. The bytes from popWav are first
 * examined on their own, field by field and sample by sample, and then serve as the reference for
 * what soundFile writes. The remaining tests cover permissions, repair of damaged content, and
 * playing with or without a usable folder.
 */
#include "TestRegistry.h"

#include "linux/QtCaptureSound.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel::platform;

namespace {

int modeOf(const QString &path)
{
    // Only the permission bits are kept. A failed stat gives -1, which matches no expected mode,
    // so a missing file fails the comparison.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TestQtCaptureSound : public QObject {
    Q_OBJECT
private slots:
    void wavIsAShortPcmSound()
    {
        const QByteArray wav = QtCaptureSound::popWav();
        QVERIFY(wav.startsWith("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        // The size field leaves out the 8 bytes up to and including itself.
        QCOMPARE(u32(4), quint32(wav.size() - 8));
        QCOMPARE(u16(20), quint16(1));  // PCM
        QCOMPARE(u16(22), quint16(1));  // mono
        QCOMPARE(u32(24), 44100u);
        QCOMPARE(u16(34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        const quint32 dataBytes = u32(40);
        QCOMPARE(dataBytes, quint32(wav.size() - 44));
        // Two bytes per sample at 44100 samples a second: the bounds allow more than 4410 and
        // fewer than 17640 data bytes.
        const double seconds = dataBytes / 2.0 / 44100.0;
        QVERIFY2(seconds > 0.05 && seconds < 0.2, qPrintable(QString::number(seconds)));
        int peak = 0;
        // Samples are widened to int before abs, so -32768 becomes 32768 and fails the clipping
        // check instead of overflowing.
        for (quint32 i = 0; i < dataBytes; i += 2)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wav.constData() + 44 + i))));
        QVERIFY(peak > 8000 && peak < 32767); // audible, not clipped
        const qint16 last = qFromLittleEndian<qint16>(wav.constData() + wav.size() - 2);
        QVERIFY(std::abs(int(last)) < 800); // fades out without a click
    }

    void fileIsPrivateAndRepaired()
    {
        QTemporaryDir cache;
        // Neither folder level exists yet, so soundFile has to create both.
        const QString folder = cache.path() + "/Ondrel/sounds";
        QtCaptureSound sound(folder);
        const QString path = sound.soundFile();
        QCOMPARE(path, folder + "/pop.wav");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QtCaptureSound::popWav());
        file.close();
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(folder), 0700);

        // A damaged file is written again.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("garbage");
        file.close();
        // The same object is asked again, so the content must be checked on each call, not just
        // the first.
        QCOMPARE(sound.soundFile(), path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QtCaptureSound::popWav());
        QCOMPARE(modeOf(path), 0600);
    }

    void playWithoutAudioDeviceDoesNotFail()
    {
        QTemporaryDir cache;
        QtCaptureSound sound(cache.path());
        sound.play();
        sound.play();
        // soundFile is not called directly here, so the file shows that play() writes it itself.
        QVERIFY(QFile::exists(cache.path() + "/pop.wav"));
    }

    void unwritableFolderGivesNoFile()
    {
        // Folders cannot be created under /proc, even by root, so writing fails whoever runs the
        // test.
        QtCaptureSound sound(QStringLiteral("/proc/ondrel-cannot-write-here"));
        QCOMPARE(sound.soundFile(), QString());
        sound.play(); // nothing to play, nothing happens
    }
};

ONDREL_TEST(TestQtCaptureSound)
#include "TestQtCaptureSound.moc"
