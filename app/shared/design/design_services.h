#pragma once

#include "base/time/clock.h"
#include "core/media/face_reads.h"

#include <QObject>

namespace kavru {

// What the design's views run on, handed in by the program's start: the
// clock of every design timer, and the face directory and avatar cache
// (null until the media area supplies them). Views made in QML take it as
// their required `services`.
class DesignServices : public QObject {
    Q_OBJECT

public:
    DesignServices(Clock& clock, media::FaceReads* faces, media::AvatarReads* avatars, QObject* parent = nullptr)
        : QObject(parent), clock_(clock), faces_(faces), avatars_(avatars) {}

    Clock& clock() const { return clock_; }
    media::FaceReads* faces() const { return faces_; }
    media::AvatarReads* avatars() const { return avatars_; }

private:
    Clock& clock_;
    media::FaceReads* faces_;
    media::AvatarReads* avatars_;
};

}  // namespace kavru
