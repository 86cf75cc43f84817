#pragma once

#include "base/time/clock.h"
#include "shared/design/face_services.h"

#include <QObject>

namespace kavru {

// What the design's views run on, handed in by the program's start: the
// clock of every design timer, and the face directory and avatar cache
// (null until the media area supplies them). Views made in QML take it as
// their required `services`.
class DesignServices : public QObject {
    Q_OBJECT

public:
    DesignServices(Clock& clock, FaceDirectory* faces, AvatarCache* avatars, QObject* parent = nullptr)
        : QObject(parent), clock_(clock), faces_(faces), avatars_(avatars) {}

    Clock& clock() const { return clock_; }
    FaceDirectory* faces() const { return faces_; }
    AvatarCache* avatars() const { return avatars_; }

private:
    Clock& clock_;
    FaceDirectory* faces_;
    AvatarCache* avatars_;
};

}  // namespace kavru
