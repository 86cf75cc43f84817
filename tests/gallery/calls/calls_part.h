#pragma once

// The call screens' pages: ringing in and out, connecting, in call on the
// plain screen, and the call strip, over fakes (CallScreensFixture).

#include "tests/fakes/calls/call_screens_fixture.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class CallsPart : public GalleryPart {
public:
    explicit CallsPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("CallScreensFixture"), &fixture_);
        stage.addPages(1710, QStringLiteral("calls/CallsGalleryPages.qml"));
    }

private:
    calls::test::CallScreensFixture fixture_;
};

}  // namespace kavru::gallery
