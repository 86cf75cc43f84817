#pragma once

// The voice room's pages over fakes (VoiceRoomTest), and the voice bar's,
// the device menu's and the return mark's (VoiceBarTest).

#include "app/qml_engine_setup.h"
#include "features/calls/share_box_screen.h"
#include "tests/fakes/voice/voice_bar_testbed.h"
#include "tests/fakes/voice/voice_room_testbed.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

// The share box the voice bar's Share opens, over the bar's testbed.
class VoiceShareBoxes final : public QObject {
    Q_OBJECT
public:
    explicit VoiceShareBoxes(voice::test::VoiceBarTestbed& bars) : bars_(bars) {}
    // Share pressed on a bar with two screens to pick from, the box let open.
    Q_INVOKABLE QObject* openFromBar() {
        auto* bar = qobject_cast<voice::VoiceBarScreen*>(bars_.makeBar(QStringLiteral("picking")));
        bar->press(QStringLiteral("voice-bar-share"));
        bars_.letShareBoxOpen();
        box_ = std::make_unique<calls::ShareBoxFacade>(*bars_.shareBoxOwner(), programTheme());
        QQmlEngine::setObjectOwnership(box_.get(), QQmlEngine::CppOwnership);
        return box_.get();
    }

private:
    voice::test::VoiceBarTestbed& bars_;
    std::unique_ptr<calls::ShareBoxFacade> box_;
};

class VoicePart : public GalleryPart {
public:
    explicit VoicePart(ServiceRegistry& registry) { bars_.registerIn(registry); }
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("VoiceRoomTest"), &testbed_);
        stage.addPages(1650, QStringLiteral("voice/VoiceGalleryPages.qml"));
        stage.name(QStringLiteral("VoiceBarTest"), &bars_);
        stage.name(QStringLiteral("VoiceShareBoxes"), &shareBoxes_);
        stage.addPages(1660, QStringLiteral("voice/VoiceBarGalleryPages.qml"));
    }

private:
    voice::test::VoiceRoomTestbed testbed_;
    voice::test::VoiceBarTestbed bars_;
    VoiceShareBoxes shareBoxes_{bars_};
};

}  // namespace kavru::gallery
