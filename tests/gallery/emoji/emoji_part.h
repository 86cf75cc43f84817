#pragma once

// The emoji picker (open, and with its tone row), the reactions and the
// reactors list, over fakes (EmojiTestbed).

#include "tests/fakes/emoji/emoji_testbed.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class EmojiPart : public GalleryPart {
public:
    explicit EmojiPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("EmojiTestbed"), &testbed_);
        stage.addPages(400, QStringLiteral("emoji/EmojiPages.qml"));
    }

private:
    emoji::test::EmojiTestbed testbed_;
};

}  // namespace kavru::gallery
