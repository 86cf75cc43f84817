/*
 * Holds the server screens' fixed wording as pairs, the English string first and the Turkish
 * second. Whole labels and sentences sit in a table under string keys. The single constants after
 * it are lines that stand alone or pieces to be joined around a name, a count or an address. The
 * two languages often put the value in different places, so a sentence is cut where either needs
 * it, and a piece may be empty in one of them. Pieces carry their own spaces, quotation marks and
 * full stops, so they join directly to the value.
 */
#pragma once

// The server screens' texts in both languages, as views read them
// ("ServersTexts"), and the pairs the facades word with values.

#include "l10n/app_localizations.h"
#include "shared/theme/text_map.h"

#include <array>

namespace kavru::servers {

// The array takes its length from the entries, so a new one needs no count, but each must spell
// out NamedText for the type to be deduced. The keys are plain strings: the compiler notices
// neither a key used twice nor a view still asking for a renamed one. It can't tell swapped
// languages apart either, so keep English before Turkish.
inline constexpr std::array kServersTexts{
    NamedText{"servers", {"Servers", "Sunucular"}},
    NamedText{"joinOrCreate", {"Join or create a server", "Sunucuya katıl ya da sunucu oluştur"}},
    NamedText{"retry", {"Retry", "Tekrar dene"}},
    NamedText{"emptyTitle", {"You're not in any servers yet", "Henüz hiçbir sunucuda değilsin"}},
    NamedText{"emptyBody",
              {"Servers are invite-only. Enter a code, or create one.",
               "Sunuculara yalnızca davetle katılınır. Bir kod gir ya da kendi sunucunu oluştur."}},
    NamedText{"joinServer", {"Join a server", "Sunucuya katıl"}},
    NamedText{"createServer", {"Create a server", "Sunucu oluştur"}},
    NamedText{"deleteServer", {"Delete server", "Sunucuyu sil"}},
    NamedText{"takenDownTitle", {"Taken down by Kavru", "Kavru tarafından kapatıldı"}},
    NamedText{"close", {"Close", "Kapat"}},
    NamedText{"cancel", {"Cancel", "İptal"}},
    NamedText{"deleteServerMessage",
              {"This removes the server for everyone and cannot be undone.",
               "Bu işlem sunucuyu herkes için kaldırır ve geri alınamaz."}},
    NamedText{"joinIntro",
              {"Servers are invite-only. Enter the code somebody shared with you.",
               "Sunuculara yalnızca davetle katılınır. Seninle paylaşılan kodu gir."}},
    NamedText{"inviteCode", {"Invite code", "Davet kodu"}},
    NamedText{"inviteHint", {"KTX-492F", "KTX-492F"}},
    NamedText{"lookUp", {"Look up", "Kontrol et"}},
    NamedText{"join", {"Join", "Katıl"}},
    NamedText{"notThisOne", {"Not this one", "Bu değil"}},
    NamedText{"serverName", {"Server name", "Sunucu adı"}},
    NamedText{"createNote",
              {"Messages in this server are encrypted and kept for everyone who joins.",
               "Bu sunucudaki mesajlar şifrelenir ve katılan herkes için saklanır."}},
    NamedText{"create", {"Create", "Oluştur"}},
    NamedText{"pickServer", {"Pick a server to see its channels.", "Kanallarını görmek için bir sunucu seç."}},
    NamedText{"pickChannel", {"Pick a channel.", "Bir kanal seç."}},
    NamedText{"allServers", {"All servers", "Tüm sunucular"}},
    NamedText{"channels", {"Channels", "Kanallar"}},
    NamedText{"members", {"Members", "Üyeler"}},
    NamedText{"couldNotLoad", {"Couldn't load this.", "Bu yüklenemedi."}},
    NamedText{"tryAgain", {"Try again", "Tekrar dene"}},
    NamedText{"serverSettings", {"Server settings", "Sunucu ayarları"}},
    NamedText{"notifications", {"Notifications", "Bildirimler"}},
    NamedText{"invite", {"Invite", "Davet et"}},
    NamedText{"roles", {"Roles", "Roller"}},
    NamedText{"reportServer", {"Report server", "Sunucuyu şikâyet et"}},
    NamedText{"leaveServer", {"Leave server", "Sunucudan ayrıl"}},
    NamedText{"leave", {"Leave", "Ayrıl"}},
    NamedText{"newTextChannel", {"New text channel", "Yeni metin kanalı"}},
    NamedText{"newVoiceChannel", {"New voice channel", "Yeni ses kanalı"}},
    NamedText{"newSecretChannel", {"New secret channel", "Yeni gizli kanal"}},
    NamedText{"setServerPicture", {"Set server picture", "Sunucu resmi ekle"}},
    NamedText{"replaceServerPicture", {"Replace server picture", "Sunucu resmini değiştir"}},
    NamedText{"removeServerPicture", {"Remove server picture", "Sunucu resmini kaldır"}},
    NamedText{"inviteThisServer", {"Invite to this server", "Bu sunucuya davet et"}},
    NamedText{"regenerate", {"Regenerate", "Yeniden oluştur"}},
    NamedText{"regenerateAsk", {"Regenerate…", "Yeniden oluştur…"}},
    NamedText{"inviteAnyone", {"Anyone with this code can join.", "Bu koda sahip olan herkes katılabilir."}},
    NamedText{"copyLink", {"Copy link", "Bağlantıyı kopyala"}},
    NamedText{"share", {"Share", "Paylaş"}},
    NamedText{"sendToFriends", {"Send to friends", "Arkadaşlara gönder"}},
    NamedText{
        "friendsShowUpHere",
        {"Friends who aren't in this server yet show up here.", "Bu sunucuda olmayan arkadaşların burada görünür."}},
    NamedText{"searchFriends", {"Search friends", "Arkadaş ara"}},
    NamedText{"noFriendMatches", {"No friend matches.", "Eşleşen arkadaş yok."}},
    NamedText{"send", {"Send", "Gönder"}},
    NamedText{"sent", {"Sent", "Gönderildi"}},
    NamedText{"replaceCodeTitle", {"Replace the invite code?", "Davet kodu değiştirilsin mi?"}},
    NamedText{"replaceCodeMessage",
              {"The current code will stop working immediately. Anyone who still has it will not be able to join, "
               "and everyone you want in will need the new code.",
               "Mevcut kod hemen çalışmaz hâle gelir. Kodu hâlâ elinde bulunduran kimse katılamaz; katılmasını "
               "istediğin herkesin yeni koda ihtiyacı olur."}},
    NamedText{"replaceCode", {"Replace code", "Kodu değiştir"}},
    NamedText{"newRole", {"New role", "Yeni rol"}},
    NamedText{"pickRole", {"Pick a role.", "Bir rol seç."}},
    NamedText{"editRole", {"Edit role", "Rolü düzenle"}},
    NamedText{"viewRole", {"View role", "Rolü görüntüle"}},
    NamedText{"deleteRole", {"Delete role", "Rolü sil"}},
    NamedText{"botRole", {"Bot role", "Bot rolü"}},
    NamedText{"save", {"Save", "Kaydet"}},
    NamedText{"roleName", {"Name", "Ad"}},
    NamedText{"colour", {"Colour", "Renk"}},
    NamedText{"display", {"Display", "Görünüm"}},
    NamedText{"displaySeparately", {"Display separately", "Ayrı göster"}},
    NamedText{"displaySeparatelyHint",
              {"Holders get their own heading in the member list.",
               "Bu role sahip olanlar üye listesinde kendi başlıkları altında görünür."}},
    NamedText{"mentionable", {"Mentionable", "Bahsedilebilir"}},
    NamedText{"mentionableHint",
              {"Anyone can ping the holders by name.", "Herkes bu role sahip olanlardan rolün adıyla bahsedebilir."}},
    NamedText{"permissions", {"Permissions", "İzinler"}},
    NamedText{"banned", {"Banned", "Yasaklılar"}},
    NamedText{"noMembers", {"No members", "Üye yok"}},
    NamedText{"noBans", {"No one is banned", "Yasaklı kimse yok"}},
    NamedText{"unban", {"Unban", "Yasağı kaldır"}},
    NamedText{"owner", {"Owner", "Sahip"}},
    NamedText{"noAssignableRoles", {"No roles you can hand out.", "Verebileceğin bir rol yok."}},
    NamedText{"youSuffix", {" (you)", " (sen)"}},
    NamedText{"bots", {"Bots", "Botlar"}},
    NamedText{"readAll", {"Read all", "Tümünü oku"}},
    NamedText{"noReadAllAsk", {"Doesn't ask to read all", "Tümünü okumak istemiyor"}},
    NamedText{"readAllTitle", {"Read every message?", "Her mesajı okusun mu?"}},
    NamedText{"makerSays", {"Its maker says", "Yapımcısı diyor ki"}},
    NamedText{"readAllFromNow",
              {"It reads only messages sent from now on. Members will see that it reads everything.",
               "Yalnızca bundan sonra gönderilen mesajları okur. Üyeler onun her şeyi okuduğunu görecek."}},
    NamedText{"dontAllow", {"Don't allow", "İzin verme"}},
    NamedText{"allow", {"Allow", "İzin ver"}},
    NamedText{
        "channelSoon",
        {"This channel opens here once channels are ready.", "Kanallar hazır olduğunda bu kanal burada açılacak."}},
};

// A complete line in both languages: nothing is joined to it, unlike the Before and After pairs
// further down.
inline constexpr TextPair kNameRequired{"Give the server a name.", "Sunucuya bir ad ver."};
// For input that can't be a code at all, where the user has to correct what they typed.
// kInviteNotValid is for a code whose invite is gone, where typing it again won't help.
inline constexpr TextPair kNotAnInviteCode{"That doesn't look like an invite code.",
                                           "Bu bir davet kodu gibi görünmüyor."};
// Asks for a fresh code because the one entered no longer leads to a server.
inline constexpr TextPair kInviteNotValid{"That invite isn't valid. Ask for a fresh code.",
                                          "Bu davet geçerli değil. Yeni bir kod iste."};
// Names both causes in one sentence, so it stays true whether the server was removed or only this
// user's membership ended.
inline constexpr TextPair kServerGoneLine{"This server is gone, or you're no longer in it.",
                                          "Bu sunucu artık yok ya da artık sunucuda değilsin."};
// The channel's counterpart of the line above: it covers a deleted channel as well as one the user
// has lost sight of.
inline constexpr TextPair kChannelGoneLine{"This channel is gone, or you can no longer see it.",
                                           "Bu kanal artık yok ya da artık onu göremiyorsun."};
// The same words as the table's "couldNotLoad". They are separate strings, so a change of wording
// has to be made in both places.
inline constexpr TextPair kCouldNotLoad{"Couldn't load this.", "Bu yüklenemedi."};
// The leading space is part of the text: "Deniz" and this give "Deniz (you)". The table's
// "youSuffix" holds the same words and has to change with it.
inline constexpr TextPair kYouSuffix{" (you)", " (sen)"};
// "Leave “" + name + "”? …" around the server's name.
inline constexpr TextPair kLeaveBefore{"Leave “", "“"};
// Closes the quotation mark that kLeaveBefore opens, so neither half can lose its mark alone. For
// a server named Chess the English reads “Leave “Chess”? You will need…”, while in Turkish the
// whole question follows the name.
inline constexpr TextPair kLeaveAfter{"”? You will need a fresh invite to return.",
                                      "” sunucusundan ayrılmak istiyor musun? Geri dönmek için yeni bir davete "
                                      "ihtiyacın olacak."};
// "Invite to " + name; in Turkish the name comes first.
inline constexpr TextPair kInviteToBefore{"Invite to ", ""};
// Empty in English, where the name ends the line: "Invite to Chess". Turkish gives "Chess
// sunucusuna davet et", so its half starts with the space that parts it from the name.
inline constexpr TextPair kInviteToAfter{"", " sunucusuna davet et"};
// Here both halves have text in both languages, because the Turkish name stands in the middle: "Bu
// koda sahip olan herkes Chess sunucusuna katılabilir."
inline constexpr TextPair kInviteAnyoneBefore{"Anyone with this code can join ", "Bu koda sahip olan herkes "};
// In English only the full stop is left after the name. The table's "inviteAnyone" is the form of
// this sentence that needs no server name.
inline constexpr TextPair kInviteAnyoneAfter{".", " sunucusuna katılabilir."};
inline constexpr TextPair kInviteLinkCopied{"Invite link copied", "Davet bağlantısı kopyalandı"};
// "Updated" fits a first picture and a replacement alike, although the table labels those two
// actions differently.
inline constexpr TextPair kServerPictureUpdated{"Server picture updated", "Sunucu resmi güncellendi"};
inline constexpr TextPair kServerPictureRemoved{"Server picture removed", "Sunucu resmi kaldırıldı"};
// Repeats the table's "botRole", so both need the same edit.
inline constexpr TextPair kBotRole{"Bot role", "Bot rolü"};
inline constexpr TextPair kRoleWord{"Role", "Rol"};
// Tells the user how far a change here reaches: no member is outside this role.
inline constexpr TextPair kEveryoneNotice{
    "Every member holds this role. Its permissions are what an ordinary member may do here.",
    "Her üye bu role sahiptir. İzinleri, sıradan bir üyenin burada neler yapabileceğini belirler."};
// "Colour " and six hexadecimal digits.
inline constexpr TextPair kColourLabel{"Colour ", "Renk "};
// Takes the place of the whole label, not just of the digits, since kColourLabel alone would end
// in a bare space.
inline constexpr TextPair kNoColour{"No colour", "Renk yok"};
inline constexpr TextPair kCannotGrant{"You can't hand out a permission you don't hold yourself.",
                                       "Kendinde olmayan bir izni veremezsin."};
// Both halves are the same English word and differ only in the capital, so the text still depends
// on the language and can't serve as a fixed identifier.
inline constexpr TextPair kEveryoneName{"Everyone", "everyone"};
// The same words as the table's "newRole"; keep the two alike.
inline constexpr TextPair kNewRoleTitle{"New role", "Yeni rol"};
// "“" + name + "” is held by " + count phrase + ". They lose it, …"
inline constexpr TextPair kDeleteRoleBefore{"“", "“"};
// Closes the quotation mark opened before the role's name. The English verb is in this piece,
// whereas the Turkish one comes with the count phrase.
inline constexpr TextPair kDeleteRoleMiddle{"” is held by ", "” rolü "};
// Begins with the full stop that ends the count phrase. A role named Mods with 3 holders reads
// “Mods” is held by 3 members. They lose it, and so on; the Turkish opens “Mods” rolü 3 üyede var.
inline constexpr TextPair kDeleteRoleAfter{
    ". They lose it, and every channel exception naming it goes with it.",
    ". Sahipleri bu rolü kaybeder; rolü anan her kanal istisnası da onunla birlikte silinir."};
// The Turkish count phrases carry the sentence's verb ("yok", "var"), so they fit after
// kDeleteRoleMiddle but not as a bare count elsewhere.
inline constexpr TextPair kNoHoldersPhrase{"no members", "hiçbir üyede yok"};
// The number is already in the text, so nothing goes before it. English needs this form for the
// singular; kHoldersPhrase follows a number, as in "2 members".
inline constexpr TextPair kOneHolderPhrase{"1 member", "1 üyede var"};
// After the count.
inline constexpr TextPair kHoldersPhrase{" members", " üyede var"};
// A complete phrase for exactly one, with kPeopleAfter for other counts. Turkish keeps the same
// noun after any number, so only the English differs in form.
inline constexpr TextPair kOnePerson{"1 person", "1 kişi"};
// Follows the number and brings its own space: 5 gives "5 people" and "5 kişi".
inline constexpr TextPair kPeopleAfter{" people", " kişi"};
// Reads the same in both languages, as the Turkish word is also "bot"; only the plural below
// differs.
inline constexpr TextPair kOneBot{"1 bot", "1 bot"};
inline constexpr TextPair kBotsAfter{" bots", " bot"};
// The same words as the table's "members", to be changed together.
inline constexpr TextPair kMembersLabel{"Members", "Üyeler"};
// "Bots — " and the number of bots.
inline constexpr TextPair kBotsLabel{"Bots — ", "Botlar — "};
// "Banned by " + name; in Turkish the name comes first.
inline constexpr TextPair kBannedByBefore{"Banned by ", ""};
// With the name Deniz the pair gives "Banned by Deniz" and "Deniz tarafından yasaklandı"; each
// language leaves one half empty.
inline constexpr TextPair kBannedByAfter{"", " tarafından yasaklandı"};
// Names nobody and so takes no value, unlike the pair above.
inline constexpr TextPair kBannedByAdmin{"Banned by an admin", "Bir yönetici tarafından yasaklandı"};
inline constexpr TextPair kDeletedAccount{"Deleted account", "Silinmiş hesap"};
// The bots tab's count: the number, " of ", the limit and " bots".
inline constexpr TextPair kBotCountOf{" of ", "/"};
// Ends the text begun with kBotCountOf: 3 bots of a limit of 10 give "3 of 10 bots" and "3/10
// bot". The Turkish slash has no spaces around it.
inline constexpr TextPair kBotCountAfter{" bots", " bot"};
// Whole for one command, number included; longer counts use the number and the piece below.
inline constexpr TextPair kOneCommand{"1 command", "1 komut"};
// After the count.
inline constexpr TextPair kCommandsAfter{" commands", " komut"};
// "added by " + name; in Turkish the name comes first.
inline constexpr TextPair kAddedByBefore{"added by ", ""};
// For Deniz this gives "added by Deniz" and "Deniz ekledi". The English starts in lower case,
// unlike "Banned by".
inline constexpr TextPair kAddedByAfter{"", " ekledi"};
// After the bot's name.
inline constexpr TextPair kReadAllWants{
    " wants to read every message in the channels it can see. Its maker's computer will see them. Without this, it "
    "sees only messages meant for it: its commands and mentions of it.",
    ", gördüğü kanallardaki her mesajı okumak istiyor. Yapımcısının bilgisayarı bunları görecek. Bu olmadan yalnızca "
    "kendisine yönelik mesajları görür: komutlarını ve kendisinden bahsedilen mesajları."};
// The heading without a member's name; kRolesFor is the one that a name follows.
inline constexpr TextPair kRolesTitle{"Roles", "Roller"};
// "Roles — " and the member's name.
inline constexpr TextPair kRolesFor{"Roles — ", "Roller — "};
// Ends in a colon and a space because the reason is put straight after it.
inline constexpr TextPair kTakenDownLine{"Taken down by Kavru: ", "Kavru tarafından kapatıldı: "};
// Follows the server's name as the subject of the sentence, hence the leading space and the
// lower-case start: "Chess can't be opened…".
inline constexpr TextPair kTakenDownFirst{
    " can't be opened, and its members no longer see it. Nothing in it has been "
    "deleted.",
    " açılamıyor ve üyeleri artık onu görmüyor. İçindeki hiçbir şey silinmedi."};
// Shorter than kTakenDownLine, since the dialog's message has already said what happened by the
// time it gives the reason.
inline constexpr TextPair kTakenDownReason{"Reason: ", "Neden: "};
// The support address goes between this and the next piece. In Turkish this half holds only "to
// ask", and the verb comes after the address.
inline constexpr TextPair kTakenDownAskBefore{"To ask about it, write to ", "Sormak için "};
// English ends its sentence right after the address, while Turkish first has to finish it with
// "adresine yaz".
inline constexpr TextPair kTakenDownAskAfter{". You can still delete the server.",
                                             " adresine yaz. Sunucuyu yine de silebilirsin."};

}  // namespace kavru::servers
