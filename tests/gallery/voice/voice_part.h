#pragma once

// The voice room's pages over fakes (VoiceRoomTest), and the voice bar's,
// the device menu's and the return mark's (VoiceBarTest).

#include "tests/fakes/voice/voice_bar_testbed.h"
#include "tests/fakes/voice/voice_room_testbed.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class VoicePart : public GalleryPart {
public:
    explicit VoicePart(ServiceRegistry& registry) { bars_.registerIn(registry); }
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("VoiceRoomTest"), &testbed_);
        stage.addPages(1650, QStringLiteral("voice/VoiceGalleryPages.qml"));
        stage.name(QStringLiteral("VoiceBarTest"), &bars_);
        stage.addPages(1660, QStringLiteral("voice/VoiceBarGalleryPages.qml"));
    }

private:
    voice::test::VoiceRoomTestbed testbed_;
    voice::test::VoiceBarTestbed bars_;
};

}  // namespace kavru::gallery
