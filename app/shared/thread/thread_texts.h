#pragma once

// Every text the thread's rendering pieces show, in both languages. Views
// read the fixed ones through the singleton "ThreadTexts"; texts that carry
// values are joined in C++ (thread_rules.h, attachment_tile.h).

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::thread {

namespace texts {
// Bubbles.
inline constexpr TextPair kUnreadable{"This message could not be displayed", "Bu mesaj görüntülenemedi"};
inline constexpr TextPair kNotSent{"Not sent", "Gönderilmedi"};
inline constexpr TextPair kNotSentLead{"Not sent · ", "Gönderilmedi · "};
inline constexpr TextPair kClickToRetry{"Click to retry", "Tekrar denemek için tıkla"};
inline constexpr TextPair kEdited{"(edited)", "(düzenlendi)"};
inline constexpr TextPair kSending{"Sending", "Gönderiliyor"};
inline constexpr TextPair kSent{"Sent", "Gönderildi"};
inline constexpr TextPair kDelivered{"Delivered", "Teslim edildi"};
inline constexpr TextPair kRead{"Read", "Okundu"};
inline constexpr TextPair kForwarded{"Forwarded", "İletildi"};
inline constexpr TextPair kDeletedByAuthor{"This message was deleted", "Bu mesaj silindi"};
inline constexpr TextPair kRemovedByAdmin{"Removed by an admin", "Bir yönetici tarafından kaldırıldı"};
inline constexpr TextPair kRemovedByModerator{"Removed by a moderator", "Bir moderatör tarafından kaldırıldı"};
inline constexpr TextPair kAccountDeleted{"This account was deleted.", "Bu hesap silindi."};
inline constexpr TextPair kDeletedAccount{"Deleted account", "Silinmiş hesap"};

// Days and notices.
inline constexpr TextPair kToday{"Today", "Bugün"};
inline constexpr TextPair kYesterday{"Yesterday", "Dün"};
inline constexpr TextPair kSomeoneAddedDevice{"Someone added a new device", "Biri yeni bir cihaz ekledi"};
inline constexpr TextPair kAddedDevice{"%1 added a new device", "%1 yeni bir cihaz ekledi"};
inline constexpr TextPair kAddedYou{"%1 added you today. Messages from before you were added aren't available here.",
                                    "%1 seni bugün ekledi. Eklenmeden önceki mesajlar burada görüntülenemez."};
inline constexpr TextPair kYouJoined{"You joined today. Messages from before you joined aren't available here.",
                                     "Bugün katıldın. Katılmadan önceki mesajlar burada görüntülenemez."};
inline constexpr TextPair kLeft{"%1 left", "%1 ayrıldı"};
inline constexpr TextPair kRemovedBy{"%1 was removed by %2", "%1, %2 tarafından çıkarıldı"};
inline constexpr TextPair kAddedBy{"%1 was added by %2", "%1, %2 tarafından eklendi"};
inline constexpr TextPair kJoined{"%1 joined", "%1 katıldı"};

// Quotes.
inline constexpr TextPair kOriginalDeleted{"Original message was deleted", "Asıl mesaj silindi"};
inline constexpr TextPair kPhoto{"Photo", "Fotoğraf"};
inline constexpr TextPair kVideo{"Video", "Video"};
inline constexpr TextPair kFile{"File", "Dosya"};
inline constexpr TextPair kYou{"You", "Sen"};
inline constexpr TextPair kReplyingTo{"Replying to %1", "Yanıt: %1"};

// Placeholders and opening files.
inline constexpr TextPair kOpenTypeTitle{"Open this %1 file?", "Bu %1 dosyası açılsın mı?"};
inline constexpr TextPair kOpenTypeBody{
    "Opening “%1” can run a program on this computer. Anyone can name a file to look like a document, so open it "
    "only if you were expecting it.",
    "“%1” dosyasını açmak bu bilgisayarda bir program çalıştırabilir. Herkes bir dosyaya belge gibi görünen bir ad "
    "verebilir; bu yüzden yalnızca bu dosyayı bekliyorduysanız açın."};

// Attachments.
inline constexpr TextPair kAhead{"%1 ahead", "Önünde %1"};
inline constexpr TextPair kStorageLow{"Storage is low, so downloads are paused. Free up space to continue.",
                                      "Depolama alanı azaldığı için indirmeler duraklatıldı. Devam etmek için yer aç."};
inline constexpr TextPair kWhyBodyConversation{
    "Photos are held on the server only long enough to reach everyone in the conversation, and are then removed. The "
    "message stays; the picture does not.",
    "Fotoğraflar sunucuda yalnızca sohbetteki herkese ulaşacak kadar tutulur, sonra silinir. Mesaj kalır; resim "
    "kalmaz."};
inline constexpr TextPair kWhyBodyChannel{
    "Photos are held on the server only long enough to reach everyone in this channel, and are then removed. The "
    "message stays; the picture does not.",
    "Fotoğraflar sunucuda yalnızca bu kanaldaki herkese ulaşacak kadar tutulur, sonra silinir. Mesaj kalır; resim "
    "kalmaz."};
inline constexpr TextPair kWhyBodyDevice{
    "Nothing was removed from this device. A photo you opened while it was there is still yours — and it is the only "
    "copy there is.",
    "Bu cihazdan hiçbir şey silinmedi. Sunucudayken açtığın bir fotoğraf hâlâ senin — ve var olan tek kopyası o."};
inline constexpr TextPair kSaidCouldNotDisplay{"could not be displayed", "görüntülenemedi"};
inline constexpr TextPair kSaidNoLonger{"no longer available", "artık mevcut değil"};
inline constexpr TextPair kSaidNotSent{"not sent, click to retry", "gönderilmedi, tekrar denemek için tıkla"};
inline constexpr TextPair kSaidUploading{"uploading", "yükleniyor"};
inline constexpr TextPair kSaidWaiting{"waiting to upload, %1 ahead", "yüklenmeyi bekliyor, önünde %1 dosya var"};
inline constexpr TextPair kSaidCancels{", × cancels", ", × iptal eder"};
inline constexpr TextPair kSaidDownloading{"downloading", "indiriliyor"};
inline constexpr TextPair kSaidDownloadFailed{"download failed, click to retry",
                                              "indirilemedi, tekrar denemek için tıkla"};
inline constexpr TextPair kSaidClickDownload{"click to download", "indirmek için tıkla"};
inline constexpr TextPair kSaidClickPlay{"click to play", "oynatmak için tıkla"};

// Links.
inline constexpr TextPair kLinkCopied{"Link copied", "Bağlantı kopyalandı"};
}  // namespace texts

// The fixed texts views bind to.
inline constexpr std::array kThreadTexts{
    NamedText{"unreadable", texts::kUnreadable},
    NamedText{"notSent", texts::kNotSent},
    NamedText{"notSentLead", texts::kNotSentLead},
    NamedText{"clickToRetry", texts::kClickToRetry},
    NamedText{"edited", texts::kEdited},
    NamedText{"forwarded", texts::kForwarded},
    NamedText{"deletedAccount", texts::kDeletedAccount},
    NamedText{"showTheMessage", {"Show the message", "Mesajı göster"}},
    NamedText{"cancelReply", {"Cancel reply", "Yanıtı iptal et"}},
    NamedText{"noLongerAvailable", {"No longer available", "Artık mevcut değil"}},
    NamedText{"why", {"Why?", "Neden?"}},
    NamedText{"fileUnreadable", {"This file could not be displayed", "Bu dosya görüntülenemedi"}},
    NamedText{"openAnyway", {"Open anyway", "Yine de aç"}},
    NamedText{"storageLow", texts::kStorageLow},
    NamedText{"whyTitle", {"Where the photo went", "Fotoğraf nereye gitti"}},
    NamedText{"gotIt", {"Got it", "Anladım"}},
    NamedText{"open", {"Open", "Aç"}},
    NamedText{"saveAs", {"Save as…", "Farklı kaydet…"}},
    NamedText{"showInFolder", {"Show in folder", "Klasörde göster"}},
    NamedText{"openLink", {"Open link", "Bağlantıyı aç"}},
    NamedText{"copyLink", {"Copy link", "Bağlantıyı kopyala"}},
    NamedText{"linkCopied", texts::kLinkCopied},
    NamedText{"openLinkTitle", {"Open this link in your browser?", "Bu bağlantı tarayıcında açılsın mı?"}},
    NamedText{"joinGroupTitle", {"Join this group?", "Bu gruba katılmak istiyor musun?"}},
    NamedText{"joinGroup", {"Join group", "Gruba katıl"}},
};

}  // namespace kavru::thread
