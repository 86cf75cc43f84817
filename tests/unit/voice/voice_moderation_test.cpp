/*
 * Checks how voice moderation notices, the line about people sharing and the encryption refusal
 * read in English and Turkish, and that moderation orders turn into toasts. The wording checks are
 * tables whose cases run through both languages. The toast check instead drives a bloc from the
 * shared fixture: it enters a channel, puts an order on the fake signalling stream, drains the
 * loop and reads what landed on a recording shelf.
 */
#include "features/voice/voice_moderation.h"
#include "features/voice/voice_texts.h"
#include "tests/unit/voice/voice_fakes.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

// The toast test keeps the address of this result, so the reference has to name an object that
// outlives the call.
const AppLocalizations& voiceModerationEn() {
    return lookupAppLocalizations(QStringLiteral("en"));
}

const AppLocalizations& voiceModerationTr() {
    return lookupAppLocalizations(QStringLiteral("tr"));
}

calls::VoiceModerator voiceModerationMod(std::optional<QString> username, std::optional<QString> displayName) {
    return calls::VoiceModerator{QStringLiteral("mod"), std::move(username), std::move(displayName)};
}

TEST(VoiceModerationLine, WordsEveryOrderInBothLanguages) {
    struct Case {
        const char* name;
        VoiceModerationNotice notice;
        QString en;
        QString tr;
    };
    // The three moderators cover the choice of name. " Mod " is expected to be trimmed to "Mod", a
    // display name of blanks falls back to the username "modder", and with neither name the line
    // speaks of "a moderator".
    const auto named = voiceModerationMod(QStringLiteral("modder"), QStringLiteral(" Mod "));
    const auto blankDisplay = voiceModerationMod(QStringLiteral("modder"), QStringLiteral("  "));
    const auto nameless = voiceModerationMod(std::nullopt, std::nullopt);
    // The second member of a notice is the channel's name, if known; the id "l" in the order never
    // shows up in the text. The last case has names that look like place holders. With a template
    // such as "Moved to #%1 by %2", filling in one name after the other would put "%1" in first
    // and then replace it again, giving "#%2 by %2". The expected "#%1 by %2" needs both names
    // filled in together.
    const std::vector<Case> cases = {
        {"disconnect, nameless",
         {calls::VoiceDisconnectOrder{nameless, "a"}, std::nullopt},
         "Disconnected by a moderator",
         "Bağlantın bir moderatör tarafından kesildi"},
        {"disconnect, named",
         {calls::VoiceDisconnectOrder{named, "a"}, std::nullopt},
         "Disconnected by Mod",
         "Bağlantın Mod tarafından kesildi"},
        {"move, nameless, no channel",
         {calls::VoiceMoveOrder{nameless, "a", "l"}, std::nullopt},
         "Moved to another channel by a moderator",
         "Bir moderatör seni başka bir kanala taşıdı"},
        {"move, blank display name, no channel",
         {calls::VoiceMoveOrder{blankDisplay, "a", "l"}, std::nullopt},
         "Moved to another channel by modder",
         "modder seni başka bir kanala taşıdı"},
        {"move, nameless, channel",
         {calls::VoiceMoveOrder{nameless, "a", "l"}, QStringLiteral("Lounge")},
         "Moved to #Lounge by a moderator",
         "Bir moderatör seni #Lounge kanalına taşıdı"},
        {"move, named, channel",
         {calls::VoiceMoveOrder{named, "a", "l"}, QStringLiteral("Lounge")},
         "Moved to #Lounge by Mod",
         "Mod seni #Lounge kanalına taşıdı"},
        {"a name that looks like a place holder",
         {calls::VoiceMoveOrder{voiceModerationMod(std::nullopt, QStringLiteral("%2")), "a", "l"},
          QStringLiteral("%1")},
         "Moved to #%1 by %2",
         "%2 seni #%1 kanalına taşıdı"},
    };
    for (const auto& c : cases) {
        // Names the case in the message of either check below, as both languages run in one
        // iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voiceModerationLine(voiceModerationEn(), c.notice), c.en);
        EXPECT_EQ(voiceModerationLine(voiceModerationTr(), c.notice), c.tr);
    }
}

// Sharing is the default here, so a test has to pass false for an occupant who is merely present.
social::VoiceOccupant voiceModerationSharer(const QString& id, std::optional<QString> username,
                                            std::optional<QString> displayName, bool sharing = true) {
    social::VoiceOccupant occupant;
    occupant.userId = id;
    occupant.username = std::move(username);
    occupant.displayName = std::move(displayName);
    occupant.sharing = sharing;
    return occupant;
}

TEST(VoiceSharingLine, NamesTheOthersWhoShare) {
    struct Case {
        const char* name;
        std::vector<social::VoiceOccupant> occupants;
        bool anyone;
        std::optional<QString> en;
        std::optional<QString> tr;
    };
    // "me" is the id later passed as the own user. The display name of nobody is a single blank
    // and there is no username, which has to end in "Someone" rather than an empty name. Occupant
    // idle is present without sharing and must not be counted.
    const auto self = voiceModerationSharer("me", QStringLiteral("me"), std::nullopt);
    const auto bob = voiceModerationSharer("bob", QStringLiteral("bob"), QStringLiteral("Bob"));
    const auto nobody = voiceModerationSharer("x", std::nullopt, QStringLiteral(" "));
    const auto idle = voiceModerationSharer("carol", QStringLiteral("carol"), std::nullopt, false);
    // The two functions differ on the own user: with self as the one sharer anyoneSharing is true,
    // yet there is no line, because the line speaks of others. One other sharer is named, more are
    // counted. In the last case bob and nobody make 2, with self left out and the nameless one
    // still counted.
    const std::vector<Case> cases = {
        {"nobody shares", {idle}, false, std::nullopt, std::nullopt},
        {"only the own user", {self, idle}, true, std::nullopt, std::nullopt},
        {"one other", {self, bob}, true, QStringLiteral("Bob is sharing"), QStringLiteral("Bob paylaşıyor")},
        {"one without a name", {nobody}, true, QStringLiteral("Someone is sharing"), QStringLiteral("Biri paylaşıyor")},
        {"two others",
         {bob, nobody, self},
         true,
         QStringLiteral("2 people are sharing"),
         QStringLiteral("2 kişi paylaşıyor")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(anyoneSharing(c.occupants), c.anyone);
        EXPECT_EQ(sharingByOthersLine(voiceModerationEn(), c.occupants, QStringLiteral("me")), c.en);
        EXPECT_EQ(sharingByOthersLine(voiceModerationTr(), c.occupants, QStringLiteral("me")), c.tr);
    }
}

class VoiceModerationToastsTest : public VoiceBlocFixture {};

// Keeps the texts in the order they were shown, repeats included, so a dropped or merged toast
// shows up in the list.
class VoiceModerationTestShelf final : public ToastShelf {
public:
    void showToast(const QString& text) override { shown.push_back(text); }
    QStringList shown;
};

TEST_F(VoiceModerationToastsTest, EveryNoticeIsAToastEvenTwoEqualOnes) {
    VoiceModerationTestShelf shelf;
    const AppLocalizations* language = &voiceModerationEn();
    // The callback captures the pointer by reference, so changing language later changes what it
    // returns. This lets the test prove that the wording is looked up for each notice and not
    // fixed when the toasts are built.
    VoiceModerationToasts toasts(*bloc, shelf, [&language]() -> const AppLocalizations& { return *language; });
    const calls::VoiceDisconnectOrder order{voiceModerationMod(std::nullopt, QStringLiteral("Mod")),
                                            QStringLiteral("a")};
    // The channel entered has the same id as the one in the order. It is entered again before the
    // second order, so both orders meet the same starting state.
    enter(QStringLiteral("a"));
    signalling.orders.add(order);
    // The first order has to be handled before the language changes below; without this drain it
    // could still be waiting and come out in Turkish.
    drain();
    language = &voiceModerationTr();
    enter(QStringLiteral("a"));
    signalling.orders.add(order);
    drain();
    // One and the same order was sent twice, so two entries show that an equal notice is not
    // swallowed as a repeat.
    EXPECT_EQ(shelf.shown, (QStringList{"Disconnected by Mod", "Bağlantın Mod tarafından kesildi"}));
}

TEST(VoiceTexts, TheRefusalOfADeviceThatCannotEncrypt) {
    EXPECT_EQ(kVoiceNoFrameEncryption.pick(voiceModerationEn()),
              QStringLiteral("This device can't encrypt voice. Update Kavru to join."));
    EXPECT_EQ(kVoiceNoFrameEncryption.pick(voiceModerationTr()),
              QStringLiteral("Bu cihaz sesi şifreleyemiyor. Katılmak için Kavru'yu güncelle."));
}

}  // namespace
}  // namespace kavru::voice::test
