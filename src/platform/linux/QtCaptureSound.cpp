/*
 * Synthesises a short sound, caches it as a WAV file and plays it through a sound effect object.
 * play() obtains the path from soundFile(), which compares the cached file with the bytes from
 * popWav() and rewrites it if they differ. The effect is created once, on the first play that has
 * a file, and reused afterwards.
 */
#include "QtCaptureSound.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace ondrel::platform {

namespace {

void appendLe16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLe32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

// Builds the samples first, because the header states their size. At 44100 Hz, 0.09 s gives 3969
// samples or 7938 bytes, and 44 bytes of header make a file of 7982.
QByteArray QtCaptureSound::popWav()
{
    constexpr int rate = 44100;
    constexpr double seconds = 0.09;
    constexpr int samples = int(rate * seconds);
    QByteArray pcm;
    pcm.reserve(samples * 2);
    double phase = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double frequency = 380.0 + 620.0 * std::exp(-t * 45.0); // quick downward sweep
        // The phase is summed step by step because the frequency changes with each sample, from
        // 1000 Hz towards 380 Hz; this keeps the wave continuous.
        phase += 2 * std::numbers::pi * frequency / rate;
        // Rises from 0 to 1 over the first 2 ms, so the sound does not start with a click.
        const double attack = std::min(1.0, t / 0.002);
        const double decay = std::exp(-t * 38.0);
        const double value = 0.55 * attack * decay * std::sin(phase);
        // The factor 0.55 bounds the result to about 18022, well within 16 bits.
        appendLe16(pcm, quint16(qint16(std::lround(value * 32767))));
    }
    QByteArray wav;
    wav.reserve(44 + pcm.size());
    wav.append("RIFF");
    // Counts what follows this field: 36 header bytes plus the samples, here 7974.
    appendLe32(wav, quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    appendLe32(wav, 16);       // chunk size
    appendLe16(wav, 1);        // PCM
    appendLe16(wav, 1);        // mono
    appendLe32(wav, rate);
    appendLe32(wav, rate * 2); // bytes per second
    appendLe16(wav, 2);        // block align
    appendLe16(wav, 16);       // bits per sample
    wav.append("data");
    appendLe32(wav, quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

QtCaptureSound::QtCaptureSound(QString folder, QObject *parent) : CaptureSound(parent), m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                   + QStringLiteral("/Ondrel/sounds");
}

QtCaptureSound::~QtCaptureSound() = default;

QString QtCaptureSound::soundFile()
{
    const QByteArray wav = popWav();
    const QString path = m_folder + QStringLiteral("/pop.wav");
    QFile existing(path);
    // Sizes are compared first, so a missing or differently sized file is not read.
    if (existing.size() == wav.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == wav)
        return path;
    existing.close();
    if (!QDir().mkpath(m_folder))
        return {};
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Set on the temporary file before commit() puts it in place, so the final name never appears
    // with wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(wav) != wav.size() || !file.commit())
        return {};
    return path;
}

void QtCaptureSound::play()
{
    if (!m_effect) {
        const QString path = soundFile();
        // m_effect stays null after a failure, so the next play tries to write the file again.
        if (path.isEmpty())
            return;
        m_effect = new QSoundEffect(this);
        m_effect->setSource(QUrl::fromLocalFile(path));
    }
    m_effect->play();
}

} // namespace ondrel::platform
