/*
 * Drives the form that fills in a bot command's blanks and builds the options its pickers show.
 * `CommandFormModel` keeps the command and one flag, `more_`, that tells whether optional blanks
 * are shown; the values stay with the caller and are asked for through `statusOf`. Pressing Enter
 * sends the command when it is ready, and otherwise leads to the first missing blank. The option
 * builders turn choices, members, roles and channels into the same `BlankOption` form, which
 * `searchBlankOptions` can then narrow.
 */
#include "core/community/command_form_model.h"

#include "core/community/channel_command_texts.h"
#include "core/text/turkish_case.h"

#include <algorithm>
#include <utility>

namespace kavru::community {
namespace {

// Matches the start of a word, not its middle: "soh" finds "Genel Sohbet" and "hbet" doesn't.
// `folded` must already be folded by the caller, as only `text` is folded here.
bool commandFormWordStarts(const QString& text, const QString& folded) {
    QString words = foldForSearch(text);
    for (QChar& c : words) {
        if (c.isSpace()) c = u' ';
    }
    const auto parts = QStringView(words).split(u' ', Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(), [&](QStringView word) { return word.startsWith(folded); });
}

}  // namespace

QString blankKindWord(const AppLocalizations& texts, BlankKind kind) {
    switch (kind) {
    case BlankKind::text:
        return kBlankWordText.pick(texts);
    case BlankKind::wholeNumber:
        return kBlankWordWholeNumber.pick(texts);
    case BlankKind::number:
        return kBlankWordNumber.pick(texts);
    case BlankKind::yesNo:
        return kBlankWordYesNo.pick(texts);
    case BlankKind::member:
        return kBlankWordMember.pick(texts);
    case BlankKind::channel:
        return kBlankWordChannel.pick(texts);
    case BlankKind::role:
        return kBlankWordRole.pick(texts);
    case BlankKind::choice:
        return kBlankWordChoice.pick(texts);
    }
    return {};
}

QString commandBlankKey(const QString& name) {
    return QStringLiteral("command-blank-") + name;
}

bool isTypedBlank(BlankKind kind) {
    return kind == BlankKind::text || kind == BlankKind::wholeNumber || kind == BlankKind::number;
}

// Filters characters and doesn't check the number: "1a2-3" becomes "12-3". Signs and separators
// pass for whole numbers too, so the result still has to be parsed.
QString blankTypingFilter(BlankKind kind, const QString& typed) {
    if (kind != BlankKind::wholeNumber && kind != BlankKind::number) return typed;
    QString kept;
    kept.reserve(typed.size());
    for (const QChar c : typed) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || u == u'-' || u == u'+' || u == u'.' || u == u',') kept.append(c);
    }
    return kept;
}

QString blankLabelLine(const AppLocalizations& texts, const CommandBlank& blank) {
    QString line = blank.name + QStringLiteral(" · ") + blankKindWord(texts, blank.kind);
    if (!blank.required) line += kBlankOptional.pick(texts);
    return line;
}

// An optional blank counts as missing once it is given without a value; left alone, it doesn't.
// The pointer refers into `command.blanks` and is valid only as long as that list is unchanged.
const CommandBlank* firstMissingBlank(const BotCommand& command, const BlankStatusOf& statusOf) {
    for (const CommandBlank& blank : command.blanks) {
        const BlankStatus status = statusOf(blank);
        if ((status.given && !status.hasValue) || (blank.required && !status.hasValue)) return &blank;
    }
    return nullptr;
}

CommandFormModel::CommandFormModel(BotCommand command, const BlankStatusOf& statusOf) : command_(std::move(command)) {
    // Reads the member, because the parameter has already been moved from.
    const auto& blanks = command_.blanks;
    const bool anyRequired = std::any_of(blanks.begin(), blanks.end(), [](const auto& b) { return b.required; });
    const bool optionalGiven =
        std::any_of(blanks.begin(), blanks.end(), [&](const auto& b) { return !b.required && statusOf(b).given; });
    // Without a required blank a closed form would show nothing, so it starts open. It also starts
    // open when an optional blank is already given, which would otherwise be hidden.
    more_ = !anyRequired || optionalGiven;
}

std::vector<CommandBlank> CommandFormModel::shownBlanks() const {
    std::vector<CommandBlank> shown;
    for (const CommandBlank& blank : command_.blanks) {
        if (blank.required || more_) shown.push_back(blank);
    }
    return shown;
}

// False for a command without optional blanks, where opening would add nothing.
bool CommandFormModel::offersMore() const {
    if (more_) return false;
    return std::any_of(command_.blanks.begin(), command_.blanks.end(), [](const auto& b) { return !b.required; });
}

QString CommandFormModel::moreLabel(const AppLocalizations& texts) const {
    QStringList names;
    for (const CommandBlank& blank : command_.blanks) {
        if (!blank.required) names << blank.name;
    }
    return kCommandFormMore.pick(texts) + names.join(QStringLiteral(", "));
}

std::optional<QString> CommandFormModel::firstFocus() const {
    if (command_.blanks.empty()) return std::nullopt;
    const CommandBlank& first = command_.blanks.front();
    // Looks at the first blank alone: if that one is optional and hidden there is no first focus,
    // even when a required blank follows.
    if (!first.required && !more_) return std::nullopt;
    return first.name;
}

// Decides what Enter does and may open the optional blanks on the way, so it is not a plain query.
// The checks run in order, and readiness wins over a missing blank.
CommandFormEnter CommandFormModel::enter(bool ready, const BlankStatusOf& statusOf, std::optional<QString> focusedBlank,
                                         bool inForm, bool shift, bool composing) {
    using Action = CommandFormEnter::Action;
    // Shift, a running input composition or a focus outside the form gives the default result, and
    // nothing in the model changes.
    if (shift || composing || !inForm) return {};
    if (ready) return {Action::send, {}};
    const CommandBlank* missing = firstMissingBlank(command_, statusOf);
    if (!missing) return {Action::nothing, {}};
    // A picker blank that already has the focus gains nothing from another focus, so its picker
    // opens. A typed blank, or one not yet focused, gets the focus instead.
    if (focusedBlank == missing->name && !isTypedBlank(missing->kind)) return {Action::openPicker, missing->name};
    // A missing optional blank may be hidden, so it has to be shown before its name is returned
    // for focus.
    if (!missing->required) more_ = true;
    return {Action::focus, missing->name};
}

QString blankOptionKey(const BlankOption& option) {
    if (option.value.is_boolean()) {
        return option.value.get<bool>() ? QStringLiteral("command-pick-yes") : QStringLiteral("command-pick-no");
    }
    // Strings are taken out of the JSON value because `dump()` would keep their quotes: "red"
    // gives `command-pick-red`, and a number such as 5 falls through to give `command-pick-5`.
    if (option.value.is_string()) {
        return QStringLiteral("command-pick-") + QString::fromStdString(option.value.get<std::string>());
    }
    return QStringLiteral("command-pick-") + QString::fromStdString(option.value.dump());
}

std::vector<BlankOption> yesNoOptions(const AppLocalizations& texts) {
    return {BlankOption{Json(true), kBlankYes.pick(texts), std::nullopt, false},
            BlankOption{Json(false), kBlankNo.pick(texts), std::nullopt, false}};
}

std::vector<BlankOption> choiceOptions(const CommandBlank& blank) {
    std::vector<BlankOption> options;
    for (const QString& choice : blank.choices) {
        options.push_back(BlankOption{Json(choice.toStdString()), choice, std::nullopt, false});
    }
    return options;
}

std::vector<BlankOption> memberOptions(const std::map<QString, QString>& names,
                                       const std::map<QString, QString>& handles, const std::set<QString>& bots) {
    std::vector<std::pair<QString, BlankOption>> keyed;
    for (const auto& [userId, name] : names) {
        std::optional<QString> subLabel;
        // The handle is added only where it tells more than the name; a member labelled by the
        // username itself gets no second line.
        if (const auto handle = handles.find(userId); handle != handles.end() && handle->second != name) {
            subLabel = QStringLiteral("@") + handle->second;
        }
        keyed.emplace_back(foldForSearch(name),
                           BlankOption{Json(userId.toStdString()), name, subLabel, bots.count(userId) > 0});
    }
    // Sorts on the folded names worked out once above. Names that fold alike keep the order of the
    // map, which is by user id, so the list doesn't shift between calls.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BlankOption> options;
    options.reserve(keyed.size());
    for (auto& [fold, option] : keyed) options.push_back(std::move(option));
    return options;
}

std::vector<BlankOption> roleOptions(const std::vector<Role>& roles) {
    std::vector<BlankOption> options;
    for (const Role& role : roles) {
        // The everyone role is left out, so it can't be picked for a role blank.
        if (!role.isEveryone)
            options.push_back(BlankOption{Json(role.id.toStdString()), role.name, std::nullopt, false});
    }
    return options;
}

std::vector<BlankOption> channelOptions(const std::vector<ChannelSummary>& channels) {
    std::vector<BlankOption> options;
    for (const ChannelSummary& channel : channels) {
        const Json id(channel.id.toStdString());
        // Channels that are neither text nor voice get no option.
        if (channel.kind == ChannelKind::text) {
            options.push_back(
                BlankOption{id, QStringLiteral("#") + channel.name, std::nullopt, false, BlankOptionIcon::channelTag});
        } else if (channel.kind == ChannelKind::voice) {
            options.push_back(BlankOption{id, channel.name, std::nullopt, false, BlankOptionIcon::speaker});
        }
    }
    return options;
}

std::function<QCoro::Task<std::vector<BlankOption>>()> channelOptionLoader(const ServerApi& api, QString serverId) {
    // Lists the channels anew on each call. `api` must outlive the loader, and the captures live
    // in the loader and not in the coroutine, so code after the `co_await` must not read them
    // unless the loader is still alive.
    return [&api, serverId = std::move(serverId)]() -> QCoro::Task<std::vector<BlankOption>> {
        const std::vector<ChannelSummary> channels = co_await api.listChannels(serverId);
        co_return channelOptions(channels);
    };
}

bool pickerHasSearch(std::size_t optionCount) {
    return optionCount >= kPickerSearchFrom;
}

std::vector<BlankOption> searchBlankOptions(const std::vector<BlankOption>& options, const QString& query) {
    // A query of nothing but spaces folds to empty and returns the full list.
    const QString folded = foldForSearch(query.trimmed());
    if (folded.isEmpty()) return options;
    std::vector<BlankOption> found;
    for (const BlankOption& option : options) {
        bool hit = commandFormWordStarts(option.label, folded);
        if (!hit && option.subLabel) {
            QString sub = *option.subLabel;
            // Works on a copy without the "@" that `memberOptions` puts in front, so that typing
            // "moo" finds "@moon"; the option itself keeps its sign.
            if (const qsizetype at = sub.indexOf(u'@'); at >= 0) sub.remove(at, 1);
            hit = commandFormWordStarts(sub, folded);
        }
        if (hit) found.push_back(option);
    }
    return found;
}

}  // namespace kavru::community
