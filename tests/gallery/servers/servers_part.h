#pragma once

// The server pages: the server list (rows with a badge and a taken-down
// row, empty, a failure), joining and creating a server, over fakes
// (ServersTest).

#include "tests/fakes/servers/servers_testbed.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ServersPart : public GalleryPart {
public:
    explicit ServersPart(ServiceRegistry& registry) : testbed_(registry) {}
    void show(GalleryStage& stage) override {
        testbed_.attach(stage.theme());
        stage.name(QStringLiteral("ServersTest"), &testbed_);
        stage.addPages(1400, QStringLiteral("servers/ServersPages.qml"));
    }

private:
    servers::test::ServersTestbed testbed_;
};

}  // namespace kavru::gallery
