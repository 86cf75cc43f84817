/*
 * Supplies the channel list's wording in English and Turkish, in two forms. The single constants
 * are picked in C++ when a row, menu or label is built, while the array at the end is wrapped in a
 * TextMap by registerChannelListQmlTypes, so that QML reads its entries by name.
 */
#pragma once

// The texts of the channel list, its menus and the notification level
// popover, in both languages ("ChannelListTexts" in QML).

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::channel {

// Plural, for the section headers; the glyph constants below are singular because they label one
// row.
inline constexpr TextPair kTextChannelsTitle{"Text channels", "Metin kanalları"};
inline constexpr TextPair kSecretChannelsTitle{"Secret channels", "Gizli kanallar"};
inline constexpr TextPair kVoiceChannelsTitle{"Voice channels", "Ses kanalları"};
inline constexpr TextPair kTextChannelGlyph{"Text channel", "Metin kanalı"};
inline constexpr TextPair kVoiceChannelGlyph{"Voice channel", "Ses kanalı"};
inline constexpr TextPair kSecretChannelGlyph{"Secret channel", "Gizli kanal"};
// English has its own form for one, written without a placeholder, while Turkish keeps the noun
// unchanged after a number: 1 gives "1 reader" or "1 okuyucu", 5 gives "5 readers" or "5 okuyucu".
inline constexpr CountedTextPair kReaderCount{{"1 reader", "%1 readers"}, {"1 okuyucu", "%1 okuyucu"}};
// "%1" is the count.
inline constexpr TextPair kVoiceCount{"%1 in channel", "Kanalda %1 kişi"};
// Shown by emptyLine to those who may manage channels, as others could not follow the advice.
inline constexpr TextPair kAddOneLine{"Add one from the server menu.", "Sunucu menüsünden bir tane ekle."};
inline constexpr TextPair kNewSecretChannelTitle{"New secret channel", "Yeni gizli kanal"};
inline constexpr TextPair kExpandSection{"Expand", "Genişlet"};
inline constexpr TextPair kCollapseSection{"Collapse", "Daralt"};
// Only labels: actions are recognised by their verbs, such as "rename", so the wording can change
// without touching runRowAction.
inline constexpr TextPair kRenameAction{"Rename", "Yeniden adlandır"};
inline constexpr TextPair kMoveUpAction{"Move up", "Yukarı taşı"};
inline constexpr TextPair kMoveDownAction{"Move down", "Aşağı taşı"};
inline constexpr TextPair kDeleteAction{"Delete", "Sil"};

// The first string of an entry is its lookup name and not shown text. Renaming one means changing
// its uses in QML too, which the C++ compiler does not check.
inline constexpr std::array kChannelListTexts{
    NamedText{"noChannels", {"No channels yet", "Henüz kanal yok"}},
    NamedText{"retry", {"Retry", "Tekrar dene"}},
    NamedText{"notifications", {"Notifications", "Bildirimler"}},
    NamedText{"notifyMeAbout", {"Notify me about", "Bana bildir"}},
    NamedText{"loading", {"Loading…", "Yükleniyor…"}},
    NamedText{"loadFailed", {"Couldn't load. Try again", "Yüklenemedi. Tekrar dene"}},
    NamedText{"cancel", {"Cancel", "İptal"}},
    NamedText{"permissions", {"Permissions", "İzinler"}},
    NamedText{"addException", {"Add an exception", "İstisna ekle"}},
    NamedText{"noExceptions", {"No exceptions here", "Burada istisna yok"}},
    NamedText{"noExceptionsBody",
              {"Everyone can do here whatever their roles let them do. Add an exception to change that for one role "
               "or one member.",
               "Burada herkes rollerinin izin verdiği her şeyi yapabilir. Bunu bir rol ya da bir üye için "
               "değiştirmek istersen istisna ekle."}},
    NamedText{"exceptions", {"Exceptions", "İstisnalar"}},
    NamedText{"editException", {"Edit exception", "İstisnayı düzenle"}},
    NamedText{"viewException", {"View exception", "İstisnayı görüntüle"}},
    NamedText{"removeException", {"Remove exception", "İstisnayı kaldır"}},
    NamedText{"allow", {"Allow", "İzin ver"}},
    NamedText{"inherit", {"Inherit", "Devral"}},
    NamedText{"deny", {"Deny", "Engelle"}},
    NamedText{"save", {"Save", "Kaydet"}},
    NamedText{"couldNotLoad", {"Couldn't load this.", "Bu yüklenemedi."}},
};

}  // namespace kavru::channel
