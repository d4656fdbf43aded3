#pragma once

#include "CaptureSound.h"

#include <QByteArray>
#include <QString>

class QSoundEffect;

namespace ondrel::platform {

// Plays a short "pop" through Qt Multimedia. The sound is made by the program (no sound file is
// shipped): on first play it is written as a WAV file into a private cache folder (0700, file
// 0600, replaced atomically) and loaded from there.
class QtCaptureSound final : public CaptureSound {
    Q_OBJECT
public:
    // folder: where the WAV file is kept; by default the user's cache folder + "/Ondrel/sounds".
    explicit QtCaptureSound(QString folder = {}, QObject *parent = nullptr);
    ~QtCaptureSound() override;

    void play() override;

    // The WAV file, written when missing or different; empty when it could not be written.
    QString soundFile();

    // 16-bit mono PCM WAV of the pop: a falling tone of about 90 ms with a quick fade.
    static QByteArray popWav();

private:
    QString m_folder;
    QSoundEffect *m_effect = nullptr;
};

} // namespace ondrel::platform
