#pragma once

#include <QObject>

namespace ondrel::platform {

// The short sound played after a clip was saved.
class CaptureSound : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void play() = 0;
};

} // namespace ondrel::platform
