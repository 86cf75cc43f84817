#include "core/settings/voice_shortcut.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace kavru {

QString shortcutModifierName(ShortcutModifier modifier) {
    switch (modifier) {
    case ShortcutModifier::control:
        return QStringLiteral("control");
    case ShortcutModifier::alt:
        return QStringLiteral("alt");
    case ShortcutModifier::shift:
        return QStringLiteral("shift");
    case ShortcutModifier::meta:
        return QStringLiteral("meta");
    }
    return {};
}

std::optional<ShortcutModifier> shortcutModifierFromName(const QString& name) {
    for (auto m : {ShortcutModifier::control, ShortcutModifier::alt, ShortcutModifier::shift, ShortcutModifier::meta}) {
        if (shortcutModifierName(m) == name) return m;
    }
    return std::nullopt;
}

// ---- KeyShortcut

KeyShortcut KeyShortcut::primary(uint32_t physicalKey, QString logicalLabel, bool shift) {
    KeyShortcut out;
    out.usage = physicalKey;
    out.modifiers.insert(kPrimaryModifier);
    if (shift) out.modifiers.insert(ShortcutModifier::shift);
    out.label = std::move(logicalLabel);
    return out;
}

std::optional<ShortcutModifier> KeyShortcut::modifierOf(uint32_t key) {
    switch (key) {
    case hid::controlLeft:
    case hid::controlRight:
        return ShortcutModifier::control;
    case hid::altLeft:
    case hid::altRight:
        return ShortcutModifier::alt;
    case hid::shiftLeft:
    case hid::shiftRight:
        return ShortcutModifier::shift;
    case hid::metaLeft:
    case hid::metaRight:
        return ShortcutModifier::meta;
    default:
        return std::nullopt;
    }
}

bool KeyShortcut::isRightHand(uint32_t key) {
    return key >= hid::controlRight && key <= hid::metaRight;
}

bool KeyShortcut::canBind(uint32_t key) {
    return key != hid::escape && key != hid::capsLock && key != hid::fn && key != hid::fnLock;
}

namespace {

bool printable(const QString& character) {
    if (character.isEmpty()) return false;
    for (const char32_t cp : character.toUcs4()) {
        if (cp < 32 || cp == 127 || (cp >= 0xE000 && cp <= 0xF8FF)) return false;
    }
    return true;
}

bool oneGrapheme(const QString& text) {
    if (text.isEmpty()) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return next == text.size();
}

QString asciiLower(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

}  // namespace

bool KeyShortcut::typesCharacter(const QString& character, const QString& label, bool altTypesCharacters,
                                 const ShortcutModifiers& held) {
    const bool meta = held.count(ShortcutModifier::meta) != 0;
    const bool control = held.count(ShortcutModifier::control) != 0;
    const bool alt = held.count(ShortcutModifier::alt) != 0;
    if (meta) return false;
    if (control && !alt) return false;
    auto plain = [&] { return printable(character) || oneGrapheme(label); };
    if (!alt) return plain();
    if (!control && altTypesCharacters) return plain();
    return printable(character) && character != label && character != asciiLower(label);
}

bool KeyShortcut::sameAs(const VoiceShortcut& other, bool byLabel) const {
    const KeyShortcut* key = other.key();
    if (!key || key->modifiers != modifiers) return false;
    if (byLabel) return label.has_value() && key->label == label;
    return key->usage == usage;
}

nlohmann::ordered_json KeyShortcut::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["kind"] = "key";
    out["usage"] = usage;
    if (!modifiers.empty()) {
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (auto m : modifiers) names.push_back(shortcutModifierName(m).toStdString());
        out["modifiers"] = std::move(names);
    }
    if (label) out["label"] = label->toStdString();
    return out;
}

// ---- MouseShortcut

bool MouseShortcut::sameAs(const VoiceShortcut& other, bool) const {
    const MouseShortcut* mouse = other.mouse();
    return mouse && mouse->button == button;
}

nlohmann::ordered_json MouseShortcut::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["kind"] = "mouse";
    out["button"] = button == MouseSideButton::back ? "back" : "forward";
    return out;
}

// ---- VoiceShortcut

bool VoiceShortcut::sameAs(const VoiceShortcut& other, bool byLabel) const {
    return std::visit([&](const auto& s) { return s.sameAs(other, byLabel); }, value_);
}

nlohmann::ordered_json VoiceShortcut::toJson() const {
    return std::visit([](const auto& s) { return s.toJson(); }, value_);
}

std::optional<VoiceShortcut> VoiceShortcut::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) return std::nullopt;
    const std::string kindName = kind->get<std::string>();
    if (kindName == "key") {
        const auto usage = value.find("usage");
        if (usage == value.end() || !usage->is_number_integer()) return std::nullopt;
        uint32_t code = 0;
        if (usage->is_number_unsigned()) {
            const auto u = usage->get<uint64_t>();
            if (u == 0 || u > UINT32_MAX) return std::nullopt;
            code = static_cast<uint32_t>(u);
        } else {
            const auto i = usage->get<int64_t>();
            if (i <= 0 || i > static_cast<int64_t>(UINT32_MAX)) return std::nullopt;
            code = static_cast<uint32_t>(i);
        }
        KeyShortcut key;
        key.usage = code;
        const auto modifiers = value.find("modifiers");
        if (modifiers != value.end() && modifiers->is_array()) {
            for (const auto& entry : *modifiers) {
                if (!entry.is_string()) continue;
                if (auto m = shortcutModifierFromName(QString::fromStdString(entry.get<std::string>()))) {
                    key.modifiers.insert(*m);
                }
            }
        }
        const auto label = value.find("label");
        if (label != value.end() && label->is_string() && !label->get<std::string>().empty()) {
            key.label = QString::fromStdString(label->get<std::string>());
        }
        return VoiceShortcut(std::move(key));
    }
    if (kindName == "mouse") {
        const auto button = value.find("button");
        if (button == value.end() || !button->is_string()) return std::nullopt;
        const std::string name = button->get<std::string>();
        if (name == "back") return VoiceShortcut(MouseShortcut{MouseSideButton::back});
        if (name == "forward") return VoiceShortcut(MouseShortcut{MouseSideButton::forward});
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kavru
