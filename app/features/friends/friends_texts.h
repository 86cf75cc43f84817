#pragma once

// The friends page's texts in both languages, as views read them
// ("FriendsTexts"), and the one the page words with a name.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::friends {

inline constexpr std::array kFriendsTexts{
    NamedText{"title", {"Friends", "Arkadaşlar"}},
    NamedText{"addFriendTooltip", {"Add friend", "Arkadaş ekle"}},
    NamedText{"requests", {"Requests", "İstekler"}},
    NamedText{"friendsHeader", {"Friends", "Arkadaşlar"}},
    NamedText{"all", {"All", "Tümü"}},
    NamedText{"online", {"Online", "Çevrimiçi"}},
    NamedText{"decline", {"Decline", "Reddet"}},
    NamedText{"accept", {"Accept", "Kabul et"}},
    NamedText{"pendingSent", {"Pending — sent by you", "Beklemede — sen gönderdin"}},
    NamedText{"cancel", {"Cancel", "İptal et"}},
    NamedText{"emptyTitle", {"No friends yet", "Henüz arkadaşın yok"}},
    NamedText{"emptyLine", {"Add someone by their exact username.", "Birini tam kullanıcı adıyla ekle."}},
    NamedText{"addAFriend", {"Add a friend", "Arkadaş ekle"}},
    NamedText{"username", {"Username", "Kullanıcı adı"}},
    NamedText{"sendRequest", {"Send request", "İstek gönder"}},
    NamedText{"unfriendTitle", {"Unfriend", "Arkadaşlıktan çıkar"}},
    NamedText{"remove", {"Remove", "Çıkar"}},
    NamedText{"message", {"Message", "Mesaj gönder"}},
    NamedText{"call", {"Call", "Sesli ara"}},
    NamedText{"videoCall", {"Video call", "Görüntülü ara"}},
    NamedText{"unfriend", {"Unfriend", "Arkadaşlıktan çıkar"}},
};

// "Remove {name} from your friends?"
inline QString unfriendQuestion(QStringView localeName, const QString& name) {
    if (isTurkishLocale(localeName)) return name + QStringLiteral(" arkadaşlarından çıkarılsın mı?");
    return QStringLiteral("Remove ") + name + QStringLiteral(" from your friends?");
}

}  // namespace kavru::friends
