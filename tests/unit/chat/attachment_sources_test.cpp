// What the chat reads of a committed attachment's sources, over the real
// media store.

#include "features/chat/chat_bindings.h"
#include "tests/unit/media/attachment_ports_rig.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using media::test::AttachmentPortsTest;

// A committed attachment is gone only when neither this device nor the
// service still holds it.
TEST_F(AttachmentPortsTest, TheSourceOfACommittedAttachment) {
    chat::StoreAttachmentSources sources(*store, clock);
    const int64_t nowS = clock.nowMs() / 1000;
    struct Case {
        const char* name;
        QString storageKey;
        int64_t expiresAt;
        bool storedHere;
        bool gone;
    };
    const Case cases[] = {
        {"not committed", "", nowS - 10, false, false},
        {"window open", "dm/" + media::test::uuidFor(1), nowS + 10, false, false},
        {"window passed", "dm/" + media::test::uuidFor(2), nowS - 10, false, true},
        {"window passed, copy here", "dm/" + media::test::uuidFor(3), nowS - 10, true, false},
        {"no window", "dm/" + media::test::uuidFor(4), 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat::v1::Attachment a;
        a.set_storagekey(c.storageKey.toStdString());
        a.set_expiresat(c.expiresAt);
        const std::string described = a.SerializeAsString();
        storage::Message m;
        m.id = QString(c.name).replace(' ', '-');
        m.conversationId = "d1";
        m.attachment = storage::Blob(described.begin(), described.end());
        if (c.storedHere)
            runTask(store->save(Bytes{1, 2, 3}, std::nullopt, "a.png", MediaOwner{"dm", "d1", m.id}, c.storageKey));
        EXPECT_EQ(sources.gone(m), c.gone);
    }
}

}  // namespace
}  // namespace kavru
