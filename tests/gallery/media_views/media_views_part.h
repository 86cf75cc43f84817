#pragma once

// The media views' pages: the preview, the photo viewer and the video
// viewer, over fakes (MediaViewsFixture).

#include "tests/fakes/media_views/media_views_fixture.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class MediaViewsPart : public GalleryPart {
public:
    explicit MediaViewsPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("MediaViewsFixture"), &fixture_);
        stage.addPages(900, QStringLiteral("media_views/MediaViewsGalleryPages.qml"));
    }

private:
    media_views::test::MediaViewsFixture fixture_;
};

}  // namespace kavru::gallery
