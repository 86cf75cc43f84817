// Your bots through the screens of the real program against the development
// service: a bot made from the bots page opens its page with its secret key
// shown once; it is renamed there, and a new key replaces the old one.

#include "tests/e2e/app/group_journey_steps.h"

namespace kavru {
namespace {

using devtest::Device;
using devtest::Http;
using devtest::Json;
using devtest::pollUntil;

class YourBotsE2E : public devtest::journey::JourneyE2E {};

TEST_F(YourBotsE2E, ABotIsMadeRenamedAndGivenANewKeyShownOnce) {
    Device alice(folder("alice"), service.base());
    const std::string aliceId = signUpCompact(alice, "alice");
    ASSERT_FALSE(aliceId.empty());
    Http http(service.base());
    ASSERT_EQ(http.post("/_test/makers/" + aliceId, Json{{"limit", 2}}).status, 200);

    ASSERT_EQ(alice.command("go /settings/bots"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait your-bots-page 10000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "prop your-bots-count text", "0 of 2"), "0 of 2") << qPrintable(alice.errors());

    // Made from the sheet: its page opens at once with the key.
    ASSERT_EQ(alice.command("click your-bots-new"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait new-bot-display-name 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type new-bot-display-name Helper"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type new-bot-username helper_bot"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click new-bot-create"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait secret-key-box 20000"), "ok") << qPrintable(alice.errors());
    const QString firstKey = alice.command("prop secret-key-text text");
    EXPECT_TRUE(firstKey.contains(QStringLiteral(":"))) << qPrintable(firstKey);
    EXPECT_EQ(alice.command("prop bot-page-username text"), "@helper_bot") << qPrintable(alice.errors());

    // Renamed: Save shows while the name differs, the done key saves, and
    // Save goes once the name is saved.
    ASSERT_EQ(alice.command("type bot-page-display-name Two"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait bot-page-display-name-save 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("key bot-page-display-name Return"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "prop bot-page-name name", "HelperTwo"), "HelperTwo") << qPrintable(alice.errors());
    EXPECT_TRUE(devtest::waitGone(alice, "bot-page-display-name-save")) << qPrintable(alice.errors());

    // "I've saved it": the key is gone for good.
    ASSERT_EQ(alice.command("key secret-key-saved Return"), "ok") << qPrintable(alice.errors());
    EXPECT_TRUE(devtest::waitGone(alice, "secret-key-box")) << qPrintable(alice.errors());
    const QString firstFingerprint = alice.command("prop bot-page-fingerprint text");

    // A new key shows once, with a new fingerprint.
    ASSERT_EQ(alice.command("key bot-page-new-secret-key Return"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait secret-key-box 20000"), "ok") << qPrintable(alice.errors());
    const QString secondKey = alice.command("prop secret-key-text text");
    EXPECT_NE(secondKey, firstKey);
    EXPECT_NE(alice.command("prop bot-page-fingerprint text"), firstFingerprint) << qPrintable(alice.errors());

    // Back to the list: the bot counts against the limit.
    ASSERT_EQ(alice.command("click your-bots-back"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "prop your-bots-count text", "1 of 2"), "1 of 2") << qPrintable(alice.errors());
    EXPECT_TRUE(devtest::waitGone(alice, "secret-key-box")) << qPrintable(alice.errors());

    alice.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
}

}  // namespace
}  // namespace kavru
