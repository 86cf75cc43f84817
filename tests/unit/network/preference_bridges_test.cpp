// The network layer answering what the preference services ask of it: the
// user API carries the account settings, the network status the unmetered
// question.
#include "core/network/connectivity.h"
#include "core/network/user_api.h"
#include "core/settings/other_prefs.h"
#include "platform/keychain/memory_keychain_store.h"
#include "ws_support.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using test::run;

// The throw sits inside a coroutine body, so a caller of current() gets a task holding the
// exception and meets it on awaiting. That is the shape of a failed network question, as opposed
// to an answer of none, which is a normal list with one kind in it.
class ThrowingMonitor : public ConnectivityMonitor {
public:
    QCoro::Task<std::vector<NetworkKind>> current() override {
        throw std::runtime_error("no network information");
        // Never reached, but needed: a co_return makes this function a coroutine. Without it the
        // exception would leave current() directly, before there is a task to await.
        co_return std::vector<NetworkKind>{};
    }
    Stream<std::vector<NetworkKind>>& changes() override { return changes_; }

private:
    Stream<std::vector<NetworkKind>> changes_;
};

TEST(PreferenceBridges, WifiOnlyDownloadsFollowTheNetworkStatus) {
    struct Row {
        const char* name;
        std::vector<NetworkKind> now;
        bool downloads;
    };
    // The second row lists mobile first and still allows the download, so one unmetered kind
    // anywhere in the list is enough and its position doesn't decide. The last row shows that
    // having no network doesn't count as unmetered.
    const Row rows[] = {
        {"ethernet", {NetworkKind::ethernet}, true},
        {"wi-fi beside mobile", {NetworkKind::mobile, NetworkKind::wifi}, true},
        {"mobile", {NetworkKind::mobile}, false},
        {"no network", {NetworkKind::none}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryKeychainStore keychain;
        auto monitor = std::make_shared<test::FakeMonitor>();
        // Set before the status is built, so the answer is in place whether it is read at
        // construction or on demand.
        monitor->now = row.now;
        NetworkStatus status(monitor);
        AutoDownloadPolicyService policy(keychain, status);
        run(policy.setSetting(AutoDownloadSetting::wifiOnly));
        EXPECT_EQ(run(policy.shouldAutoDownloadOriginal()), row.downloads);
    }
    // A network question that fails counts as metered.
    MemoryKeychainStore keychain;
    NetworkStatus failing(std::make_shared<ThrowingMonitor>());
    AutoDownloadPolicyService policy(keychain, failing);
    run(policy.setSetting(AutoDownloadSetting::wifiOnly));
    EXPECT_FALSE(run(policy.shouldAutoDownloadOriginal()));
}

TEST(PreferenceBridges, AccountSettingsGoToTheServiceFirst) {
    // Accepted: the request carries the change, then the item is written.
    {
        test::ScriptedApi s(test::answerAll(204, Json::object()));
        s.tokens->access = QStringLiteral("tok");
        // The deleter does nothing because the scripted service already owns the client; a normal
        // one would free it twice. UserApi must therefore not outlive s, which holds here because
        // s is declared first.
        UserApi users(std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {}));
        MemoryKeychainStore keychain;
        AvatarVisibilityService visibility(keychain, users);
        AppearOfflineService offline(keychain, users);
        run(visibility.setVisibility(AvatarVisibility::publicly));
        run(offline.setEnabled(true));
        // Stops the test here on a wrong count, since the lines below index into the list.
        ASSERT_EQ(s.sent->size(), 2u);
        EXPECT_EQ(s.sent->at(0).method, QByteArray("PATCH"));
        EXPECT_EQ(s.sent->at(0).path, QStringLiteral("/v1/users/me/settings"));
        EXPECT_EQ(s.sent->at(0).json, (Json{{"avatar_visibility", "public"}}));
        EXPECT_EQ(s.sent->at(1).json, (Json{{"appear_offline", true}}));
        EXPECT_EQ(keychain.get(QStringLiteral("avatar_visibility")), QStringLiteral("public"));
        EXPECT_EQ(keychain.get(QStringLiteral("appear_offline")), QStringLiteral("true"));
    }
    // Refused: the failure reaches the caller with the service's code, and
    // neither the value nor the item changes.
    {
        test::ScriptedApi s(test::answerAll(403, Json{{"code", "FORBIDDEN"}, {"message", "no"}}));
        s.tokens->access = QStringLiteral("tok");
        UserApi users(std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {}));
        MemoryKeychainStore keychain;
        // Seeded with a value other than the one requested later, so that an unwanted write would
        // show.
        keychain.set(QStringLiteral("avatar_visibility"), QStringLiteral("friends"));
        AvatarVisibilityService visibility(keychain, users);
        AppearOfflineService offline(keychain, users);
        // Brings the stored "friends" into the service. The check after the refusal then compares
        // with a loaded value, not a default.
        run(visibility.load());
        std::optional<ApiException> refusal;
        try {
            run(visibility.setVisibility(AvatarVisibility::publicly));
        } catch (...) {
            refusal = apiExceptionOf(std::current_exception());
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_TRUE(refusal->hasCode("FORBIDDEN"));
        EXPECT_EQ(visibility.visibility(), AvatarVisibility::friends);
        EXPECT_EQ(keychain.get(QStringLiteral("avatar_visibility")), QStringLiteral("friends"));
        EXPECT_ANY_THROW(run(offline.setEnabled(true)));
        EXPECT_FALSE(offline.enabled());
        // Absence is checked, not the text "false": a refused first change must leave no item
        // behind.
        EXPECT_FALSE(keychain.contains(QStringLiteral("appear_offline")));
    }
}

}  // namespace
}  // namespace kavru
