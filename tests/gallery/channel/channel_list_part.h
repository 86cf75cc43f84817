#pragma once

// The channel list's pages: the sections with their marks and a voice
// channel's people, collapsed sections, an empty server under a failed
// refresh, the name and delete dialogs and the notification level popover,
// over the list's fakes (ChannelListScreens).

#include "tests/fakes/channel/channel_list_screens.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ChannelListPart : public GalleryPart {
public:
    explicit ChannelListPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        screens_ = std::make_unique<channel::test::ChannelListScreens>(stage.theme());
        stage.name(QStringLiteral("ChannelListScreens"), screens_.get());
        stage.addPages(1460, QStringLiteral("channel/ChannelListPages.qml"));
    }

private:
    std::unique_ptr<channel::test::ChannelListScreens> screens_;
};

}  // namespace kavru::gallery
