#pragma once

// The conversation verbs of a screen drawn over fakes, made as the
// program's route factories make them, over what the test registered in
// the process registry (`tests/support/area_qml.h` fills in verbs that
// block nobody, refuse calls and open nothing).

#include "base/registry/service_registry.h"
#include "core/media/face_reads.h"
#include "features/account/block_actions.h"
#include "features/conversations/conversation_verbs.h"
#include "features/conversations/conversations_ports.h"

#include <memory>

namespace kavru::conversations::test {

inline std::unique_ptr<ConversationVerbs> registeredConversationVerbs(ThemeController& theme,
                                                                      QObject* parent = nullptr) {
    ServiceRegistry& r = serviceRegistry();
    return std::make_unique<ConversationVerbs>(theme, &r.get<media::FaceReads>(), r.get<account::Blocks>(),
                                               r.get<CallPlacing>(), r.get<FrameEncryption>(),
                                               r.get<ConversationNavigation>(), r.get<GroupCreation>(), parent);
}

}  // namespace kavru::conversations::test
