#pragma once

// The "What's new" views over fakes: the registry gets a `WhatsNew` over an
// in-memory keychain, a call controller the test puts in a call and no
// voice room; the test starts the launch signed in with a stored marker.

#include "base/registry/service_registry.h"
#include "features/shell/shell_routes.h"
#include "features/whats_new/latest_notes.h"
#include "features/whats_new/whats_new.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "tests/fakes/shell/fake_auth_session.h"

#include <QObject>

#include <memory>

namespace kavru::whats_new::test {

class WhatsNewTestbed final : public QObject {
    Q_OBJECT

public:
    explicit WhatsNewTestbed(ServiceRegistry& registry) {
        registry.registerLazySingleton<WhatsNew>(
            [this] { return std::shared_ptr<WhatsNew>(&whatsNew_, [](WhatsNew*) {}); });
        registry.registerLazySingleton<conversations::CallBloc>(
            [this] { return std::shared_ptr<conversations::CallBloc>(&calls_, [](conversations::CallBloc*) {}); });
        registry.registerLazySingleton<shell::VoiceRoomWatch>(
            [this] { return std::shared_ptr<shell::VoiceRoomWatch>(&rooms_, [](shell::VoiceRoomWatch*) {}); });
        registry.registerLazySingleton<LatestNotesSheet>(
            [this] { return std::shared_ptr<LatestNotesSheet>(&latest_, [](LatestNotesSheet*) {}); });
    }

    // The launch (once per process): signed in, with `stored` as the seen
    // marker ("" none).
    Q_INVOKABLE void launch(const QString& stored) {
        if (!stored.isEmpty()) store_.set(kKey(), stored);
        whatsNew_.watchStart(session_);
        session_.signIn(QStringLiteral("u1"));
    }
    Q_INVOKABLE void setInCall(bool inCall) {
        calls_.showState(inCall ? calls::CallState::active : calls::CallState::idle);
    }
    // The About page's "What's new".
    Q_INVOKABLE void askLatest() { latest_.ask(lookupAppLocalizations(QStringView(u"en"))); }
    Q_INVOKABLE QString storedMarker() const { return store_.get(kKey()).value_or(QString()); }

private:
    static QString kKey() { return QStringLiteral("whats_new_seen"); }

    MemoryKeychainStore store_;
    shell::test::FakeAuthSession session_;
    WhatsNewSeenService seen_{store_};
    WhatsNew whatsNew_{seen_};
    conversations::test::RecordingCallBloc calls_;
    shell::NoVoiceRoom rooms_;
    LatestNotesSheet latest_;
};

}  // namespace kavru::whats_new::test
