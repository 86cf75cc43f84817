#pragma once

// The forwarding pages: the forward picker, a forward in progress, the
// report and feedback sheets, over fakes (ForwardingScene).

#include "tests/fakes/forwarding/forwarding_scene.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ForwardingPart : public GalleryPart {
public:
    explicit ForwardingPart(ServiceRegistry& registry) { scene_.registerIn(registry); }
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("ForwardingScene"), &scene_);
        stage.addPages(700, QStringLiteral("forwarding/ForwardingPages.qml"));
    }

private:
    forwarding::test::ForwardingScene scene_;
};

}  // namespace kavru::gallery
