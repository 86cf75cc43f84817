#pragma once

// The design system's pages: identity, rows, strips and the surfaces (a
// popover with a toast, row actions, a confirmation). No fakes.

#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class DesignPart : public GalleryPart {
public:
    explicit DesignPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override { stage.addPages(100, QStringLiteral("design/DesignPages.qml")); }
};

}  // namespace kavru::gallery
