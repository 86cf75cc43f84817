#pragma once

// The voice room's pages over fakes (VoiceRoomTest).

#include "tests/fakes/voice/voice_room_testbed.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class VoicePart : public GalleryPart {
public:
    explicit VoicePart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("VoiceRoomTest"), &testbed_);
        stage.addPages(1650, QStringLiteral("voice/VoiceGalleryPages.qml"));
    }

private:
    voice::test::VoiceRoomTestbed testbed_;
};

}  // namespace kavru::gallery
