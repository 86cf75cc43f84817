/*
 * Keeps the host's shortcut watch in step with the bindings held here. bind edits bindings_ and
 * runs sync, which sends the whole set in one "watch" call, or "unwatch" when there is nothing to
 * send, and then publishes in hearing_ the actions that the host confirmed. Presses travel the
 * other way, from onHostCall into presses_. The object may be destroyed while a call is awaited,
 * so OwnerGone is rethrown before the members are touched again.
 */
#include "core/calls/global_shortcut.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/channels/method_channel.h"
#include "base/log/error_text.h"
#include "base/log/log.h"

#include <QVariantList>

namespace kavru::calls {
namespace {

constexpr std::string_view kGlobalShortcutLog = "GlobalShortcut";
// onHostCall looks names up in this list, so an action missing from it would have its presses
// dropped.
constexpr GlobalAction kGlobalActions[] = {GlobalAction::pushToTalk, GlobalAction::mute, GlobalAction::deafen};

// Each modifier has its own bit, so control with shift gives 1 | 4 = 5 and no modifiers give 0.
// The host has to read the same bits.
int modifierMaskOf(const ShortcutModifiers& modifiers) {
    int mask = 0;
    for (ShortcutModifier modifier : modifiers) {
        switch (modifier) {
        case ShortcutModifier::control:
            mask |= 1;
            break;
        case ShortcutModifier::alt:
            mask |= 2;
            break;
        case ShortcutModifier::shift:
            mask |= 4;
            break;
        case ShortcutModifier::meta:
            mask |= 8;
            break;
        }
    }
    return mask;
}

}  // namespace

QString globalActionName(GlobalAction action) {
    switch (action) {
    case GlobalAction::pushToTalk:
        return QStringLiteral("pushToTalk");
    case GlobalAction::mute:
        return QStringLiteral("mute");
    case GlobalAction::deafen:
        return QStringLiteral("deafen");
    }
    return {};
}

// Push-to-talk is the one action not held to its exact modifiers.
bool isExact(GlobalAction action) {
    return action != GlobalAction::pushToTalk;
}

std::optional<QVariantMap> describeBinding(GlobalAction action, const VoiceShortcut& shortcut) {
    QVariantMap map{{QStringLiteral("name"), globalActionName(action)}, {QStringLiteral("exact"), isExact(action)}};
    if (const KeyShortcut* key = shortcut.key()) {
        const auto code = macKeyCodeOf(key->usage);
        // This tests whether a code exists, not its value, so a key whose code is 0 is still
        // described. With no code, sync leaves the action out of the list it sends.
        if (!code) return std::nullopt;
        map.insert(QStringLiteral("kind"), QStringLiteral("key"));
        map.insert(QStringLiteral("code"), int{*code});
        map.insert(QStringLiteral("modifiers"), modifierMaskOf(key->modifiers));
        return map;
    }
    map.insert(QStringLiteral("kind"), QStringLiteral("mouse"));
    // Relies on a shortcut without a key holding a mouse button, as mouse() is dereferenced
    // directly.
    map.insert(QStringLiteral("button"),
               shortcut.mouse()->button == MouseSideButton::back ? QStringLiteral("back") : QStringLiteral("forward"));
    return map;
}

GlobalShortcut::GlobalShortcut(const KavruMessenger* messenger, AppResumes& resumes) {
    // Listening starts even without a messenger. That has no effect, because bind returns before
    // setting observing_ and lifecycleChanged then does nothing.
    resumes_ = resumes.changes().listen([this](bool resumed) { lifecycleChanged(resumed); });
    if (!messenger) return;
    channel_ = std::make_unique<MethodChannel>(QStringLiteral("mavrel/push_to_talk"), messenger);
    channel_->setMethodCallHandler([this](const MethodCall& call) -> QVariant {
        onHostCall(call.method, call.arguments);
        return {};
    });
}

GlobalShortcut::~GlobalShortcut() {
    // The handler captures this, so it is taken off the channel before the members go away.
    if (channel_) channel_->setMethodCallHandler({});
}

// The method says down or up and the argument names the action: "pressed" with "mute" adds {mute,
// true}. Other methods, names or argument types are ignored.
void GlobalShortcut::onHostCall(const QString& method, const QVariant& arguments) {
    const bool pressed = method == QLatin1String("pressed");
    if (!pressed && method != QLatin1String("released")) return;
    for (GlobalAction action : kGlobalActions) {
        if (arguments.typeId() == QMetaType::QString && arguments.toString() == globalActionName(action)) {
            presses_.add(GlobalPress{action, pressed});
            return;
        }
    }
}

QCoro::Task<> GlobalShortcut::bind(GlobalAction action, std::optional<VoiceShortcut> shortcut) {
    if (!channel_) co_return;
    const auto current = bindings_.find(action);
    if (shortcut) {
        if (current != bindings_.end() && current->second == *shortcut) co_return;
        bindings_.insert_or_assign(action, std::move(*shortcut));
    } else {
        if (current == bindings_.end()) co_return;
        bindings_.erase(current);
    }
    // Set before the first send, so a resume that arrives while that call is pending already
    // counts.
    observing_ = true;
    auto syncing = sync();
    co_await std::move(syncing);
}

QCoro::Task<> GlobalShortcut::sync() {
    // A caller that arrives during a pass returns at once, possibly before the host knows its
    // binding. The running loop sees again_ and sends the newest set.
    if (syncing_) {
        again_ = true;
        co_return;
    }
    syncing_ = true;
    // Resets syncing_ on every way out, exceptions included; otherwise later requests would only
    // set again_ and nothing would be sent. The guard keeps it from writing to a destroyed object.
    struct Clear {
        GlobalShortcut* self;
        LifetimeGuard guard;
        ~Clear() {
            if (guard.alive()) self->syncing_ = false;
        }
    } clear{this, lifetime_.guard()};
    do {
        again_ = false;
        // bindings_ can change while the host is answering. The copy records in lastSent_ exactly
        // what was sent, so the next pass compares against that.
        const auto copy = bindings_;
        // forceResend_ is consumed here whether or not the set changed. continue jumps to the
        // while condition, so an unchanged set ends the loop. lastSent_ starts empty, which makes
        // the first pass always send.
        if (!std::exchange(forceResend_, false) && lastSent_ == copy) continue;
        lastSent_ = copy;
        // Nothing counts as heard until the host has confirmed the new set.
        hearing_.set({});
        QVariantList described;
        GlobalActions actions;
        for (const auto& [action, shortcut] : copy) {
            if (auto map = describeBinding(action, shortcut)) {
                described.append(*map);
                actions.insert(action);
            }
        }
        pending_ = actions;
        // Reached when the last binding was removed, and also when none of the bindings could be
        // described.
        if (described.isEmpty()) {
            watchResult_.reset();
            try {
                auto call = guarded(lifetime_, channel_->invokeMethod(QStringLiteral("unwatch")));
                co_await std::move(call);
            } catch (const OwnerGone&) {
                throw;
            } catch (...) {
                // Nothing is watched either way.
            }
        } else {
            // An unknown answer or a failed call leaves this at failed. lastSent_ is already set
            // by then, so binding an equal shortcut does not try again; a resume does.
            ShortcutWatch result = ShortcutWatch::failed;
            try {
                auto call =
                    guarded(lifetime_, channel_->invokeMethod(QStringLiteral("watch"),
                                                              QVariantMap{{QStringLiteral("bindings"), described}}));
                const QVariant answer = co_await std::move(call);
                const QString text = answer.typeId() == QMetaType::QString ? answer.toString() : QString();
                if (text == QLatin1String("watching")) {
                    result = ShortcutWatch::watching;
                } else if (text == QLatin1String("noPermission")) {
                    result = ShortcutWatch::noPermission;
                }
            } catch (const OwnerGone&) {
                throw;
            } catch (...) {
                log::warning(kGlobalShortcutLog, QStringLiteral("the global shortcuts can't be watched: ") +
                                                     log::errorText(std::current_exception()));
            }
            watchResult_ = result;
        }
        // If another request came in during the call, this answer is about an older set, so
        // hearing_ stays empty until the last pass.
        if (!again_ && watchResult_ == ShortcutWatch::watching) hearing_.set(pending_);
    } while (again_);
}

void GlobalShortcut::lifecycleChanged(bool resumed) {
    if (!observing_ || !resumed) return;
    // A non-empty hearing_ means that the host is already watching, so a resend would only
    // interrupt it.
    if (bindings_.empty() || !hearing_.value().empty()) return;
    // The bindings usually equal lastSent_ here, and sync would skip them without this flag.
    forceResend_ = true;
    spawn(sync(), "global shortcut resend");
}

QCoro::Task<InputMonitoring> GlobalShortcut::inputMonitoring() {
    return askPermission(QStringLiteral("permission"));
}

QCoro::Task<InputMonitoring> GlobalShortcut::requestInputMonitoring() {
    return askPermission(QStringLiteral("requestPermission"));
}

// Without a channel there is nothing to permit, so the answer is notNeeded. A failed call or an
// unknown text counts as refused.
QCoro::Task<InputMonitoring> GlobalShortcut::askPermission(QString method) {
    if (!channel_) co_return InputMonitoring::notNeeded;
    QString text;
    try {
        auto call = guarded(lifetime_, channel_->invokeMethod(method));
        const QVariant answer = co_await std::move(call);
        if (answer.typeId() == QMetaType::QString) text = answer.toString();
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return InputMonitoring::refused;
    }
    if (text == QLatin1String("allowed")) co_return InputMonitoring::allowed;
    if (text == QLatin1String("reopen")) co_return InputMonitoring::reopen;
    co_return InputMonitoring::refused;
}

}  // namespace kavru::calls
