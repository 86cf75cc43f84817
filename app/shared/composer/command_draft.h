#pragma once

// A bot's slash command being filled in: which command was picked and what
// the user entered for each blank. Immutable; every change answers a new
// draft. It decides when the command may be sent and makes the arguments
// that travel with it.

#include "base/json/json.h"
#include "core/network/bot_models.h"
#include "core/network/channel_api.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kavru {

// What the user typed into a text, whole-number or number blank (untrimmed).
struct TypedEntry {
    QString text;
    bool operator==(const TypedEntry&) const = default;
};

// What the user chose from a list: the wire value and the label shown.
struct PickedEntry {
    Json value;
    QString label;
    bool operator==(const PickedEntry&) const = default;
};

using BlankEntry = std::variant<TypedEntry, PickedEntry>;

class CommandDraft {
public:
    CommandDraft(CommandBot bot, BotCommand command, std::vector<std::pair<QString, BlankEntry>> entries = {});

    const CommandBot& bot() const { return bot_; }
    const BotCommand& command() const { return command_; }
    // By blank name, in the order they were first entered.
    const std::vector<std::pair<QString, BlankEntry>>& entries() const { return entries_; }
    const BlankEntry* entryOf(const QString& name) const;

    // The first blank filled from the text typed after the command name.
    CommandDraft withFirstBlank(const QString& text) const;
    CommandDraft withText(const QString& name, const QString& text) const;
    CommandDraft withPick(const QString& name, Json value, const QString& label) const;
    CommandDraft cleared(const QString& name) const;

    bool isGiven(const CommandBlank& blank) const;
    std::optional<Json> valueOf(const CommandBlank& blank) const;
    bool isInvalid(const CommandBlank& blank) const;
    bool ready() const;
    // Blank name → wire value, in the command's blank order; blanks without
    // a value are left out.
    Json wireBlanks() const;

    // A typed text as the blank's wire value, if it converts.
    static std::optional<Json> typedBlankValue(const CommandBlank& blank, const QString& text);

    bool operator==(const CommandDraft& other) const;

private:
    CommandDraft with(const QString& name, std::optional<BlankEntry> entry) const;

    CommandBot bot_;
    BotCommand command_;
    std::vector<std::pair<QString, BlankEntry>> entries_;
};

}  // namespace kavru
