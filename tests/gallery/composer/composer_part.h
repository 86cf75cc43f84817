#pragma once

// The composer in its states under a thread with a selection, and a
// message's full menu. No fakes.

#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ComposerPart : public GalleryPart {
public:
    explicit ComposerPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override { stage.addPages(500, QStringLiteral("composer/ComposerPages.qml")); }
};

}  // namespace kavru::gallery
