#pragma once

#include "core/settings/other_prefs.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <QStringList>

#include <stdexcept>

namespace kavru::test {

using Op = MemoryKeychainStore::Op;

// Every preference and session test starts from an empty in-memory keychain.
class SettingsTest : public LoopTest {
protected:
    MemoryKeychainStore store;

    // Runs a task that must not throw.
    template <class T>
    T run(QCoro::Task<T> task) {
        return runTask(std::move(task));
    }
};

// The service's answer to a settings change: accepted, or refused.
class FakeProfileSettingsApi final : public ProfileSettingsApi {
public:
    bool refuse = false;
    mutable QStringList calls;

    QCoro::Task<> updateSettings(std::optional<bool> appearOffline,
                                 std::optional<AvatarVisibility> avatarVisibility) const override {
        QString call;
        if (appearOffline) call += QStringLiteral("appear_offline=%1").arg(*appearOffline ? "true" : "false");
        if (avatarVisibility) {
            call += QStringLiteral("avatar_visibility=%1").arg(AvatarVisibilityWire::name(*avatarVisibility));
        }
        calls.append(call);
        if (refuse) throw std::runtime_error("refused by the service");
        co_return;
    }
};

// The connectivity answer: unmetered, metered, or a failed check.
class FakeNetworkStatus final : public UnmeteredNetworkCheck {
public:
    enum class Answer { unmetered, metered, fails };
    Answer answer = Answer::unmetered;

    QCoro::Task<bool> isUnmetered() const override {
        if (answer == Answer::fails) throw std::runtime_error("no connectivity information");
        co_return answer == Answer::unmetered;
    }
};

}  // namespace kavru::test
