#pragma once

// The settings page (list and workspace, with the bots row, while signing
// out) and the pages of the small categories, over fakes
// (SettingsScreens).

#include "base/time/manual_clock.h"
#include "tests/fakes/settings/settings_screens.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class SettingsPart : public GalleryPart {
public:
    explicit SettingsPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        screens_ = std::make_unique<settings::test::SettingsScreens>(stage.theme(), clock_);
        screens_->signIn(QStringLiteral("u-ali"), QStringLiteral("ali_k"));
        stage.name(QStringLiteral("SettingsScreens"), screens_.get());
        stage.addPages(650, QStringLiteral("settings/SettingsGalleryPages.qml"));
    }

private:
    ManualClock clock_{1'700'000'000'000};
    std::unique_ptr<settings::test::SettingsScreens> screens_;
};

}  // namespace kavru::gallery
