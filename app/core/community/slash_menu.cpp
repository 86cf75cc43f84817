#include "core/community/slash_menu.h"

#include "core/community/channel_command_texts.h"
#include "core/text/turkish_case.h"

#include <QtGlobal>

#include <algorithm>

namespace kavru::community {
namespace {

bool slashMenuWordStarts(const QString& folded, const QString& prefix) {
    const auto words = QStringView(folded).split(u' ', Qt::SkipEmptyParts);
    return std::any_of(words.begin(), words.end(), [&](QStringView word) { return word.startsWith(prefix); });
}

bool slashMenuBotMatches(const CommandBot& bot, const QString& folded) {
    if (foldForSearch(bot.username).startsWith(folded)) return true;
    // Any white space separates the words of a display name.
    QString name = foldForSearch(bot.displayName);
    for (QChar& c : name) {
        if (c.isSpace()) c = u' ';
    }
    return slashMenuWordStarts(name, folded);
}

}  // namespace

QString SlashQuery::key() const {
    return blankTyped ? QStringLiteral("=") + commandText : commandText;
}

std::optional<SlashQuery> activeSlashQuery(const QString& text) {
    if (!text.startsWith(u'/')) return std::nullopt;
    qsizetype space = -1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            space = i;
            break;
        }
    }
    if (space < 0) return SlashQuery{text.mid(1), false, {}};
    qsizetype restStart = space;
    while (restStart < text.size() && text.at(restStart).isSpace()) ++restStart;
    return SlashQuery{text.mid(1, space - 1), true, text.mid(restStart)};
}

std::vector<SlashMenuGroup> slashMenuGroups(const std::vector<CommandBot>& bots, const SlashQuery& query) {
    const QString folded = foldForSearch(query.commandText);
    std::vector<SlashMenuGroup> groups;
    for (const CommandBot& bot : bots) {
        std::vector<BotCommand> matches;
        if (query.blankTyped) {
            for (const BotCommand& command : bot.commands) {
                if (command.name == folded) matches.push_back(command);
            }
        } else if (folded.isEmpty() || slashMenuBotMatches(bot, folded)) {
            matches = bot.commands;
        } else {
            for (const BotCommand& command : bot.commands) {
                if (command.name.startsWith(folded)) matches.push_back(command);
            }
        }
        if (!matches.empty()) groups.push_back(SlashMenuGroup{bot, std::move(matches)});
    }
    return groups;
}

QString commandBotStateText(const AppLocalizations& texts, CommandBotState state) {
    switch (state) {
    case CommandBotState::connected:
        return {};
    case CommandBotState::offline:
        return kCommandBotOffline.pick(texts);
    case CommandBotState::switchedOff:
        return kCommandBotSwitchedOff.pick(texts);
    }
    return {};
}

std::optional<SlashPick> pickedByTyping(const std::vector<CommandBot>& bots, const SlashQuery& query) {
    if (!query.blankTyped) return std::nullopt;
    const auto groups = slashMenuGroups(bots, query);
    if (groups.size() != 1 || groups.front().commands.size() != 1) return std::nullopt;
    return SlashPick{groups.front().bot, groups.front().commands.front()};
}

void ChannelSlashMenuState::update(const std::vector<CommandBot>& bots, const QString& text) {
    query_ = activeSlashQuery(text);
    shown_.clear();
    if (!query_ || (dismissedKey_ && *dismissedKey_ == query_->key())) return;
    shown_ = slashMenuGroups(bots, *query_);
}

int ChannelSlashMenuState::rowCount() const {
    int count = 0;
    for (const auto& group : shown_) count += static_cast<int>(group.commands.size());
    return count;
}

std::optional<SlashPick> ChannelSlashMenuState::row(int index) const {
    if (index < 0) return std::nullopt;
    for (const auto& group : shown_) {
        const int size = static_cast<int>(group.commands.size());
        if (index < size) return SlashPick{group.bot, group.commands[static_cast<std::size_t>(index)]};
        index -= size;
    }
    return std::nullopt;
}

int ChannelSlashMenuState::highlight() const {
    const int count = rowCount();
    if (count == 0 || !query_ || highlightKey_ != query_->key()) return 0;
    return std::clamp(highlightIndex_, 0, count - 1);
}

void ChannelSlashMenuState::hover(int index) {
    if (!query_) return;
    highlightKey_ = query_->key();
    highlightIndex_ = index;
}

PopupKeyResult<SlashPick> ChannelSlashMenuState::handleKey(int key, bool release, bool enterSends) {
    if (release || !enterSends || !query_) return {};
    const int count = rowCount();
    if (count == 0) return {};
    const int current = highlight();
    switch (key) {
    case Qt::Key_Down:
        hover((current + 1) % count);
        return {true, std::nullopt};
    case Qt::Key_Up:
        hover((current + count - 1) % count);
        return {true, std::nullopt};
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return {true, row(current)};
    case Qt::Key_Escape:
        dismissedKey_ = query_->key();
        shown_.clear();
        return {true, std::nullopt};
    default:
        return {};
    }
}

}  // namespace kavru::community
