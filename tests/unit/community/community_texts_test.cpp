#include "core/community/community_texts.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavru::community {
namespace {

TEST(CommunityTexts, ServerAndChannelTextsInBothLanguages) {
    using Word = std::function<QString(const AppLocalizations&)>;
    struct Case {
        const char* name;
        Word word;
        const char* en;
        const char* tr;
    };
    const auto pair = [](const TextPair& text) { return [&text](const AppLocalizations& t) { return text.pick(t); }; };
    const Case cases[] = {
        {"grant rule", pair(kPermissionGrantRule), "You can't hand out a permission you don't hold yourself.",
         "Kendinde olmayan bir izni veremezsin."},
        {"allow", pair(kOverrideAllow), "Allow", "İzin ver"},
        {"deny", pair(kOverrideDeny), "Deny", "Engelle"},
        {"inherit", pair(kOverrideInherit), "Inherit", "Devral"},
        {"counts(1, 0)", [](const AppLocalizations& t) { return membersPageCounts(t, 1, 0); }, "1 person · 0 bots",
         "1 kişi · 0 bot"},
        {"counts(0, 1)", [](const AppLocalizations& t) { return membersPageCounts(t, 0, 1); }, "0 people · 1 bot",
         "0 kişi · 1 bot"},
        {"counts(12345, 2)", [](const AppLocalizations& t) { return membersPageCounts(t, 12345, 2); },
         "12345 people · 2 bots", "12345 kişi · 2 bot"},
        {"ban(1)", [](const AppLocalizations& t) { return kBulkBanTitle.pick(t, 1); }, "Ban 1 member?",
         "1 üye yasaklansın mı?"},
        {"ban(3)", [](const AppLocalizations& t) { return kBulkBanTitle.pick(t, 3); }, "Ban 3 members?",
         "3 üye yasaklansın mı?"},
        {"ban(0)", [](const AppLocalizations& t) { return kBulkBanTitle.pick(t, 0); }, "Ban 0 members?",
         "0 üye yasaklansın mı?"},
        {"kick(1)", [](const AppLocalizations& t) { return kBulkKickTitle.pick(t, 1); }, "Kick 1 member?",
         "1 üye atılsın mı?"},
        {"kick(1000)", [](const AppLocalizations& t) { return kBulkKickTitle.pick(t, 1000); }, "Kick 1000 members?",
         "1000 üye atılsın mı?"},
    };
    const AppLocalizations& en = lookupAppLocalizations(u"en");
    const AppLocalizations& tr = lookupAppLocalizations(u"tr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.word(en), QString::fromUtf8(c.en));
        EXPECT_EQ(c.word(tr), QString::fromUtf8(c.tr));
    }
}

}  // namespace
}  // namespace kavru::community
