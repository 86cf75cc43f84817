#pragma once

// The account screens in their notable states, the profiles, and the
// further account pages, over fakes (AccountScreens, ProfileScreens). The
// blocked users (FakeBlocks) also serve the conversation pages.

#include "base/time/manual_clock.h"
#include "tests/fakes/account/account_screens.h"
#include "tests/fakes/account/profile_screens.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class AccountPart : public GalleryPart {
public:
    explicit AccountPart(ServiceRegistry& registry) {
        blocks_.add(QStringLiteral("u1"), QStringLiteral("ayse_y"), 100);
        blocks_.add(QStringLiteral("u2"), QString(), 200);
        registry.registerLazySingleton<account::Blocks>(
            [this] { return std::shared_ptr<account::Blocks>(&blocks_, [](account::Blocks*) {}); });
        lendTo(registry, blocks_);
    }
    void show(GalleryStage& stage) override {
        screens_ = std::make_unique<account::test::AccountScreens>(stage.theme(), clock_, &blocks_);
        stage.name(QStringLiteral("AccountScreens"), screens_.get());
        profiles_ = std::make_unique<account::test::ProfileScreens>(stage.theme());
        stage.name(QStringLiteral("ProfileScreens"), profiles_.get());
        stage.addPages(600, QStringLiteral("account/AccountPages.qml"));
        stage.addPages(610, QStringLiteral("account/ProfilePages.qml"));
        stage.addPages(620, QStringLiteral("account/AccountGalleryPages.qml"));
    }

private:
    // The account screens' countdowns stand still on a manual clock.
    ManualClock clock_{0};
    account::test::FakeBlocks blocks_;
    std::unique_ptr<account::test::AccountScreens> screens_;
    std::unique_ptr<account::test::ProfileScreens> profiles_;
};

}  // namespace kavru::gallery
