#pragma once

// Every area's part of the gallery, one line each, in the order they
// register their fakes (the pages' order is their places).

#include "tests/gallery/account/account_part.h"
#include "tests/gallery/app/app_part.h"
#include "tests/gallery/calls/calls_part.h"
#include "tests/gallery/channel/channel_list_part.h"
#include "tests/gallery/channel/channel_part.h"
#include "tests/gallery/chat/chat_part.h"
#include "tests/gallery/composer/composer_part.h"
#include "tests/gallery/conversations/conversations_part.h"
#include "tests/gallery/design/design_part.h"
#include "tests/gallery/emoji/emoji_part.h"
#include "tests/gallery/forwarding/forwarding_part.h"
#include "tests/gallery/friends/friends_part.h"
#include "tests/gallery/gallery_part.h"
#include "tests/gallery/groups/groups_part.h"
#include "tests/gallery/media_views/media_views_part.h"
#include "tests/gallery/settings/settings_part.h"
#include "tests/gallery/secret_channel/secret_channel_part.h"
#include "tests/gallery/servers/servers_part.h"
#include "tests/gallery/shell/shell_part.h"
#include "tests/gallery/thread/thread_part.h"
#include "tests/gallery/voice/voice_part.h"
#include "tests/gallery/your_bots/your_bots_part.h"
#include "tests/gallery/whats_new/whats_new_part.h"

namespace kavru::gallery {

inline void addGalleryParts(GalleryParts& parts, ServiceRegistry& registry) {
    parts.add<DesignPart>(registry);
    parts.add<ShellPart>(registry);
    parts.add<AppPart>(registry);
    parts.add<EmojiPart>(registry);
    parts.add<ComposerPart>(registry);
    parts.add<AccountPart>(registry);
    parts.add<SettingsPart>(registry);
    parts.add<ForwardingPart>(registry);
    parts.add<ThreadPart>(registry);
    parts.add<MediaViewsPart>(registry);
    parts.add<GroupsPart>(registry);
    parts.add<ConversationsPart>(registry);
    parts.add<ChatPart>(registry);
    parts.add<FriendsPart>(registry);
    parts.add<ServersPart>(registry);
    parts.add<ChannelPart>(registry);
    parts.add<ChannelListPart>(registry);
    parts.add<SecretChannelPart>(registry);
    parts.add<YourBotsPart>(registry);
    parts.add<WhatsNewPart>(registry);
    parts.add<CallsPart>(registry);
    parts.add<VoicePart>(registry);
}

}  // namespace kavru::gallery
