#pragma once

// The logic of the command form: which blanks it shows, their labels, what
// number fields let through, what Enter does, and the options of the
// pickers with their search. The form's draft stays with its caller, which
// tells the model what the draft holds for each blank (`BlankStatus`).

#include "base/json/json.h"
#include "core/network/bot_models.h"
#include "core/network/server_api.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kavru::community {

// "text", "whole number", ... (English or Turkish).
QString blankKindWord(const AppLocalizations& texts, BlankKind kind);
// "command-blank-" and the blank's name.
QString commandBlankKey(const QString& name);
// Text, whole-number and number blanks are typed; the rest are picked.
bool isTypedBlank(BlankKind kind);
// What a number or whole-number field lets through of typed text: only the
// characters of "[-+0-9.,]". Text fields take everything.
QString blankTypingFilter(BlankKind kind, const QString& typed);
// "days · whole number", with " · optional" for an optional blank.
QString blankLabelLine(const AppLocalizations& texts, const CommandBlank& blank);

// What the draft holds for one blank: an entry (a pick, or typed text that
// is not blank once trimmed), and whether that entry gives a value.
struct BlankStatus {
    bool given = false;
    bool hasValue = false;
};
using BlankStatusOf = std::function<BlankStatus(const CommandBlank&)>;

// In the command's order: the first blank given without a value, or required
// without one.
const CommandBlank* firstMissingBlank(const BotCommand& command, const BlankStatusOf& statusOf);

struct CommandFormEnter {
    enum class Action { ignored, nothing, send, openPicker, focus };
    Action action = Action::ignored;
    QString blank;  // for openPicker and focus
};

class CommandFormModel {
public:
    // The optional blanks start shown when there is no required blank or one
    // of them is already given.
    CommandFormModel(BotCommand command, const BlankStatusOf& statusOf);

    const BotCommand& command() const { return command_; }
    bool more() const { return more_; }
    void showMore() { more_ = true; }
    // Every required blank, and the optional ones once "more" is set.
    std::vector<CommandBlank> shownBlanks() const;
    // The "More · " button, while optional blanks are hidden.
    bool offersMore() const;
    // "More · " and the optional blanks' names joined by ", ".
    QString moreLabel(const AppLocalizations& texts) const;
    // The first blank's field takes the focus when shown; none: the form
    // itself (a command without blanks) or nothing.
    std::optional<QString> firstFocus() const;

    // Enter or numpad Enter: `focusedBlank` is the field with the focus, or
    // none when the form itself has it; `inForm` is false when the focus is
    // elsewhere. Ignored with Shift or while an input method composes.
    CommandFormEnter enter(bool ready, const BlankStatusOf& statusOf, std::optional<QString> focusedBlank,
                           bool inForm = true, bool shift = false, bool composing = false);

private:
    BotCommand command_;
    bool more_ = false;
};

enum class BlankOptionIcon { none, channelTag, speaker };

// One entry of a picker sheet.
struct BlankOption {
    Json value;  // an id, a choice, or true / false
    QString label;
    std::optional<QString> subLabel;
    bool isBot = false;
    BlankOptionIcon icon = BlankOptionIcon::none;
    bool operator==(const BlankOption&) const = default;
};

// "command-pick-yes", "command-pick-no", else "command-pick-" and the value.
QString blankOptionKey(const BlankOption& option);
std::vector<BlankOption> yesNoOptions(const AppLocalizations& texts);
std::vector<BlankOption> choiceOptions(const CommandBlank& blank);
// Members by folded name; "@" and the handle below when it differs.
std::vector<BlankOption> memberOptions(const std::map<QString, QString>& names,
                                       const std::map<QString, QString>& handles, const std::set<QString>& bots);
// Every role but the everyone role, in list order.
std::vector<BlankOption> roleOptions(const std::vector<Role>& roles);
// Text channels as "#" and the name, voice channels by name; secret
// channels are never offered.
std::vector<BlankOption> channelOptions(const std::vector<ChannelSummary>& channels);
// The channels of a server, read when a channel picker opens.
std::function<QCoro::Task<std::vector<BlankOption>>()> channelOptionLoader(const ServerApi& api, QString serverId);

// A sheet of more than 8 options has a search field.
inline constexpr std::size_t kPickerSearchFrom = 9;
bool pickerHasSearch(std::size_t optionCount);
// The options, in order, that a word of the label, or of the sub-label
// without its first "@", starts with the trimmed, folded query.
std::vector<BlankOption> searchBlankOptions(const std::vector<BlankOption>& options, const QString& query);

}  // namespace kavru::community
