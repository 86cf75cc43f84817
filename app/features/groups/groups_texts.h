#pragma once

// The texts of friend presence, the friend picker, group creation and group
// info in both languages, as views read them ("GroupsTexts").

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::groups {

inline constexpr TextPair kOnlineWord{"Online", "Çevrimiçi"};
inline constexpr TextPair kAwayWord{"Away", "Uzakta"};
inline constexpr TextPair kOfflineWord{"Offline", "Çevrimdışı"};

// Texts that carry a value, joined in C++.
inline constexpr TextPair kAddByUsername{"Add @%1", "@%1 ekle"};
inline constexpr TextPair kMembersCount{"%1 members", "%1 üye"};
inline constexpr TextPair kYouSuffix{"%1 (you)", "%1 (sen)"};
inline constexpr TextPair kRemoveMemberTitle{"Remove %1?", "%1 çıkarılsın mı?"};
inline constexpr TextPair kCopiedInvite{"Copied invite: %1", "Davet kopyalandı: %1"};

// Failure lines.
inline constexpr TextPair kLookupNotFound{"No one by that name.", "Bu adda biri yok."};
inline constexpr TextPair kLookupFailed{"Lookup failed.", "Arama başarısız oldu."};
inline constexpr TextPair kLookupBot{"Bots can't be in direct chats or groups.",
                                     "Botlar birebir sohbetlere veya gruplara katılamaz."};
inline constexpr TextPair kPickTwo{"Pick at least two other members", "En az iki üye daha seç"};
inline constexpr TextPair kNameRequired{"Name required", "Ad gerekli"};
inline constexpr TextPair kGroupNameRequired{"Group name required", "Grup adı gerekli"};
inline constexpr TextPair kCreateFailed{"Couldn't create the group.", "Grup oluşturulamadı."};
inline constexpr TextPair kRenameFailed{"Couldn't rename the group.", "Grubun adı değiştirilemedi."};
inline constexpr TextPair kInviteFailed{"Couldn't make an invite link.", "Davet bağlantısı oluşturulamadı."};
inline constexpr TextPair kAddFailed{"Couldn't add them to the group.", "Seçilen kişiler gruba eklenemedi."};
inline constexpr TextPair kRemoveFailed{"Couldn't remove them from the group.", "Bu kişi gruptan çıkarılamadı."};
inline constexpr TextPair kLeaveFailed{"Couldn't leave the group.", "Gruptan ayrılınamadı."};
inline constexpr TextPair kPictureUpdated{"Group picture updated", "Grup resmi güncellendi"};
inline constexpr TextPair kPictureRemoved{"Group picture removed", "Grup resmi kaldırıldı"};
inline constexpr TextPair kGroupWord{"Group", "Grup"};
inline constexpr TextPair kAdminRole{"admin", "yönetici"};
inline constexpr TextPair kMemberRole{"member", "üye"};

inline constexpr std::array kGroupsTexts{
    // Friend picker.
    NamedText{"pickerSearch",
              {"Search friends or add by @username", "Arkadaşlarında ara ya da @kullanıcıadı ile ekle"}},
    NamedText{"pickerNoMatch", {"No friend matches.", "Eşleşen arkadaş yok."}},
    NamedText{"pickerNoMatchLine",
              {"Type a full username to look someone up.", "Birini bulmak için tam kullanıcı adını yaz."}},
    NamedText{"pickerLookupLine",
              {"Not in your friends — look them up", "Arkadaşların arasında değil — kullanıcıyı bul"}},
    NamedText{"pickerAlreadyMember", {"Already in this group", "Zaten bu grupta"}},
    NamedText{"pickerAdded", {"Added", "Eklendi"}},
    NamedText{"pickerRemove", {"Remove", "Kaldır"}},
    NamedText{"cancel", {"Cancel", "İptal"}},
    NamedText{"add", {"Add", "Ekle"}},
    // Creating a group.
    NamedText{"newGroup", {"New group", "Yeni grup"}},
    NamedText{"members", {"Members", "Üyeler"}},
    NamedText{"groupName", {"Group name", "Grup adı"}},
    NamedText{"next", {"Next", "İleri"}},
    NamedText{"back", {"Back", "Geri"}},
    NamedText{"create", {"Create", "Oluştur"}},
    // Group info.
    NamedText{"group", {"Group", "Grup"}},
    NamedText{"loadFailedTitle", {"Couldn't load this group.", "Bu grup yüklenemedi."}},
    NamedText{"loadFailedLine", {"Try again in a moment.", "Biraz sonra tekrar dene."}},
    NamedText{"tryAgain", {"Try again", "Tekrar dene"}},
    NamedText{"inviteLink", {"Invite link", "Davet bağlantısı"}},
    NamedText{"renameGroup", {"Rename group", "Grubu yeniden adlandır"}},
    NamedText{"setPicture", {"Set group picture", "Grup resmi ekle"}},
    NamedText{"replacePicture", {"Replace group picture", "Grup resmini değiştir"}},
    NamedText{"removePicture", {"Remove group picture", "Grup resmini kaldır"}},
    NamedText{"pictureMenu", {"Group picture", "Grup resmi"}},
    NamedText{"addMember", {"Add member", "Üye ekle"}},
    NamedText{"leaveGroup", {"Leave group", "Gruptan ayrıl"}},
    NamedText{"removeMember", {"Remove member", "Üyeyi çıkar"}},
    NamedText{"save", {"Save", "Kaydet"}},
    NamedText{"removeMemberText",
              {"They stop receiving new messages in this group. Anything already on their device stays theirs.",
               "Bu kişi artık bu gruptaki yeni mesajları almaz. Cihazında zaten olanlar onda kalır."}},
    NamedText{"remove", {"Remove", "Çıkar"}},
    NamedText{"leaveTitle", {"Leave group?", "Gruptan ayrılmak istiyor musun?"}},
    NamedText{"leaveText",
              {"You stop receiving messages from this group. Messages already on this device stay here.",
               "Artık bu gruptan mesaj almazsın. Bu cihazda zaten olan mesajlar burada kalır."}},
    NamedText{"leave", {"Leave", "Ayrıl"}},
    NamedText{"close", {"Close", "Kapat"}},
};

}  // namespace kavru::groups
