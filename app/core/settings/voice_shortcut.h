#pragma once

#include "core/settings/hid_usage.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <variant>

namespace kavru {

// Modifiers a key shortcut can require. On Linux meta is the Super key and
// the application's primary modifier is Control.
enum class ShortcutModifier { control, alt, shift, meta };
using ShortcutModifiers = std::set<ShortcutModifier>;  // ordered control, alt, shift, meta

QString shortcutModifierName(ShortcutModifier modifier);
std::optional<ShortcutModifier> shortcutModifierFromName(const QString& name);

// The application's primary modifier on this platform.
inline constexpr ShortcutModifier kPrimaryModifier = ShortcutModifier::control;

enum class MouseSideButton { back, forward };

class VoiceShortcut;

// A physical key with the modifiers held with it. Equality and hash ignore
// the label (what the key showed when it was recorded).
struct KeyShortcut {
    uint32_t usage = 0;
    ShortcutModifiers modifiers;
    std::optional<QString> label;

    bool operator==(const KeyShortcut& other) const { return usage == other.usage && modifiers == other.modifiers; }

    uint32_t key() const { return usage; }
    std::optional<ShortcutModifier> asModifier() const { return modifierOf(usage); }

    // The primary modifier with the key (and Shift when asked), labelled
    // with what the key shows.
    static KeyShortcut primary(uint32_t physicalKey, QString logicalLabel, bool shift = false);

    static std::optional<ShortcutModifier> modifierOf(uint32_t key);
    static bool isRightHand(uint32_t key);
    // False for Escape, Caps Lock, Fn and Fn Lock.
    static bool canBind(uint32_t key);
    // Whether pressing a key with the held modifiers would type text.
    static bool typesCharacter(const QString& character, const QString& label, bool altTypesCharacters,
                               const ShortcutModifiers& held);

    // By label: both labelled and the labels equal; otherwise the same
    // physical key. The modifier sets must be equal either way.
    bool sameAs(const VoiceShortcut& other, bool byLabel) const;

    nlohmann::ordered_json toJson() const;
};

struct MouseShortcut {
    MouseSideButton button = MouseSideButton::back;

    bool operator==(const MouseShortcut&) const = default;
    bool sameAs(const VoiceShortcut& other, bool byLabel = false) const;
    nlohmann::ordered_json toJson() const;
};

// A key or a mouse side button.
class VoiceShortcut {
public:
    VoiceShortcut(KeyShortcut key) : value_(std::move(key)) {}  // NOLINT: implicit by design
    VoiceShortcut(MouseShortcut mouse) : value_(mouse) {}       // NOLINT

    bool isKey() const { return std::holds_alternative<KeyShortcut>(value_); }
    bool isMouse() const { return std::holds_alternative<MouseShortcut>(value_); }
    const KeyShortcut* key() const { return std::get_if<KeyShortcut>(&value_); }
    const MouseShortcut* mouse() const { return std::get_if<MouseShortcut>(&value_); }

    bool operator==(const VoiceShortcut&) const = default;

    bool sameAs(const VoiceShortcut& other, bool byLabel) const;
    nlohmann::ordered_json toJson() const;
    // Nothing for anything that is not a well-formed shortcut object.
    static std::optional<VoiceShortcut> fromJson(const nlohmann::json& value);

private:
    std::variant<KeyShortcut, MouseShortcut> value_;
};

}  // namespace kavru

template <>
struct std::hash<kavru::KeyShortcut> {
    size_t operator()(const kavru::KeyShortcut& s) const noexcept {
        size_t mods = 0;
        for (auto m : s.modifiers) mods |= size_t{1} << static_cast<int>(m);
        return std::hash<uint64_t>()((uint64_t{s.usage} << 8) | mods);
    }
};
