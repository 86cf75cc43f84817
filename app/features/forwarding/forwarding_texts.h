#pragma once

// The texts of forwarding, reports and feedback in both languages. The table
// `kForwardingTexts` is what views read ("ForwardingTexts"); texts that carry
// values are worded in C++ by the functions beside their use.

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::forwarding {

namespace texts {

// Forwarding and its progress.
inline constexpr TextPair kForwarding{"Forwarding…", "İletiliyor…"};
inline constexpr TextPair kForwardingOf{"Forwarding %1 of %2…", "İletiliyor: %1/%2…"};
inline constexpr CountedTextPair kForwardedTo{{"Forwarded", "Forwarded to %1"}, {"İletildi", "%1 yere iletildi"}};
inline constexpr TextPair kForwardedPartly{"Forwarded to %1 of %2. Couldn't forward to %3",
                                           "%2 yerden %1 tanesine iletildi. İletilemedi: %3"};
inline constexpr TextPair kCouldNotForward{"Couldn't forward to %1", "İletilemedi: %1"};

// The picker.
inline constexpr TextPair kForwardTo{"Forward to…", "Şuraya ilet…"};
inline constexpr TextPair kSend{"Send", "Gönder"};
inline constexpr TextPair kSendCount{"Send (%1)", "Gönder (%1)"};
inline constexpr TextPair kChooseUpTo5{"Choose up to 5", "En fazla 5 seç"};
inline constexpr TextPair kChosenOf5{"%1 of 5 chosen", "%1/5 seçildi"};
inline constexpr TextPair kCancel{"Cancel", "İptal"};
inline constexpr TextPair kForward{"Forward", "İlet"};
inline constexpr TextPair kServerNotice{"Messages forwarded to a server are encrypted.",
                                        "Sunucuya iletilen mesajlar şifrelenir."};
inline constexpr TextPair kSearch{"Search", "Ara"};
inline constexpr TextPair kClearSearch{"Clear search", "Aramayı temizle"};
inline constexpr TextPair kLoadFailed{"Couldn't load your chats.", "Sohbetlerin yüklenemedi."};
inline constexpr TextPair kNothingSent{"Nothing was sent.", "Hiçbir şey gönderilmedi."};
inline constexpr TextPair kTryAgain{"Try again", "Tekrar dene"};
inline constexpr TextPair kNoChats{"No chats to forward to", "İletilecek sohbet yok"};
inline constexpr TextPair kNoChannels{"No channels to forward to", "İletilecek kanal yok"};
inline constexpr TextPair kNoMatch{"No match for “%1”", "“%1” ile eşleşen yok"};
inline constexpr TextPair kCommunityChannels{"Community channels", "Topluluk kanalları"};
inline constexpr TextPair kOtherChats{"Other chats", "Diğer sohbetler"};
inline constexpr TextPair kSecretChannels{"Secret channels", "Gizli kanallar"};
inline constexpr TextPair kReuploads{"Downloads and re-uploads", "İndirilip yeniden yüklenir"};
inline constexpr TextPair kGroupOf{"Group (%1)", "Grup (%1)"};

// Reports.
inline constexpr TextPair kReportMessage{"Report message", "Mesajı şikâyet et"};
inline constexpr TextPair kReportNamed{"Report %1", "Şikâyet et: %1"};
inline constexpr TextPair kWhyReport{"Why are you reporting this?", "Bunu neden şikâyet ediyorsun?"};
inline constexpr TextPair kReportWords{"Anything else Kavru should know (optional)",
                                       "Kavru'nun bilmesi gereken başka bir şey (isteğe bağlı)"};
inline constexpr CountedTextPair kSendEvidence{{"Send this message to Kavru", "Send these %1 messages to Kavru"},
                                               {"Bu mesajı Kavru'ya gönder", "Bu %1 mesajı Kavru'ya gönder"}};
inline constexpr TextPair kEvidenceExplained{
    "Your device sends their words, who sent them and when, and attachments by file name only. They're seen only "
    "by the person who runs Kavru, and deleted 90 days after the report is closed.",
    "Cihazın mesajların metnini, kimin gönderdiğini ve ne zaman gönderildiğini, ekleri ise yalnızca dosya adıyla "
    "gönderir. Bunları yalnızca Kavru'yu işleten kişi görür ve şikâyet kapandıktan 90 gün sonra silinir."};
inline constexpr TextPair kAlsoBlock{"Also block %1", "%1 kullanıcısını da engelle"};
inline constexpr TextPair kSendReport{"Send report", "Şikâyeti gönder"};
inline constexpr TextPair kReportThanks{"Thanks, Kavru will look at this within 24 hours.",
                                        "Teşekkürler, Kavru bunu 24 saat içinde inceleyecek."};
inline constexpr TextPair kFileNamed{"File: %1", "Dosya: %1"};

// Feedback.
inline constexpr TextPair kSendFeedback{"Send feedback", "Geri bildirim gönder"};
inline constexpr TextPair kBug{"Bug", "Hata"};
inline constexpr TextPair kIdea{"Idea", "Fikir"};
inline constexpr TextPair kOther{"Other", "Diğer"};
inline constexpr TextPair kBugHint{"What happened, and what did you expect?", "Ne oldu, ne olmasını bekliyordun?"};
inline constexpr TextPair kIdeaHint{"What would make Kavru better for you?",
                                    "Kavru'yu senin için ne daha iyi yapardı?"};
inline constexpr TextPair kOtherHint{"Tell us anything about Kavru.", "Kavru hakkında aklındaki her şeyi yaz."};
// %1: the system this device runs.
inline constexpr TextPair kSentWith{
    "Sent with your words: Kavru 1.0.9 on %1. No messages and no screenshots are sent.",
    "Yazdıklarınla birlikte gönderilir: %1 üzerinde Kavru 1.0.9. Hiçbir mesaj ve ekran görüntüsü gönderilmez."};
inline constexpr TextPair kFeedbackThanks{"Thanks for telling us.", "Bize yazdığın için teşekkürler."};

}  // namespace texts

inline constexpr std::array kForwardingTexts{
    NamedText{"forwarding", texts::kForwarding},
    NamedText{"forwardTo", texts::kForwardTo},
    NamedText{"send", texts::kSend},
    NamedText{"cancel", texts::kCancel},
    NamedText{"forward", texts::kForward},
    NamedText{"serverNotice", texts::kServerNotice},
    NamedText{"search", texts::kSearch},
    NamedText{"clearSearch", texts::kClearSearch},
    NamedText{"loadFailed", texts::kLoadFailed},
    NamedText{"nothingSent", texts::kNothingSent},
    NamedText{"tryAgain", texts::kTryAgain},
    NamedText{"communityChannels", texts::kCommunityChannels},
    NamedText{"otherChats", texts::kOtherChats},
    NamedText{"secretChannels", texts::kSecretChannels},
    NamedText{"reuploads", texts::kReuploads},
    NamedText{"reportMessage", texts::kReportMessage},
    NamedText{"whyReport", texts::kWhyReport},
    NamedText{"reportWords", texts::kReportWords},
    NamedText{"evidenceExplained", texts::kEvidenceExplained},
    NamedText{"sendReport", texts::kSendReport},
    NamedText{"reportThanks", texts::kReportThanks},
    NamedText{"sendFeedback", texts::kSendFeedback},
    NamedText{"bug", texts::kBug},
    NamedText{"idea", texts::kIdea},
    NamedText{"other", texts::kOther},
    NamedText{"feedbackThanks", texts::kFeedbackThanks},
};

}  // namespace kavru::forwarding
