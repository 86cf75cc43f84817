#pragma once

// The friends page over fakes (FriendsTest): loading, requests, all and
// online friends, the add sheet and the empty page.

#include "tests/fakes/friends/friends_testbed.h"
#include "tests/gallery/gallery_part.h"

#include <memory>

namespace kavru::gallery {

class FriendsPart : public GalleryPart {
public:
    explicit FriendsPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        testbed_ = std::make_unique<friends::test::FriendsTestbed>(stage.theme());
        stage.name(QStringLiteral("FriendsTest"), testbed_.get());
        stage.addPages(1150, QStringLiteral("friends/FriendsPages.qml"));
    }

private:
    std::unique_ptr<friends::test::FriendsTestbed> testbed_;
};

}  // namespace kavru::gallery
