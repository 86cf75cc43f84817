#pragma once

// The "What's new" views over fakes: shell pages' holders over a `WhatsNew`
// on an in-memory keychain, a call controller the test puts in a call and no
// voice room; the test starts the launch signed in with a stored marker.

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/shell/shell_routes.h"
#include "features/whats_new/latest_notes.h"
#include "features/whats_new/whats_new.h"
#include "features/whats_new/whats_new_after_shell.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "tests/fakes/shell/fake_auth_session.h"
#endif

#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <vector>

namespace kavru::whats_new::test {

class WhatsNewTestbed final : public QObject {
    Q_OBJECT

public:
    WhatsNewTestbed() = default;
    ~WhatsNewTestbed() override { pages_.clear(); }

    // A shell page's holder, as the shell's screen is made with it.
    Q_INVOKABLE QObject* page() {
        pages_.push_back(shellPages_.make());
        QObject* holder = pages_.back()->facade();
        QQmlEngine::setObjectOwnership(holder, QQmlEngine::CppOwnership);
        return holder;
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
    WhatsNewShellPages shellPages_{whatsNew_, latest_,
                                   []() -> const AppLocalizations& { return lookupAppLocalizations(u"en"); },
                                   [this] { return std::make_unique<CallBlocOrRoomWatch>(calls_, rooms_); }};
    std::vector<std::unique_ptr<shell::RouteScreen>> pages_;
};

}  // namespace kavru::whats_new::test
