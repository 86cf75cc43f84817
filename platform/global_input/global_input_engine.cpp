/*
 * Matches raw key and button edges against a list of bindings and reports when each one goes down
 * or up. watch() parses the list, starts the source and only then stores the bindings; keyEdge()
 * and buttonEdge() then drive press() and release(), which act on each binding's held flag.
 * keysDown_ holds the keys believed down, and the modifier mask is computed from it. While a
 * binding is held, a poll asks the source for the real state, so a lost up edge still ends in a
 * release. The source may call back into the edge methods while it is being stopped or asked.
 */
#include "platform/global_input/global_input_engine.h"

#include "platform/global_input/key_table.h"

#include <QVariantList>
#include <QVariantMap>

namespace kavru::global_input {
namespace {

constexpr int64_t kHoldPollMs = 250;
// Misses must come in a row, so one stray reading releases nothing; a lost key-up is noticed on
// the second poll after it, about 500 ms later at most.
constexpr int kMissesToRelease = 2;

// macOS codes of the eight modifier keys with their bits.
struct ModifierKey {
    int64_t mac;
    int bit;
};
constexpr ModifierKey kModifierKeys[] = {
    {59, kControlBit}, {62, kControlBit}, {56, kShiftBit}, {60, kShiftBit},
    {55, kMetaBit},    {54, kMetaBit},    {58, kAltBit},   {61, kAltBit},
};

// QVariant would also convert a string such as "12" or a bool, so the stored type is checked
// instead.
bool isNumber(const QVariant& value) {
    const auto type = value.typeId();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
           type == QMetaType::ULongLong || type == QMetaType::Double;
}

}  // namespace

// Goes through the key table: macOS code 59 gives evdev 29, so X11 key code 37 returns
// kControlBit.
int modifierBitOfKeycode(uint32_t keycode) {
    for (const ModifierKey& key : kModifierKeys) {
        if (key_table::x11KeycodeFromMac(key.mac) == keycode) return key.bit;
    }
    return 0;
}

// notify runs while loops walk bindings_, so it must not call watch() or unwatch(), which change
// that vector.
GlobalInputEngine::GlobalInputEngine(InputSource& source, Clock& clock, Notify notify)
    : source_(source), clock_(clock), notify_(std::move(notify)) {}

std::optional<GlobalInputEngine::Binding> GlobalInputEngine::readBinding(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    Binding binding;
    const QVariant name = map.value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty()) return std::nullopt;
    binding.name = name.toString();
    const QVariant exact = map.value(QStringLiteral("exact"));
    binding.exact = exact.typeId() == QMetaType::Bool && exact.toBool();
    const QVariant kind = map.value(QStringLiteral("kind"));
    if (kind.typeId() != QMetaType::QString) return std::nullopt;
    if (kind.toString() == QLatin1String("key")) {
        const QVariant code = map.value(QStringLiteral("code"));
        if (!isNumber(code)) return std::nullopt;
        // A code the key table lacks (or out of range) is kept but never matches.
        binding.keycode = key_table::x11KeycodeFromMac(code.toLongLong());
        const QVariant modifiers = map.value(QStringLiteral("modifiers"));
        // Only the four defined bits are kept, so 17 becomes 1; without a number the mask stays 0.
        if (isNumber(modifiers)) binding.modifiers = static_cast<int>(modifiers.toLongLong()) & 0xF;
        return binding;
    }
    if (kind.toString() == QLatin1String("mouse")) {
        binding.isKey = false;
        const QVariant button = map.value(QStringLiteral("button"));
        if (button == QStringLiteral("back")) {
            binding.button = kBackButton;
        } else if (button == QStringLiteral("forward")) {
            binding.button = kForwardButton;
        } else {
            return std::nullopt;
        }
        return binding;
    }
    return std::nullopt;
}

QString GlobalInputEngine::watch(const QVariant& arguments) {
    // The old list ends first, so after any failure below nothing is watched.
    unwatch();
    const QString failed = QStringLiteral("failed");
    if (arguments.typeId() != QMetaType::QVariantMap) return failed;
    const QVariant list = arguments.toMap().value(QStringLiteral("bindings"));
    if (list.typeId() != QMetaType::QVariantList || list.toList().isEmpty()) return failed;
    std::vector<Binding> read;
    for (const QVariant& item : list.toList()) {
        auto binding = readBinding(item);
        if (!binding) return failed;
        read.push_back(std::move(*binding));
    }
    // Listening starts once every item has parsed, and bindings_ is filled only on success:
    // unwatch() takes a non-empty list to mean the source is listening.
    if (!source_.available() || !source_.listen()) return failed;
    bindings_ = std::move(read);
    return QStringLiteral("watching");
}

void GlobalInputEngine::unwatch() {
    // Stopping can deliver queued edges, so the bindings must still be there; releaseAll() then
    // reports up whatever those edges left held.
    if (!bindings_.empty()) source_.stopListening();
    releaseAll();
    bindings_.clear();
    keysDown_.clear();
}

QString GlobalInputEngine::permission() const {
    return source_.available() ? QStringLiteral("allowed") : QStringLiteral("refused");
}

int GlobalInputEngine::heldMask() const {
    int mask = 0;
    // Left and right keys share a bit, so letting go of one Shift keeps the bit while the other is
    // down.
    for (uint32_t keycode : keysDown_) mask |= modifierBitOfKeycode(keycode);
    return mask;
}

void GlobalInputEngine::keyEdge(uint32_t keycode, bool down) {
    // Read before the insert below, which would make a first press look like a repeat.
    const bool repeat = down && keysDown_.count(keycode) > 0;
    if (down) {
        keysDown_.insert(keycode);
    } else {
        keysDown_.erase(keycode);
    }
    const bool isModifierKey = modifierBitOfKeycode(keycode) != 0;
    const int mask = heldMask();
    for (Binding& binding : bindings_) {
        if (!binding.isKey) continue;
        const bool own = binding.keycode == keycode;
        if (own && isModifierKey) {
            // A modifier key bound alone follows its own key only.
            if (down) {
                press(binding);
            } else {
                release(binding);
            }
            continue;
        }
        if (own && !down) {
            release(binding);
            continue;
        }
        if (own) {
            // An exact binding needs a fresh press, so adding its modifiers while the key repeats
            // does not trigger it.
            if (binding.exact && repeat) continue;
            // With Ctrl and Shift down the mask is 1 | 4 = 5; a binding with modifiers 1 then
            // matches only if it is not exact, since 5 & 1 is 1 but 5 is not 1.
            const bool matches =
                binding.exact ? mask == binding.modifiers : (mask & binding.modifiers) == binding.modifiers;
            if (matches) press(binding);
            continue;
        }
        // Losing a needed modifier ends a held binding that is not exact; an exact one is left
        // held here.
        if (isModifierKey && !down && binding.held && !binding.exact &&
            (mask & binding.modifiers) != binding.modifiers) {
            release(binding);
        }
    }
}

void GlobalInputEngine::buttonEdge(uint32_t button, bool down) {
    for (Binding& binding : bindings_) {
        if (binding.isKey || binding.button != button) continue;
        if (down) {
            press(binding);
        } else {
            release(binding);
        }
    }
}

void GlobalInputEngine::press(Binding& binding) {
    if (binding.held) return;
    binding.held = true;
    binding.missedChecks = 0;
    notify_(QStringLiteral("pressed"), binding.name);
    // One poll serves all held bindings, so it starts only when none is running.
    if (!poll_.active()) poll_ = clock_.periodic(kHoldPollMs, [this] { checkHeld(); });
}

void GlobalInputEngine::release(Binding& binding) {
    if (!binding.held) return;
    binding.held = false;
    notify_(QStringLiteral("released"), binding.name);
    stopPollWhenIdle();
}

void GlobalInputEngine::releaseAll() {
    for (Binding& binding : bindings_) {
        if (!binding.held) continue;
        binding.held = false;
        notify_(QStringLiteral("released"), binding.name);
    }
    poll_.cancel();
}

void GlobalInputEngine::checkHeld() {
    for (Binding& binding : bindings_) {
        if (!binding.held) continue;
        const bool downNow = binding.isKey ? binding.keycode && source_.keyDownNow(*binding.keycode)
                                           : source_.buttonDownNow(binding.button);
        // Asking may deliver edges still queued, which can release it first.
        if (!binding.held) continue;
        if (downNow) {
            binding.missedChecks = 0;
            continue;
        }
        binding.missedChecks += 1;
        if (binding.missedChecks < kMissesToRelease) continue;
        // The key-up went missing: what we believed down is up.
        if (binding.isKey && binding.keycode) keysDown_.erase(*binding.keycode);
        binding.held = false;
        notify_(QStringLiteral("released"), binding.name);
    }
    stopPollWhenIdle();
}

void GlobalInputEngine::stopPollWhenIdle() {
    for (const Binding& binding : bindings_) {
        if (binding.held) return;
    }
    poll_.cancel();
}

}  // namespace kavru::global_input
