/*
 * Pairs of fixed wordings for the channel screens, with the English first and the Turkish second
 * in each pair. A caller picks one by the current localization with `pick(texts)`, as the summary
 * line and form notice in channel_overrides.cpp do, and then fills any "%1" with `QString::arg`.
 * Both halves of a pair must therefore carry the same placeholders, or a value would be lost in
 * one language. The constants are `inline constexpr`, so several sources can include the header
 * without clashing definitions.
 */
#pragma once

// The texts of a server's channel list, its channel actions, the
// notification level choices and the channel exceptions, in English and
// Turkish.

#include "l10n/app_localizations.h"

namespace kavru::community {

// The channel list.
inline constexpr TextPair kLostChannelLine{"This channel is gone, or you can no longer see it.",
                                           "Bu kanal artık yok ya da artık onu göremiyorsun."};
inline constexpr TextPair kNoSendMessagesLine{"You can't send messages here", "Burada mesaj gönderemezsin"};
inline constexpr TextPair kChannelPlaceholderLine{"Messages arrive here soon.", "Mesajlar yakında burada olacak."};

// Channel actions.
inline constexpr TextPair kNewTextChannelTitle{"New text channel", "Yeni metin kanalı"};
inline constexpr TextPair kNewVoiceChannelTitle{"New voice channel", "Yeni ses kanalı"};
inline constexpr TextPair kRenameChannelTitle{"Rename channel", "Kanalı yeniden adlandır"};
inline constexpr TextPair kChannelNameLabel{"Channel name", "Kanal adı"};
inline constexpr TextPair kChannelNameSave{"Save", "Kaydet"};
inline constexpr TextPair kDeleteChannelTitle{"Delete channel", "Kanalı sil"};
inline constexpr TextPair kDeleteChannelConfirm{"Delete", "Sil"};
// "%1" is the channel's name.
inline constexpr TextPair kDeleteSecretChannelMessage{
    "Delete %1? The channel and its messages are removed from every reader's devices. This cannot be undone. "
    "Type %1 to confirm.",
    "%1 silinsin mi? Kanal ve mesajları tüm okuyucuların cihazlarından kaldırılır. Bu işlem geri alınamaz. "
    "Onaylamak için %1 yaz."};
// Holds "%1" once per language, where the secret channel's text above repeats it. `QString::arg`
// replaces each occurrence of the lowest-numbered mark, so one call with the name is enough for
// either text.
inline constexpr TextPair kDeleteChannelMessage{
    "Delete “%1”? It disappears for everyone. Messages already sent are not removed.",
    "“%1” silinsin mi? Kanal herkes için kaybolur. Önceden gönderilmiş mesajlar silinmez."};
// The singular has its 1 written out and no placeholder, because the verb and the Turkish suffixes
// differ from the plural below and not just the number.
inline constexpr TextPair kVoiceDeleteOne{"1 person is in this voice channel right now and will be disconnected.",
                                          "Şu anda bu ses kanalında 1 kişi var; bağlantısı kesilecek."};
// "%1" is the count.
inline constexpr TextPair kVoiceDeleteMany{"%1 people are in this voice channel right now and will be disconnected.",
                                           "Şu anda bu ses kanalında %1 kişi var; bağlantıları kesilecek."};

// Notification levels.
// "%1" is the title ("#" and the channel's name).
inline constexpr TextPair kNotificationsFor{"Notifications for %1", "%1 için bildirimler"};
inline constexpr TextPair kNotificationsLabel{"Notifications", "Bildirimler"};
inline constexpr TextPair kLevelDefault{"Default", "Varsayılan"};
inline constexpr TextPair kLevelDefaultDetail{"Follow the server setting", "Sunucu ayarına uy"};
inline constexpr TextPair kLevelEvery{"Every message", "Her mesaj"};
inline constexpr TextPair kLevelMentions{"Only @mentions", "Yalnızca @bahsetmeler"};
inline constexpr TextPair kLevelMute{"Mute", "Sessiz"};
inline constexpr TextPair kLevelMuteDetail{"Never notify", "Hiçbir zaman bildirme"};
inline constexpr TextPair kLevelSaveFailed{"Couldn't save. Try again.", "Kaydedilemedi. Tekrar dene."};
inline constexpr TextPair kLevelHeading{"Notify me about", "Bana bildir"};
inline constexpr TextPair kLevelLoading{"Loading…", "Yükleniyor…"};
inline constexpr TextPair kLevelLoadFailed{"Couldn't load. Try again", "Yüklenemedi. Tekrar dene"};

// Channel exceptions.
inline constexpr TextPair kOverridesLoadFailed{"Couldn't load this.", "Bu yüklenemedi."};
inline constexpr TextPair kOverridesRetry{"Retry", "Tekrar dene"};
inline constexpr TextPair kOverrideFormSubtitle{"Channel exception", "Kanal istisnası"};
inline constexpr TextPair kOverrideFormSave{"Save", "Kaydet"};
// Names the three settings by their labels in both languages, so rewording a label means rewording
// this notice too. `overrideFormNotice` shows it only for an exception that can be edited.
inline constexpr TextPair kOverrideFormNotice{
    "Inherit leaves the role's own setting in place. Allow and deny apply here and nowhere else.",
    "Devral, rolün kendi ayarını olduğu gibi bırakır. İzin ver ve Engelle yalnızca burada geçerlidir, başka hiçbir "
    "yerde değil."};
// Stands in for both counts when an exception allows nothing and denies nothing.
inline constexpr TextPair kOverrideNothingSet{"Nothing set", "Hiçbir şey ayarlanmadı"};
// "%1" is a count.
inline constexpr TextPair kOverrideAllowedCount{"%1 allowed", "%1 izin verildi"};
// Must read well alone and after the allowed count, since `overrideSummaryLine` joins the two with
// " · " when neither is zero.
inline constexpr TextPair kOverrideDeniedCount{"%1 denied", "%1 engellendi"};

}  // namespace kavru::community
