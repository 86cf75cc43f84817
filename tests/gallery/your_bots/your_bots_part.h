#pragma once

// The bots page over fakes (YourBotsScreens): a list, a revoked maker at the
// limit, no bots allowed, and a failed first load.

#include "tests/fakes/your_bots/your_bots_screens.h"
#include "tests/gallery/gallery_part.h"

#include <memory>

namespace kavru::gallery {

class YourBotsPart : public GalleryPart {
public:
    explicit YourBotsPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        screens_ = std::make_unique<your_bots::test::YourBotsScreens>(stage.theme());
        stage.name(QStringLiteral("YourBotsScreens"), screens_.get());
        stage.addPages(1560, QStringLiteral("your_bots/YourBotsPages.qml"));
        stage.addPages(1561, QStringLiteral("your_bots/BotPages.qml"));
    }

private:
    std::unique_ptr<your_bots::test::YourBotsScreens> screens_;
};

}  // namespace kavru::gallery
