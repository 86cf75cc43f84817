#pragma once

// The conversation screens' pages: the list, the workspace, the header's
// variants and the start-chat form, over fakes (ConversationScreens), with
// the account's blocked users.

#include "tests/fakes/account/account_screens.h"
#include "tests/fakes/conversations/conversation_screens.h"
#include "tests/gallery/gallery_part.h"

namespace kavru::gallery {

class ConversationsPart : public GalleryPart {
public:
    explicit ConversationsPart(ServiceRegistry& registry) {
        registry.registerLazySingleton<conversations::ConversationNavigation>(
            [this] { return std::shared_ptr<conversations::ConversationNavigation>(&navigation_, [](auto*) {}); });
    }
    void show(GalleryStage& stage) override {
        screens_ = std::make_unique<conversations::test::ConversationScreens>(
            stage.theme(), navigation_, &stage.registry().get<account::test::FakeBlocks>());
        stage.name(QStringLiteral("ConversationScreens"), screens_.get());
        stage.addPages(1100, QStringLiteral("conversations/ConversationsPages.qml"));
    }

private:
    conversations::test::FakeNavigation navigation_;
    std::unique_ptr<conversations::test::ConversationScreens> screens_;
};

}  // namespace kavru::gallery
