#pragma once

// The groups pages: the friend picker, creating a group and group info,
// over fakes (GroupsTest). Its user lookup also serves the start-chat
// pages.

#include "tests/fakes/groups/groups_testbed.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class GroupsPart : public GalleryPart {
public:
    explicit GroupsPart(ServiceRegistry& registry) : testbed_(registry) {}
    void show(GalleryStage& stage) override {
        testbed_.attach(stage.theme());
        stage.name(QStringLiteral("GroupsTest"), &testbed_);
        stage.addPages(1000, QStringLiteral("groups/GroupsPages.qml"));
    }

private:
    groups::test::GroupsTestbed testbed_;
};

}  // namespace kavru::gallery
