#include "core/settings/other_prefs.h"
#include "settings_test_support.h"

namespace kavru::test {
namespace {

using OtherPrefsTest = SettingsTest;

TEST_F(OtherPrefsTest, ReadReceiptsPublishOnlyRealChangesEvenWhenStoringFails) {
    ReadReceiptToggleService receipts(store);
    std::vector<bool> published;
    Subscription sub = receipts.changes().listen([&](const bool& on) { published.push_back(on); });
    run(receipts.load());
    run(receipts.setEnabled(true));
    drain();
    EXPECT_TRUE(published.empty()) << "unchanged after load";
    store.failAll(Op::write);
    run(receipts.setEnabled(false));
    drain();
    EXPECT_EQ(published, std::vector<bool>{false});
    EXPECT_FALSE(receipts.enabled());
}

TEST_F(OtherPrefsTest, AutoDownloadAsksTheNetworkOnlyForWifiOnly) {
    struct Case {
        AutoDownloadSetting setting;
        FakeNetworkStatus::Answer network;
        bool download;
    };
    using A = FakeNetworkStatus::Answer;
    const Case cases[] = {
        {AutoDownloadSetting::always, A::metered, true},     {AutoDownloadSetting::never, A::unmetered, false},
        {AutoDownloadSetting::wifiOnly, A::unmetered, true}, {AutoDownloadSetting::wifiOnly, A::metered, false},
        {AutoDownloadSetting::wifiOnly, A::fails, false},
    };
    for (const Case& c : cases) {
        FakeNetworkStatus network;
        network.answer = c.network;
        MemoryKeychainStore keychain;
        AutoDownloadPolicyService policy(keychain, network);
        runTask(policy.setSetting(c.setting));
        EXPECT_EQ(runTask(policy.shouldAutoDownloadOriginal()), c.download)
            << autoDownloadSettingName(c.setting).toStdString() << " " << int(c.network);
    }
}

TEST_F(OtherPrefsTest, CollapsedSectionsKeepOrderAndDropEmptyServers) {
    store.set(QStringLiteral("collapsed_sections"), QStringLiteral(R"({"s2":["voice"],"s1":["secret"]})"));
    CollapsedSectionsService sections(store);
    run(sections.load());
    EXPECT_TRUE(sections.isCollapsed(QStringLiteral("s1"), QStringLiteral("secret")));
    EXPECT_FALSE(sections.isCollapsed(QStringLiteral("s1"), QStringLiteral("text")));

    run(sections.setCollapsed(QStringLiteral("s2"), QStringLiteral("text"), true));
    EXPECT_EQ(store.get(QStringLiteral("collapsed_sections")),
              QStringLiteral(R"({"s1":["secret"],"s2":["voice","text"]})"));
    store.clearCalls();
    run(sections.setCollapsed(QStringLiteral("s2"), QStringLiteral("text"), true));
    EXPECT_TRUE(store.mutations().empty()) << "already collapsed";

    run(sections.setCollapsed(QStringLiteral("s1"), QStringLiteral("secret"), false));
    EXPECT_EQ(store.get(QStringLiteral("collapsed_sections")), QStringLiteral(R"({"s2":["voice","text"]})"));
    run(sections.setCollapsed(QStringLiteral("s2"), QStringLiteral("voice"), false));
    run(sections.setCollapsed(QStringLiteral("s2"), QStringLiteral("text"), false));
    EXPECT_EQ(store.get(QStringLiteral("collapsed_sections")), QStringLiteral("{}"));
}

TEST_F(OtherPrefsTest, EmojiRecentMovesToFrontAndKeeps24) {
    EmojiPrefsService emoji(store);
    run(emoji.load());
    for (int i = 0; i < 25; ++i) run(emoji.recordUse(QStringLiteral("e%1").arg(i)));
    QStringList recent = emoji.recent().value();
    ASSERT_EQ(recent.size(), 24);
    EXPECT_EQ(recent.front(), QStringLiteral("e24"));
    EXPECT_EQ(recent.back(), QStringLiteral("e1"));

    run(emoji.recordUse(QStringLiteral("e10")));
    recent = emoji.recent().value();
    EXPECT_EQ(recent.size(), 24);
    EXPECT_EQ(recent.front(), QStringLiteral("e10"));
    EXPECT_EQ(recent.count(QStringLiteral("e10")), 1);
    EmojiPrefsService again(store);
    run(again.load());
    EXPECT_EQ(again.recent().value(), recent);

    store.clearCalls();
    run(emoji.setTone(SkinTone::none));
    EXPECT_EQ(store.mutations().size(), 1u) << "the tone is written even when unchanged";
    EXPECT_EQ(store.get(QStringLiteral("emoji_skin_tone")), QStringLiteral("none"));
}

// A use recorded before anything read the stored list shows at once, and
// what is stored is the history with the use first, never the use alone.
TEST_F(OtherPrefsTest, EmojiUsedBeforeTheLoadJoinsTheStoredList) {
    store.set(QStringLiteral("emoji_recent"), QStringLiteral(R"(["😀","👍"])"));
    EmojiPrefsService emoji(store);
    store.hold(Op::read);
    run(emoji.recordUse(QStringLiteral("👍")));
    EXPECT_EQ(emoji.recent().value(), QStringList{QStringLiteral("👍")});
    run(emoji.recordUse(QStringLiteral("🎉")));
    EXPECT_EQ(store.get(QStringLiteral("emoji_recent")), QStringLiteral(R"(["😀","👍"])"))
        << "nothing is written while the list is being read";
    store.hold(Op::read, false);
    store.releaseAll();
    drain();
    const QStringList joined{QStringLiteral("🎉"), QStringLiteral("👍"), QStringLiteral("😀")};
    EXPECT_EQ(emoji.recent().value(), joined);
    EXPECT_EQ(store.get(QStringLiteral("emoji_recent")), QStringLiteral(R"(["🎉","👍","😀"])"));
    run(emoji.load());
    EXPECT_EQ(emoji.recent().value(), joined);
}

TEST_F(OtherPrefsTest, WhatsNewSaveThenLoadKeepsTheVersionWithoutReading) {
    WhatsNewSeenService seen(store);
    run(seen.save());
    EXPECT_EQ(seen.seenVersion(), QStringLiteral("1.0.9"));
    store.set(QStringLiteral("whats_new_seen"), QStringLiteral("0.1"));
    store.clearCalls();
    run(seen.load());
    EXPECT_TRUE(store.calls().empty());
    EXPECT_EQ(seen.seenVersion(), QStringLiteral("1.0.9"));
}

TEST_F(OtherPrefsTest, ServiceSettingsChangeOnlyAfterTheServiceAccepts) {
    FakeProfileSettingsApi api;
    AvatarVisibilityService avatar(store, api);
    AppearOfflineService offline(store, api);
    store.set(QStringLiteral("avatar_visibility"), QStringLiteral("friends"));
    run(avatar.load());
    run(offline.load());

    api.refuse = true;
    EXPECT_THROW(run(avatar.setVisibility(AvatarVisibility::publicly)), std::runtime_error);
    EXPECT_THROW(run(offline.setEnabled(true)), std::runtime_error);
    EXPECT_EQ(avatar.visibility(), AvatarVisibility::friends);
    EXPECT_FALSE(offline.enabled());
    EXPECT_EQ(store.get(QStringLiteral("avatar_visibility")), QStringLiteral("friends"));
    EXPECT_FALSE(store.contains(QStringLiteral("appear_offline")));

    api.refuse = false;
    run(avatar.setVisibility(AvatarVisibility::publicly));
    run(offline.setEnabled(true));
    EXPECT_EQ(avatar.visibility(), AvatarVisibility::publicly);
    EXPECT_TRUE(offline.enabled());
    EXPECT_EQ(store.get(QStringLiteral("avatar_visibility")), QStringLiteral("public"));
    EXPECT_EQ(store.get(QStringLiteral("appear_offline")), QStringLiteral("true"));
    EXPECT_EQ(api.calls,
              (QStringList{QStringLiteral("avatar_visibility=public"), QStringLiteral("appear_offline=true"),
                           QStringLiteral("avatar_visibility=public"), QStringLiteral("appear_offline=true")}));

    // Unchanged after load: the service is not asked.
    run(offline.setEnabled(true));
    EXPECT_EQ(api.calls.size(), 4);
}

TEST_F(OtherPrefsTest, ServiceSettingsAdoptWhatTheServiceReportsWithoutAsking) {
    FakeProfileSettingsApi api;
    AvatarVisibilityService avatar(store, api);
    AppearOfflineService offline(store, api);
    // What this device stored belongs to another account.
    store.set(QStringLiteral("avatar_visibility"), QStringLiteral("public"));
    store.set(QStringLiteral("appear_offline"), QStringLiteral("true"));
    run(avatar.adopt(AvatarVisibility::friends));
    run(offline.adopt(false));
    run(avatar.load());
    run(offline.load());
    EXPECT_EQ(avatar.visibility(), AvatarVisibility::friends);
    EXPECT_FALSE(offline.enabled());
    EXPECT_EQ(store.get(QStringLiteral("avatar_visibility")), QStringLiteral("friends"));
    EXPECT_EQ(store.get(QStringLiteral("appear_offline")), QStringLiteral("false"));
    EXPECT_TRUE(api.calls.isEmpty());
}

}  // namespace
}  // namespace kavru::test
