#pragma once

// The program's own pages: launch, the start-up error and the update page
// with its prompt (AppScreens fakes the host's updater).

#include "tests/fakes/app/app_screens.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class AppPart : public GalleryPart {
public:
    explicit AppPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("AppScreens"), &screens_);
        stage.addPages(300, QStringLiteral("app/AppPages.qml"));
    }

private:
    test::AppScreens screens_;
};

}  // namespace kavru::gallery
