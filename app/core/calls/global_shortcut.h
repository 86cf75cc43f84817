#pragma once

// The application's side of the host's desktop-wide shortcut watch
// ("mavrel/push_to_talk"): which actions are bound to which shortcut, the
// host's presses of them, and which actions the host is known to hear now.
// One description of the bindings is sent at a time; requests that arrive
// meanwhile fold into one more pass that sends the newest bindings.

#include "base/async/lifetime.h"
#include "base/channels/messenger.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/calls/app_resumes.h"
#include "core/settings/voice_shortcut.h"

#include <QCoroTask>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kavru {
class MethodChannel;
}

namespace kavru::calls {

// What a global shortcut does. Its name is the binding's name on the channel.
enum class GlobalAction { pushToTalk, mute, deafen };
QString globalActionName(GlobalAction action);
// Exact bindings fire only with exactly their modifiers and ignore repeats.
bool isExact(GlobalAction action);

enum class ShortcutWatch { watching, noPermission, failed, unavailable };
enum class InputMonitoring { allowed, reopen, refused, notNeeded };

struct GlobalPress {
    GlobalAction action = GlobalAction::pushToTalk;
    bool down = false;
    bool operator==(const GlobalPress&) const = default;
};

using GlobalActions = std::set<GlobalAction>;

// The channel's binding map of one shortcut; nothing for a key without a
// macOS key code (the host could not watch it).
std::optional<QVariantMap> describeBinding(GlobalAction action, const VoiceShortcut& shortcut);

class GlobalShortcut {
public:
    // Without a messenger there is no channel: nothing is ever bound.
    GlobalShortcut(const KavruMessenger* messenger, AppResumes& resumes);
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // Sets (or with no shortcut removes) one binding, then brings the host
    // up to date. A binding equal to the current one changes nothing.
    QCoro::Task<> bind(GlobalAction action, std::optional<VoiceShortcut> shortcut);

    Stream<GlobalPress>& presses() { return presses_; }
    Observable<GlobalActions>& hearing() { return hearing_; }
    const std::optional<ShortcutWatch>& watchResult() const { return watchResult_; }

    QCoro::Task<InputMonitoring> inputMonitoring();
    QCoro::Task<InputMonitoring> requestInputMonitoring();

    // The application's lifecycle, once a binding was made: coming back
    // while nothing is heard sends the bindings again (a permission granted
    // meanwhile takes effect).
    void lifecycleChanged(bool resumed);

private:
    QCoro::Task<> sync();
    QCoro::Task<InputMonitoring> askPermission(QString method);
    void onHostCall(const QString& method, const QVariant& arguments);

    std::unique_ptr<MethodChannel> channel_;
    Stream<GlobalPress> presses_;
    std::map<GlobalAction, VoiceShortcut> bindings_;
    std::optional<std::map<GlobalAction, VoiceShortcut>> lastSent_;
    std::optional<ShortcutWatch> watchResult_;
    GlobalActions pending_;
    Observable<GlobalActions> hearing_;
    bool syncing_ = false;
    bool again_ = false;
    bool forceResend_ = false;
    bool observing_ = false;
    Subscription resumes_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
