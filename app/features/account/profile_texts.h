/*
 * Defines the fixed texts as compile-time pairs, English first and Turkish second, and one table
 * that gives views a name for some of them. Code reaches a pair by its constant and picks the
 * language when the text is needed, as ProfileFacade does for the handle and visibility lines. A
 * view reaches a text by the table's key. A new text for a view thus needs two edits, the pair and
 * its entry; a pair without an entry can be used from C++ alone.
 */
#pragma once

// The texts of the own profile, other users' profiles and the picture flow
// in both languages. `kProfileTexts` is what views read ("ProfileTexts");
// texts carrying values ("%1") are worded by the facades.

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::account {

namespace texts {

// The own profile.
inline constexpr TextPair kProfileTitle{"Profile", "Profil"};
inline constexpr TextPair kProfileLoadFailed{"Couldn't load your profile.", "Profilin yüklenemedi."};
// Has no entry in the table, unlike the line above and the button below, so a view can't look it
// up by name.
inline constexpr TextPair kProfileLoadLater{"Try again in a moment.", "Biraz sonra tekrar dene."};
inline constexpr TextPair kProfileTryAgain{"Try again", "Tekrar dene"};
// ProfileFacade::photoButtonText chooses between this and the next text: this one while the state
// holds an avatar stamp, the other when there is none.
inline constexpr TextPair kReplacePhoto{"Replace photo", "Fotoğrafı değiştir"};
inline constexpr TextPair kSetPhoto{"Set photo", "Fotoğraf ekle"};
inline constexpr TextPair kRemovePhoto{"Remove", "Kaldır"};
// The "@" belongs to the text, so the handle is filled in without one: "ann" gives "@ann · your
// permanent handle". Both languages need the %1, since handleLine calls arg on whichever was
// picked.
inline constexpr TextPair kHandleLine{"@%1 · your permanent handle", "@%1 · kalıcı kullanıcı adın"};
inline constexpr TextPair kDisplayName{"Display name", "Görünen ad"};
inline constexpr TextPair kDisplayNameHint{"What people see instead of your handle.",
                                           "İnsanların kullanıcı adın yerine gördüğü ad."};
inline constexpr TextPair kBio{"Bio", "Biyografi"};
inline constexpr TextPair kBioHint{"A little about you.", "Biraz kendinden bahset."};
inline constexpr TextPair kSave{"Save", "Kaydet"};
// Not in the table, while the Save button's text is. Toasts reach QML as finished strings through
// the facade's toast signal, so their texts need no key there.
inline constexpr TextPair kSaved{"Saved", "Kaydedildi"};
inline constexpr TextPair kWhoCanSee{"Who can see your profile", "Profilini kimler görebilir"};
inline constexpr TextPair kFriendsOnly{"Friends only", "Yalnızca arkadaşlar"};
inline constexpr TextPair kEveryone{"Everyone", "Herkes"};
inline constexpr TextPair kVisiblePublic{
    "Your photo, display name, bio and join date are visible to anyone who looks you up.",
    "Fotoğrafın, görünen adın, biyografin ve katılma tarihin seni arayan herkese görünür."};
// Shown for the friends-only setting while the friend count is 0 or less; the public setting is
// tested first and wins whatever the count.
inline constexpr TextPair kVisibleNobody{"Only you can see them — add friends to share them.",
                                         "Bunları yalnızca sen görebilirsin — paylaşmak için arkadaş ekle."};
// Each language has a form for one friend and a form for other counts. The first spells out its 1
// and has no placeholder; the second takes the number, so 5 gives "your 5 friends". Turkish keeps
// the noun in the singular after a number, which is why its two forms differ only in the number.
inline constexpr CountedTextPair kVisibleFriends{
    {"Your photo, display name, bio and join date are visible to your 1 friend.",
     "Your photo, display name, bio and join date are visible to your %1 friends."},
    {"Fotoğrafın, görünen adın, biyografin ve katılma tarihin 1 arkadaşına görünür.",
     "Fotoğrafın, görünen adın, biyografin ve katılma tarihin %1 arkadaşına görünür."}};
inline constexpr TextPair kAppearOffline{"Appear offline", "Çevrimdışı görün"};
inline constexpr TextPair kAppearOfflineHint{"Friends will see you as offline. You'll still see them.",
                                             "Arkadaşların seni çevrimdışı görür. Sen onları görmeye devam edersin."};
inline constexpr TextPair kCouldNotUpdate{"Couldn't update. Try again.", "Güncellenemedi. Tekrar dene."};
inline constexpr TextPair kPhotoUpdated{"Photo updated", "Fotoğraf güncellendi"};
inline constexpr TextPair kPhotoRemoved{"Photo removed", "Fotoğraf kaldırıldı"};
// These four word the question behind ProfileFacade's confirmDiscard signal. The discard answer
// maps to discard(), which restores the saved texts and leaves the page. Keeping on editing needs
// no call, because leave() returned before it changed anything.
inline constexpr TextPair kDiscardTitle{"Discard changes?", "Değişiklikler silinsin mi?"};
inline constexpr TextPair kDiscardBody{"You edited your profile but didn't save.",
                                       "Profilini düzenledin ama kaydetmedin."};
inline constexpr TextPair kDiscard{"Discard", "Sil"};
inline constexpr TextPair kKeepEditing{"Keep editing", "Düzenlemeye devam et"};

// Other users' profiles.
inline constexpr TextPair kClose{"Close", "Kapat"};
inline constexpr TextPair kEditProfile{"Edit profile", "Profili düzenle"};
inline constexpr TextPair kMessage{"Message", "Mesaj gönder"};
inline constexpr TextPair kMore{"More", "Diğer"};
inline constexpr TextPair kReport{"Report", "Şikâyet et"};
inline constexpr TextPair kViewProfile{"View profile", "Profili görüntüle"};
inline constexpr TextPair kNamesNotVerified{"Display names are not verified", "Görünen adlar doğrulanmaz"};
inline constexpr TextPair kAboutMe{"About me", "Hakkımda"};
// The date goes inside the sentence because its place differs: last in English, first in Turkish.
// Appending it to a fixed text would break the Turkish order. The next text is a bare label
// without a date, which is why it can stand in the table.
inline constexpr TextPair kMemberSinceDate{"Member since %1", "%1 tarihinden beri üye"};
inline constexpr TextPair kMemberSince{"Member since", "Üyelik tarihi"};
inline constexpr TextPair kCommands{"Commands", "Komutlar"};
inline constexpr TextPair kAccountDeleted{"This account was deleted.", "Bu hesap silindi."};
inline constexpr TextPair kLookupsLimited{"Too many profile lookups, try again in a minute",
                                          "Çok fazla profil görüntüledin, bir dakika sonra tekrar dene"};
inline constexpr TextPair kProfileFailed{"Couldn't load this profile", "Bu profil yüklenemedi"};
// Kept apart from kProfileTryAgain: the Turkish texts are equal, but the English ones differ, so
// merging the two would change what English users read.
inline constexpr TextPair kRetry{"Retry", "Tekrar dene"};
inline constexpr TextPair kMutualServers{"Mutual servers %1", "Ortak sunucular %1"};
inline constexpr TextPair kMutualFriends{"Mutual friends %1", "Ortak arkadaşlar %1"};
inline constexpr TextPair kNoServers{"No servers in common", "Ortak sunucu yok"};
inline constexpr TextPair kNoFriends{"No friends in common", "Ortak arkadaş yok"};
// The count stands in the middle in both languages, so it has to be filled in and can't be added
// at the end: 4 gives "and 4 more".
inline constexpr TextPair kAndMore{"and %1 more", "ve %1 tane daha"};

// The picture flow.
inline constexpr TextPair kCropTitle{"Crop photo", "Fotoğrafı kırp"};
inline constexpr TextPair kCropHint{"Drag to move · pinch or scroll to zoom",
                                    "Taşımak için sürükle · yakınlaştırmak için iki parmakla sıkıştır ya da kaydır"};
inline constexpr TextPair kUsePhoto{"Use photo", "Fotoğrafı kullan"};
// In the table as "cannotOpen", while the cropping failure below has no key and has to be worded
// by code.
inline constexpr TextPair kCannotOpen{"That image couldn't be opened.", "Bu görsel açılamadı."};
inline constexpr TextPair kCannotCrop{"Couldn't crop that photo. Try again.", "Bu fotoğraf kırpılamadı. Tekrar dene."};
// This text and the format one below name no particular kind of picture, so they fit a photo, a
// group, a server and a bot alike.
inline constexpr TextPair kPicturesTooOften{"You've changed pictures too often. Try again in a while.",
                                            "Resimleri çok sık değiştirdin. Bir süre sonra tekrar dene."};
inline constexpr TextPair kPictureBadFormat{"That file isn't a JPEG, PNG or still WebP.",
                                            "Bu dosya JPEG, PNG ya da hareketsiz WebP değil."};
// From here on the texts come in twos for each kind of picture: a general failure, then a picture
// that is too large. Another kind would need both, since each sentence names what the picture is
// for.
inline constexpr TextPair kPhotoGeneric{"Couldn't update your photo. Try again.",
                                        "Fotoğrafın güncellenemedi. Tekrar dene."};
inline constexpr TextPair kPhotoTooLarge{"That picture is too large to use as a photo.",
                                         "Bu resim profil fotoğrafı olarak kullanılamayacak kadar büyük."};
inline constexpr TextPair kGroupPictureGeneric{"Couldn't update your group picture. Try again.",
                                               "Grup resmi güncellenemedi. Tekrar dene."};
inline constexpr TextPair kGroupPictureTooLarge{"That picture is too large to use as a group picture.",
                                                "Bu resim grup resmi olarak kullanılamayacak kadar büyük."};
inline constexpr TextPair kServerPictureGeneric{"Couldn't update your server picture. Try again.",
                                                "Sunucu resmi güncellenemedi. Tekrar dene."};
inline constexpr TextPair kServerPictureTooLarge{"That picture is too large to use as a server picture.",
                                                 "Bu resim sunucu resmi olarak kullanılamayacak kadar büyük."};
inline constexpr TextPair kBotPictureGeneric{"Couldn't update the bot's picture. Try again.",
                                             "Botun resmi güncellenemedi. Tekrar dene."};
inline constexpr TextPair kBotPictureTooLarge{"That picture is too large to use as a bot's picture.",
                                              "Bu resim bot resmi olarak kullanılamayacak kadar büyük."};

}  // namespace texts

// The array's size is deduced from the entries, so adding one needs no count, but each must be a
// NamedText. The key is what views depend on and may differ from the constant's name:
// kProfileLoadFailed is "loadFailed" and kProfileTryAgain is "tryAgain". Renaming a constant
// therefore leaves views alone, while renaming a key breaks its readers. Keys are unique now, and
// nothing here would stop a duplicate from compiling.
inline constexpr std::array kProfileTexts{
    NamedText{"profileTitle", texts::kProfileTitle},
    NamedText{"loadFailed", texts::kProfileLoadFailed},
    NamedText{"tryAgain", texts::kProfileTryAgain},
    NamedText{"replacePhoto", texts::kReplacePhoto},
    NamedText{"setPhoto", texts::kSetPhoto},
    NamedText{"removePhoto", texts::kRemovePhoto},
    NamedText{"displayName", texts::kDisplayName},
    NamedText{"displayNameHint", texts::kDisplayNameHint},
    NamedText{"bio", texts::kBio},
    NamedText{"bioHint", texts::kBioHint},
    NamedText{"save", texts::kSave},
    NamedText{"whoCanSee", texts::kWhoCanSee},
    NamedText{"friendsOnly", texts::kFriendsOnly},
    NamedText{"everyone", texts::kEveryone},
    NamedText{"appearOffline", texts::kAppearOffline},
    NamedText{"appearOfflineHint", texts::kAppearOfflineHint},
    NamedText{"discardTitle", texts::kDiscardTitle},
    NamedText{"discardBody", texts::kDiscardBody},
    NamedText{"discard", texts::kDiscard},
    NamedText{"keepEditing", texts::kKeepEditing},
    NamedText{"close", texts::kClose},
    NamedText{"editProfile", texts::kEditProfile},
    NamedText{"message", texts::kMessage},
    NamedText{"more", texts::kMore},
    NamedText{"report", texts::kReport},
    NamedText{"viewProfile", texts::kViewProfile},
    NamedText{"namesNotVerified", texts::kNamesNotVerified},
    NamedText{"aboutMe", texts::kAboutMe},
    NamedText{"memberSince", texts::kMemberSince},
    NamedText{"commands", texts::kCommands},
    NamedText{"accountDeleted", texts::kAccountDeleted},
    NamedText{"retry", texts::kRetry},
    NamedText{"noServers", texts::kNoServers},
    NamedText{"noFriends", texts::kNoFriends},
    NamedText{"cropTitle", texts::kCropTitle},
    NamedText{"cropHint", texts::kCropHint},
    NamedText{"usePhoto", texts::kUsePhoto},
    NamedText{"cannotOpen", texts::kCannotOpen},
};

}  // namespace kavru::account
