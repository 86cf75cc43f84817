#pragma once

// The chat's pages: the chat page over scenes (ChatGallery), its rows and
// the attach flow over a temporary database (ChatScreens, with the
// thread's fake media).

#include "base/time/manual_clock.h"
#include "tests/fakes/chat/chat_gallery.h"
#include "tests/fakes/chat/chat_screens.h"
#include "tests/fakes/thread/thread_testbed.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ChatPart : public GalleryPart {
public:
    explicit ChatPart(ServiceRegistry&) {}
    void show(GalleryStage& stage) override {
        scenes_ = std::make_unique<chat::test::ChatGallery>(stage.theme());
        stage.name(QStringLiteral("ChatGallery"), scenes_.get());
        screens_ = std::make_unique<chat::test::ChatScreens>(stage.theme(), clock_);
        screens_->useMedia(&stage.registry().get<thread::test::FakeAttachmentMedia>());
        stage.name(QStringLiteral("ChatScreens"), screens_.get());
        stage.addPages(1200, QStringLiteral("chat/ChatPages.qml"));
        stage.addPages(1210, QStringLiteral("chat/ChatGalleryPages.qml"));
        stage.addPages(1220, QStringLiteral("chat/ChatAttachPages.qml"));
    }

private:
    // The chat's rows over a temporary database, on a clock of their own.
    ManualClock clock_{1'773'489'600'000};
    std::unique_ptr<chat::test::ChatGallery> scenes_;
    std::unique_ptr<chat::test::ChatScreens> screens_;
};

}  // namespace kavru::gallery
