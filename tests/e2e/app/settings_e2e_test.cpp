// The settings through the screens of the real program against the
// development service, starting from the settings list: the profile edited
// and a blocked user unblocked on a compact window; a bot made, seen among
// your bots and deleted in the workspace of a wide one; the release notes
// over the shell after an update, and again from the About page; the theme
// and language chosen from the list, kept over a restart and given back to
// the system; the language category kept across a tab switch and a narrow
// window.

#include "tests/e2e/app/group_journey_steps.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace kavru {
namespace {

using devtest::Device;
using devtest::Http;
using devtest::Json;
using devtest::pollUntil;

class SettingsE2E : public devtest::journey::JourneyE2E {};

// Asserts one device command answers "ok", naming the device's errors.
#define SETTINGS_STEP(device, line)                                                                           \
    ASSERT_EQ((device).command(line), "ok")                                                                   \
        << qPrintable((device).errors()) << " at " << qPrintable((device).command("location")) << " showing " \
        << qPrintable((device).command("findall route-page-")) << " "                                         \
        << qPrintable((device).command("findall profile-"))

TEST_F(SettingsE2E, FromTheListTheProfileIsEditedAndABlockedUserUnblocked) {
    Http http(service.base());
    const devtest::Account carol = devtest::signUp(http, "carol");
    Device alice(folder("alice"), service.base());
    const std::string aliceId = signUpCompact(alice, "alice");
    ASSERT_FALSE(aliceId.empty());
    makeFriends(aliceId, carol.userId);

    // The "You" tab is the settings list; its card opens the profile.
    SETTINGS_STEP(alice, "click tab-you");
    SETTINGS_STEP(alice, "wait settings-list 30000");
    SETTINGS_STEP(alice, "click settings-profile-card");
    SETTINGS_STEP(alice, "wait display_name_field 30000");
    SETTINGS_STEP(alice, "type display_name_field Alice Demir");
    SETTINGS_STEP(alice, "click profile-save");
    const auto servedName = [&] {
        const Json body = http.get("/v1/users/" + aliceId, carol.access).body;
        return body.is_object() && body.contains("display_name") && body["display_name"].is_string()
                   ? body["display_name"].get<std::string>()
                   : std::string();
    };
    EXPECT_TRUE(devtest::pollFor([&] { return servedName() == "Alice Demir"; })) << servedName();
    // Saved, the profile closes onto the list, which shows the new name.
    SETTINGS_STEP(alice, "wait settings-list 30000");
    EXPECT_TRUE(devtest::waitGone(alice, "profile-page")) << qPrintable(alice.errors());

    // Carol blocked from her profile, then unblocked from the list's
    // "Blocked users".
    SETTINGS_STEP(alice, "push /users/" + QString::fromStdString(carol.userId));
    SETTINGS_STEP(alice, "wait user-profile-more 30000");
    SETTINGS_STEP(alice, "click user-profile-more");
    SETTINGS_STEP(alice, "wait row-block 5000");
    SETTINGS_STEP(alice, "click row-block");
    SETTINGS_STEP(alice, "wait block-confirm 5000");
    SETTINGS_STEP(alice, "click block-confirm");
    const Json blocked =
        devtest::storedWhen(service.base(), aliceId, [](const Json& s) { return !s["blocks"].empty(); });
    EXPECT_EQ(blocked["blocks"], Json::array({carol.userId})) << blocked.dump();
    SETTINGS_STEP(alice, "go /settings");
    SETTINGS_STEP(alice, "wait settings_blocked_users_row 30000");
    SETTINGS_STEP(alice, "click settings_blocked_users_row");
    const QString row = "blocked-user-" + QString::fromStdString(carol.userId);
    SETTINGS_STEP(alice, "wait " + row + " 15000");
    SETTINGS_STEP(alice, "click blocked-user-unblock-" + QString::fromStdString(carol.userId));
    const Json unblocked =
        devtest::storedWhen(service.base(), aliceId, [](const Json& s) { return s["blocks"].empty(); });
    EXPECT_EQ(unblocked["blocks"], Json::array()) << unblocked.dump();
    EXPECT_TRUE(devtest::waitGone(alice, row)) << qPrintable(alice.errors());

    alice.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
}

TEST_F(SettingsE2E, InTheWorkspaceABotIsMadeSeenAmongYourBotsAndDeleted) {
    Device alice(folder("alice"), service.base());
    const std::string aliceId = signUpCompact(alice, "alice");
    ASSERT_FALSE(aliceId.empty());
    Http http(service.base());
    ASSERT_EQ(http.post("/_test/makers/" + aliceId, Json{{"limit", 2}}).status, 200);
    SETTINGS_STEP(alice, "setbounds 0 0 1100 800");

    // "Your bots" shows beside the list; nothing is pushed over it.
    SETTINGS_STEP(alice, "go /settings");
    SETTINGS_STEP(alice, "wait settings-workspace 30000");
    SETTINGS_STEP(alice, "wait settings_your_bots_row 15000");
    SETTINGS_STEP(alice, "click settings_your_bots_row");
    SETTINGS_STEP(alice, "wait settings-detail-bots 30000");
    EXPECT_EQ(pollUntil(alice, "prop your-bots-count text", "0 of 2"), "0 of 2") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("location"), "/settings");
    EXPECT_EQ(alice.command("prop settings-categories visible"), "true");

    // Made from the sheet: its page opens in place with its key.
    SETTINGS_STEP(alice, "click your-bots-new");
    SETTINGS_STEP(alice, "wait new-bot-display-name 5000");
    SETTINGS_STEP(alice, "type new-bot-display-name Helper");
    SETTINGS_STEP(alice, "type new-bot-username helper_bot");
    SETTINGS_STEP(alice, "click new-bot-create");
    SETTINGS_STEP(alice, "wait secret-key-box 20000");
    SETTINGS_STEP(alice, "key secret-key-saved Return");
    EXPECT_TRUE(devtest::waitGone(alice, "secret-key-box")) << qPrintable(alice.errors());

    // Back to the list: the bot is among your bots.
    SETTINGS_STEP(alice, "click your-bots-back");
    SETTINGS_STEP(alice, "wait your-bots-row-helper_bot 30000");
    EXPECT_EQ(pollUntil(alice, "prop your-bots-count text", "1 of 2"), "1 of 2") << qPrintable(alice.errors());

    // Deleted from its page (its button at the foot, pressed by key), after
    // the question.
    SETTINGS_STEP(alice, "click your-bots-row-helper_bot");
    SETTINGS_STEP(alice, "wait bot-page-delete 30000");
    SETTINGS_STEP(alice, "key bot-page-delete Return");
    SETTINGS_STEP(alice, "wait bot-page-delete-confirm 5000");
    SETTINGS_STEP(alice, "click bot-page-delete-confirm");
    EXPECT_TRUE(devtest::waitGone(alice, "your-bots-row-helper_bot")) << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "prop your-bots-count text", "0 of 2"), "0 of 2") << qPrintable(alice.errors());

    // Read again from the service: still none.
    SETTINGS_STEP(alice, "click settings_theme_row");
    SETTINGS_STEP(alice, "wait theme_mode_dark 30000");
    SETTINGS_STEP(alice, "click settings_your_bots_row");
    SETTINGS_STEP(alice, "wait settings-detail-bots 30000");
    EXPECT_EQ(pollUntil(alice, "prop your-bots-count text", "0 of 2"), "0 of 2") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("wait your-bots-row-helper_bot 500"), "timeout");

    alice.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
}

// The seen release marker in a closed device's keychain (the development
// mode's file): read, or written when `write` is given.
QString seenMarkerOf(const QString& root, const std::optional<QString>& write = std::nullopt) {
    QFile file(root + "/data/kavru/dev-keychain/keychain.json");
    if (!file.open(QIODevice::ReadWrite)) return {};
    QJsonObject items = QJsonDocument::fromJson(file.readAll()).object();
    if (write) {
        items.insert(QStringLiteral("whats_new_seen"), *write);
        file.resize(0);
        file.write(QJsonDocument(items).toJson());
    }
    return items.value(QStringLiteral("whats_new_seen")).toString();
}

TEST_F(SettingsE2E, AfterAnUpdateTheNotesShowOverTheShellOnceAndTheAboutPageOpensThemAgain) {
    {
        Device alice(folder("alice"), service.base());
        ASSERT_FALSE(signUpCompact(alice, "alice").empty());
        alice.command("close");
        ASSERT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    }
    // Last seen: the version before this one.
    ASSERT_EQ(seenMarkerOf(folder("alice"), QStringLiteral("1.0.8")), QStringLiteral("1.0.8"));
    {
        Device alice(folder("alice"), service.base());
        ASSERT_TRUE(alice.started());
        SETTINGS_STEP(alice, "wait home-shell 30000");
        SETTINGS_STEP(alice, "wait whats-new-sheet 20000");
        EXPECT_EQ(alice.command("prop whats-new-heading text"), "What's new in 1.0.9");
        SETTINGS_STEP(alice, "click whats-new-got-it");
        EXPECT_TRUE(devtest::waitGone(alice, "whats-new-sheet")) << qPrintable(alice.errors());
        // The About page, over the shell, opens the newest notes again,
        // whenever asked.
        SETTINGS_STEP(alice, "push /settings/about");
        SETTINGS_STEP(alice, "wait about_whats_new 30000");
        SETTINGS_STEP(alice, "click about_whats_new");
        SETTINGS_STEP(alice, "wait whats-new-sheet 30000");
        SETTINGS_STEP(alice, "click whats-new-got-it");
        EXPECT_TRUE(devtest::waitGone(alice, "whats-new-sheet")) << qPrintable(alice.errors());
        alice.command("close");
        ASSERT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    }
    EXPECT_EQ(seenMarkerOf(folder("alice")), QStringLiteral("1.0.9"));
    // Seen: the next start shows nothing.
    Device again(folder("alice"), service.base());
    ASSERT_TRUE(again.started());
    SETTINGS_STEP(again, "wait home-shell 30000");
    EXPECT_EQ(again.command("wait whats-new-sheet 2000"), "timeout");
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

// A closed or running device's keychain items (the development mode's file).
QJsonObject settingsKeychainOf(const QString& root) {
    QFile file(root + "/data/kavru/dev-keychain/keychain.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST_F(SettingsE2E, DarkAndTurkishFromTheListReRenderTheWindowARestartKeepsThemAndSystemDefaultForgetsTheLanguage) {
    QString lightCanvas;
    {
        Device alice(folder("alice"), service.base());
        ASSERT_FALSE(signUpCompact(alice, "alice").empty());
        SETTINGS_STEP(alice, "click tab-you");
        SETTINGS_STEP(alice, "wait settings-list 30000");
        EXPECT_EQ(alice.command("prop settings-title title"), "Settings");
        lightCanvas = alice.command("prop settings-page color");

        // Each page opens from its row and closes by its back button.
        SETTINGS_STEP(alice, "click settings_theme_row");
        SETTINGS_STEP(alice, "wait theme_mode_dark 30000");
        SETTINGS_STEP(alice, "click theme_mode_dark");
        EXPECT_TRUE(devtest::pollFor(
            [&] { return settingsKeychainOf(folder("alice")).value("theme_mode").toString() == "dark"; }, 30000));
        SETTINGS_STEP(alice, "click settings-page-back");
        SETTINGS_STEP(alice, "wait settings-list 30000");
        SETTINGS_STEP(alice, "click settings_language_row");
        SETTINGS_STEP(alice, "wait language_tr 30000");
        SETTINGS_STEP(alice, "click language_tr");
        EXPECT_TRUE(devtest::pollFor(
            [&] { return settingsKeychainOf(folder("alice")).value("language_choice").toString() == "tr"; }, 30000));
        SETTINGS_STEP(alice, "click settings-page-back");
        SETTINGS_STEP(alice, "wait settings-list 30000");
        // The window is drawn again in both at once.
        EXPECT_EQ(pollUntil(alice, "prop settings-title title", "Ayarlar", 30000), "Ayarlar")
            << qPrintable(alice.errors());
        EXPECT_TRUE(devtest::pollFor([&] { return alice.command("prop settings-page color") != lightCanvas; }, 30000))
            << qPrintable(lightCanvas);
        alice.command("close");
        ASSERT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    }
    Device again(folder("alice"), service.base());
    ASSERT_TRUE(again.started());
    SETTINGS_STEP(again, "wait home-shell 30000");
    SETTINGS_STEP(again, "setbounds 0 0 700 800");
    SETTINGS_STEP(again, "wait tab-you 30000");
    SETTINGS_STEP(again, "click tab-you");
    SETTINGS_STEP(again, "wait settings-list 30000");
    EXPECT_EQ(pollUntil(again, "prop settings-title title", "Ayarlar", 30000), "Ayarlar") << qPrintable(again.errors());
    EXPECT_NE(again.command("prop settings-page color"), lightCanvas);

    // "Sistem varsayılanı" deletes the stored choice; this device's system
    // speaks English. The theme stays.
    SETTINGS_STEP(again, "click settings_language_row");
    SETTINGS_STEP(again, "wait language_system 30000");
    EXPECT_EQ(again.command("prop language_system title"), "Sistem varsayılanı");
    SETTINGS_STEP(again, "click language_system");
    EXPECT_TRUE(
        devtest::pollFor([&] { return !settingsKeychainOf(folder("alice")).contains("language_choice"); }, 30000))
        << qPrintable(QJsonDocument(settingsKeychainOf(folder("alice"))).toJson());
    SETTINGS_STEP(again, "click settings-page-back");
    SETTINGS_STEP(again, "wait settings-list 30000");
    EXPECT_EQ(pollUntil(again, "prop settings-title title", "Settings", 30000), "Settings")
        << qPrintable(again.errors());
    EXPECT_EQ(settingsKeychainOf(folder("alice")).value("theme_mode").toString(), "dark");
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

TEST_F(SettingsE2E, LanguageStaysSelectedAcrossATabSwitchAndANarrowWindow) {
    Device alice(folder("alice"), service.base());
    ASSERT_FALSE(signUpCompact(alice, "alice").empty());
    SETTINGS_STEP(alice, "setbounds 0 0 1100 800");
    SETTINGS_STEP(alice, "wait rail-account 30000");
    SETTINGS_STEP(alice, "click rail-account");
    SETTINGS_STEP(alice, "wait settings-workspace 30000");
    SETTINGS_STEP(alice, "wait settings-detail-profile 30000");
    SETTINGS_STEP(alice, "click settings_language_row");
    SETTINGS_STEP(alice, "wait settings-detail-language 30000");
    SETTINGS_STEP(alice, "wait language_en 30000");

    // To the chats and back: the workspace is made again, at Language.
    SETTINGS_STEP(alice, "click rail-chats");
    SETTINGS_STEP(alice, "wait conversation-list-page 30000");
    EXPECT_TRUE(devtest::waitGone(alice, "settings-workspace", 30000)) << qPrintable(alice.errors());
    SETTINGS_STEP(alice, "click rail-account");
    SETTINGS_STEP(alice, "wait settings-detail-language 30000");
    EXPECT_EQ(alice.command("find settings-detail-profile"), "none");

    // Below 720 the list takes the workspace's place; widened again, the
    // workspace comes back at Language.
    SETTINGS_STEP(alice, "setbounds 0 0 719 800");
    SETTINGS_STEP(alice, "wait settings-list 30000");
    EXPECT_TRUE(devtest::waitGone(alice, "settings-workspace", 30000)) << qPrintable(alice.errors());
    SETTINGS_STEP(alice, "setbounds 0 0 1100 800");
    SETTINGS_STEP(alice, "wait settings-detail-language 30000");
    EXPECT_EQ(alice.command("find settings-detail-profile"), "none");

    alice.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
}

}  // namespace
}  // namespace kavru
