#pragma once

// The text channel's pages: the channel page with one row of each look,
// empty, loading and failed, over the channel's fakes (ChannelScreens).

#include "base/time/manual_clock.h"
#include "tests/fakes/channel/channel_screens.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ChannelPart : public GalleryPart {
public:
    explicit ChannelPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        screens_ = std::make_unique<channel::test::ChannelScreens>(stage.theme(), clock_);
        stage.name(QStringLiteral("ChannelScreens"), screens_.get());
        stage.addPages(1450, QStringLiteral("channel/ChannelPages.qml"));
    }

private:
    // The channel's rows, on a clock of their own.
    ManualClock clock_{1'767'225'600'000};
    std::unique_ptr<channel::test::ChannelScreens> screens_;
};

}  // namespace kavru::gallery
