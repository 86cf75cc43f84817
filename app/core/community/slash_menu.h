#pragma once

// The slash menu of a text channel: the composer text read as a slash
// query, the bots' commands that match it grouped by bot, the command a
// finished name picks by itself, and the menu's highlight, dismissal and keys.

#include "core/network/bot_models.h"
#include "core/network/channel_api.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru::community {

struct SlashQuery {
    QString commandText;      // after "/" up to the first white space
    bool blankTyped = false;  // white space follows the command text
    QString rest;             // after that white space, leading white space removed

    // The command text, after "=" once a blank was typed.
    QString key() const;
    bool operator==(const SlashQuery&) const = default;
};

// None unless the whole text starts with "/" (the caret does not matter).
std::optional<SlashQuery> activeSlashQuery(const QString& text);

struct SlashMenuGroup {
    CommandBot bot;
    std::vector<BotCommand> commands;  // never empty, in the bot's order
};

// The matching commands of each bot, in menu order; bots without a match are
// left out. The command text is folded for search.
std::vector<SlashMenuGroup> slashMenuGroups(const std::vector<CommandBot>& bots, const SlashQuery& query);

// What a bot's heading says of its state: "offline", "switched off", or
// nothing while connected.
QString commandBotStateText(const AppLocalizations& texts, CommandBotState state);

struct SlashPick {
    CommandBot bot;
    BotCommand command;
};

// Once a blank was typed: the one command of the one group, if so.
std::optional<SlashPick> pickedByTyping(const std::vector<CommandBot>& bots, const SlashQuery& query);

// What a key did to a pop-up list: handled (the composer never sees it) and,
// for Enter or Tab, the row picked.
template <class Pick>
struct PopupKeyResult {
    bool handled = false;
    std::optional<Pick> pick;
};

// The slash menu's highlight and dismissal, following the composer text.
// Both are kept per query key: a highlight or an Escape holds only while the
// key stays the same, also across texts that are no slash query.
class ChannelSlashMenuState {
public:
    // The channel's command bots and the composer text changed.
    void update(const std::vector<CommandBot>& bots, const QString& text);

    const std::optional<SlashQuery>& query() const { return query_; }
    // Empty without a query or while the query is dismissed.
    const std::vector<SlashMenuGroup>& shown() const { return shown_; }
    int rowCount() const;
    std::optional<SlashPick> row(int index) const;
    // Row 0 for a new query; the remembered row, clamped, for the same one.
    int highlight() const;
    // The pointer moved onto a row.
    void hover(int index);

    // `key` is a Qt::Key. Releases are ignored, and every key where Enter
    // does not send.
    PopupKeyResult<SlashPick> handleKey(int key, bool release, bool enterSends);

private:
    std::optional<SlashQuery> query_;
    std::vector<SlashMenuGroup> shown_;
    std::optional<QString> highlightKey_;
    int highlightIndex_ = 0;
    std::optional<QString> dismissedKey_;
};

}  // namespace kavru::community
