#pragma once

// The shell's pages: the suspended screen (ShellScreens), and the router's
// pages with the signed-in shell, its command menu, the settings
// placeholder, not-found and the launch page (Navigation).

#include "tests/fakes/shell/shell_navigation.h"
#include "tests/fakes/shell/shell_screens.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ShellPart : public GalleryPart {
public:
    explicit ShellPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("ShellScreens"), &screens_);
        stage.name(QStringLiteral("Navigation"), &navigation_);
        stage.addPages(200, QStringLiteral("shell/ShellPages.qml"));
    }

private:
    shell::test::ShellScreens screens_;
    shell::test::ShellNavigation navigation_;
};

}  // namespace kavru::gallery
