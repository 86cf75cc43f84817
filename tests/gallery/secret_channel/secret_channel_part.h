#pragma once

// The secret channel's pages: the page with one row of each look, an empty
// channel with the owner's line, and a channel older than this device, over
// the secret channel's fakes (SecretScreens).

#include "base/time/manual_clock.h"
#include "tests/fakes/secret_channel/secret_channel_screens.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class SecretChannelPart : public GalleryPart {
public:
    explicit SecretChannelPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        screens_ = std::make_unique<secret_channel::test::SecretScreens>(stage.theme(), clock_);
        stage.name(QStringLiteral("SecretScreens"), screens_.get());
        stage.addPages(1470, QStringLiteral("secret_channel/SecretChannelPages.qml"));
    }

private:
    ManualClock clock_{1'767'225'600'000};
    std::unique_ptr<secret_channel::test::SecretScreens> screens_;
};

}  // namespace kavru::gallery
