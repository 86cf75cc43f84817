#pragma once

// The conversation screens' texts in both languages, as views read them
// ("ConversationsTexts").

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::conversations {

inline constexpr std::array kConversationsTexts{
    NamedText{"chats", {"Chats", "Sohbetler"}},
    NamedText{"newChatOrGroup", {"New chat or group", "Yeni sohbet ya da grup"}},
    NamedText{"couldNotLoad", {"Couldn't load this.", "Bu yüklenemedi."}},
    NamedText{"notSignedIn", {"Not signed in", "Oturum açık değil"}},
    NamedText{"retry", {"Retry", "Tekrar dene"}},
    NamedText{"deviceAdded",
              {"A new device was added to your account. If this wasn't you, review your devices.",
               "Hesabına yeni bir cihaz eklendi. Bu sen değilsen cihazlarını gözden geçir."}},
    NamedText{"reviewDevices", {"Review devices", "Cihazları gözden geçir"}},
    NamedText{"noConversations", {"No conversations yet", "Henüz sohbet yok"}},
    NamedText{"startOne", {"Start one with someone's username.", "Birinin kullanıcı adıyla bir sohbet başlat."}},
    NamedText{"startAChat", {"Start a chat", "Sohbet başlat"}},
    NamedText{"groupInfo", {"Group info", "Grup bilgisi"}},
    NamedText{"viewProfile", {"View profile", "Profili görüntüle"}},
    NamedText{"call", {"Call", "Sesli ara"}},
    NamedText{"videoCall", {"Video call", "Görüntülü ara"}},
    NamedText{"newChat", {"New chat", "Yeni sohbet"}},
    NamedText{"newGroup", {"New group", "Yeni grup"}},
    NamedText{"pickConversation", {"Pick a conversation.", "Bir sohbet seç."}},
    NamedText{"startChatPrompt",
              {"Enter the username of the person you want to chat with.",
               "Sohbet etmek istediğin kişinin kullanıcı adını gir."}},
    NamedText{"username", {"Username", "Kullanıcı adı"}},
    NamedText{"startChat", {"Start chat", "Sohbet başlat"}},
    NamedText{"cancel", {"Cancel", "İptal"}},
    NamedText{"startingChat", {"Starting the chat…", "Sohbet başlatılıyor…"}},
};

}  // namespace kavru::conversations
