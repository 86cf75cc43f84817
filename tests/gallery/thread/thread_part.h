#pragma once

// The thread's rows and attachment tiles, and a channel thread's mention
// chips, over fakes (ThreadTestbed fakes the media; its fake media also
// serves the chat's pages).

#include "tests/fakes/thread/thread_testbed.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ThreadPart : public GalleryPart {
public:
    explicit ThreadPart(ServiceRegistry& registry) {
        testbed_.registerIn(registry);
        lendTo(registry, testbed_.fakeMedia);
    }
    void show(GalleryStage& stage) override {
        stage.name(QStringLiteral("ThreadTestbed"), &testbed_);
        stage.addPages(800, QStringLiteral("thread/ThreadPages.qml"));
        stage.addPages(1300, QStringLiteral("thread/ThreadMentionPages.qml"));
    }

private:
    thread::test::ThreadTestbed testbed_;
};

}  // namespace kavru::gallery
