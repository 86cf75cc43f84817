/*
 * Runs the popups around a channel's composer: the slash command menu, the mention picker, and the
 * form that fills in a command's blanks with its picker sheet. `ChannelPopups` recomputes both
 * menus in `follow` whenever the field, the session or its data changes. Picking a command stores
 * a draft in the session, and the presence of that draft opens or closes the form. The form edits
 * its own copy and writes each change back to the session, so the two stay in step. A sheet
 * reports its choice to the form, which puts it into the draft.
 */
#include "features/channel/channel_popups.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/community/channel_command_texts.h"
#include "shared/thread/link_text.h"

#include <QColor>

namespace kavru::channel {

using community::BlankOption;
using community::BlankOptionIcon;
using community::SlashMenuGroup;
using community::SlashPick;

namespace {

// The mask keeps the low 24 bits, so 0xff336699 gives "#336699". No colour gives an empty string,
// whereas 0 gives "#000000".
QString popupColourName(std::optional<int64_t> rgb) {
    if (!rgb) return {};
    return QColor::fromRgb(static_cast<QRgb>(*rgb & 0xffffff)).name();
}

QString popupBlankKindName(BlankKind kind) {
    return QString::fromLatin1(wireName(kind));
}

QString popupOptionIconName(BlankOptionIcon icon) {
    switch (icon) {
    case BlankOptionIcon::channelTag:
        return QStringLiteral("tag");
    case BlankOptionIcon::speaker:
        return QStringLiteral("volume_up");
    case BlankOptionIcon::none:
        break;
    }
    return {};
}

// Empty both when the blank has no entry and when its entry is typed text; `popupTypedTextOf` is
// the mirror image. A blank therefore fills at most one of "picked" and "text".
QString popupPickedLabelOf(const CommandDraft& draft, const QString& name) {
    const BlankEntry* entry = draft.entryOf(name);
    if (const auto* picked = entry ? std::get_if<PickedEntry>(entry) : nullptr) return picked->label;
    return {};
}

QString popupTypedTextOf(const CommandDraft& draft, const QString& name) {
    const BlankEntry* entry = draft.entryOf(name);
    if (const auto* typed = entry ? std::get_if<TypedEntry>(entry) : nullptr) return typed->text;
    return {};
}

}  // namespace

// `row` numbers the commands alone, running on across bots, because `hoverSlash` and `pickSlash`
// take such a number. Two bots with two and one commands give five items: heading, 0, 1, heading,
// 2.
QVariantList slashMenuItems(const AppLocalizations& texts, const std::vector<SlashMenuGroup>& groups) {
    QVariantList items;
    int row = 0;
    for (const SlashMenuGroup& group : groups) {
        items.append(
            QVariantMap{{QStringLiteral("heading"), true},
                        {QStringLiteral("key"), QStringLiteral("slash-menu-bot-") + group.bot.userId},
                        {QStringLiteral("botId"), group.bot.userId},
                        {QStringLiteral("name"), group.bot.name()},
                        {QStringLiteral("stateText"), community::commandBotStateText(texts, group.bot.state)}});
        for (const BotCommand& command : group.commands) {
            items.append(QVariantMap{{QStringLiteral("heading"), false},
                                     {QStringLiteral("key"), QStringLiteral("slash-command-") + group.bot.userId +
                                                                 QLatin1Char('-') + command.name},
                                     {QStringLiteral("row"), row++},
                                     {QStringLiteral("botId"), group.bot.userId},
                                     {QStringLiteral("command"), command.token()},
                                     {QStringLiteral("blanks"), blanksInShort(command)},
                                     {QStringLiteral("description"), command.description}});
        }
    }
    return items;
}

QVariantList mentionPickerItems(const std::vector<MentionCandidate>& candidates) {
    QVariantList items;
    for (const MentionCandidate& c : candidates) {
        QString kind = QStringLiteral("member");
        if (c.kind == MentionCandidateKind::role) kind = QStringLiteral("role");
        if (c.kind == MentionCandidateKind::everyone) kind = QStringLiteral("everyone");
        // A handle equal to the label is dropped so the row does not show the same text twice.
        const QString handle = c.handle && *c.handle != c.label ? *c.handle : QString();
        items.append(QVariantMap{
            {QStringLiteral("key"), QStringLiteral("mention-candidate-") + c.token},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("label"), c.label},
            {QStringLiteral("handle"), handle},
            {QStringLiteral("colour"), c.colour ? popupColourName(*c.colour) : QString()},
            {QStringLiteral("bot"), c.isBot},
            {QStringLiteral("userId"), c.kind == MentionCandidateKind::member ? c.id.value_or(QString()) : QString()}});
    }
    return items;
}

// Works without a directory: each mention keeps its text as written and is marked as a user,
// whatever it refers to. `chipRuns` is the variant that looks names and roles up.
QVariantList plainMentionRuns(const QString& text) {
    std::vector<MentionRun> runs;
    for (const community::MentionToken& token : community::splitMentions(text)) {
        MentionRun run;
        run.text = token.text;
        run.kind = token.mention ? MentionRunKind::user : MentionRunKind::text;
        runs.push_back(std::move(run));
    }
    return thread::mentionRunList(runs);
}

QVariantList ChannelMentions::plainRuns(const QString& text) const {
    return plainMentionRuns(text);
}

// What was typed after the command goes into the first blank, so the composer's text must be read
// before `pick` clears it. Without an active slash query the first blank gets an empty string.
CommandDraft pickedDraft(const SlashPick& pick, const QString& composerText) {
    const auto query = community::activeSlashQuery(composerText);
    return CommandDraft(pick.bot, pick.command).withFirstBlank(query ? query->rest : QString());
}

// ---- the picker sheet ----

CommandPickerSheet::CommandPickerSheet(QString blank, QString title, std::optional<std::vector<BlankOption>> options,
                                       QObject* parent)
    : QObject(parent), blank_(std::move(blank)), title_(std::move(title)) {
    // Given options make the sheet usable at once. Without them it starts with an empty list and
    // waits for `load`.
    if (options) {
        all_ = std::move(*options);
        shown_ = all_;
    }
}

CommandPickerSheet::~CommandPickerSheet() = default;

// The order matters: while loading, the list may be empty without that being the answer. "empty"
// looks at `all_`, not `shown_`, so a search with no match stays "ready" with no options.
QString CommandPickerSheet::phase() const {
    if (loading_) return QStringLiteral("loading");
    if (failed_) return QStringLiteral("failed");
    if (all_.empty()) return QStringLiteral("empty");
    return QStringLiteral("ready");
}

QVariantList CommandPickerSheet::options() const {
    QVariantList list;
    for (const BlankOption& option : shown_) {
        list.append(QVariantMap{{QStringLiteral("key"), community::blankOptionKey(option)},
                                {QStringLiteral("label"), option.label},
                                {QStringLiteral("subLabel"), option.subLabel.value_or(QString())},
                                {QStringLiteral("icon"), popupOptionIconName(option.icon)},
                                {QStringLiteral("bot"), option.isBot}});
    }
    return list;
}

// The flags are set and announced before the task starts, since a coroutine may finish without
// ever suspending and would otherwise have its result overwritten. An empty loader changes
// nothing.
void CommandPickerSheet::load(std::function<QCoro::Task<std::vector<BlankOption>>()> loader) {
    if (!loader) return;
    loading_ = true;
    failed_ = false;
    emit changed();
    spawn(loadInto(std::move(loader)), "command blank channels");
}

// The loader is taken by value so that it lives in the coroutine's frame for as long as the task
// runs, even after the caller has returned.
QCoro::Task<> CommandPickerSheet::loadInto(std::function<QCoro::Task<std::vector<BlankOption>>()> loader) {
    const auto guard = lifetime_.guard();
    std::optional<std::vector<BlankOption>> loaded;
    try {
        loaded = co_await guarded(guard, loader());
    } catch (const OwnerGone&) {
        // Passed on so that the lines below, which write to members, do not run for a sheet that
        // no longer exists.
        throw;
    } catch (...) {
        // The sheet shows its failure line; opening it again loads again.
    }
    loading_ = false;
    failed_ = !loaded;
    if (loaded) all_ = std::move(*loaded);
    // Applies whatever was typed into the search while the list was loading, and emits `changed`
    // for the new phase too. It runs after a failure as well.
    search(query_);
}

// The query is remembered even when the sheet has no search; the full list is shown then.
void CommandPickerSheet::search(const QString& query) {
    query_ = query;
    shown_ = community::searchBlankOptions(all_, hasSearch() ? query : QString());
    emit changed();
}

// The index counts in the filtered list, not in `all_`. The option is copied so that the callback
// does not depend on `shown_` staying as it is.
void CommandPickerSheet::choose(int index) {
    if (index < 0 || index >= static_cast<int>(shown_.size())) return;
    const BlankOption option = shown_[static_cast<std::size_t>(index)];
    if (onChosen) onChosen(option);
}

// ---- the command form ----

CommandFormFacade::CommandFormFacade(CommandDraft draft, ChannelBlankSources sources,
                                     std::function<const AppLocalizations&()> texts, QObject* parent)
    : QObject(parent),
      draft_(std::move(draft)),
      sources_(std::move(sources)),
      texts_(std::move(texts)),
      model_(draft_.command(), statusOf()) {}

CommandFormFacade::~CommandFormFacade() = default;

// The function reads `draft_` when called, not when made, so it follows later edits but must not
// outlive the form. The constructor builds `model_` from `draft_`, so `draft_` has to be declared
// before it in the class.
community::BlankStatusOf CommandFormFacade::statusOf() const {
    return [this](const CommandBlank& blank) {
        return community::BlankStatus{draft_.isGiven(blank), draft_.valueOf(blank).has_value()};
    };
}

// The pointer leads into the current draft's command. `setDraft` replaces that draft, so the
// pointer must not be used after it.
const CommandBlank* CommandFormFacade::blankNamed(const QString& name) const {
    for (const CommandBlank& blank : draft_.command().blanks)
        if (blank.name == name) return &blank;
    return nullptr;
}

QVariantList CommandFormFacade::blanks() const {
    const AppLocalizations& texts = texts_();
    QVariantList list;
    for (const CommandBlank& blank : model_.shownBlanks()) {
        const bool typed = community::isTypedBlank(blank.kind);
        const QString picked = popupPickedLabelOf(draft_, blank.name);
        // "clearable" needs an optional, non-typed blank with a picked label: a required pick can
        // be replaced but not removed.
        list.append(QVariantMap{{QStringLiteral("key"), community::commandBlankKey(blank.name)},
                                {QStringLiteral("name"), blank.name},
                                {QStringLiteral("labelLine"), community::blankLabelLine(texts, blank)},
                                {QStringLiteral("hint"), blank.description},
                                {QStringLiteral("kind"), popupBlankKindName(blank.kind)},
                                {QStringLiteral("typed"), typed},
                                {QStringLiteral("text"), popupTypedTextOf(draft_, blank.name)},
                                {QStringLiteral("picked"), picked},
                                {QStringLiteral("invalid"), draft_.isInvalid(blank)},
                                {QStringLiteral("required"), blank.required},
                                {QStringLiteral("clearable"), !typed && !blank.required && !picked.isEmpty()}});
    }
    return list;
}

// A command without blanks has no field to focus, so "form" names the form itself. An empty string
// means the model has no blank to suggest.
QString CommandFormFacade::firstFocus() const {
    if (draft_.command().blanks.empty()) return QStringLiteral("form");
    const auto first = model_.firstFocus();
    return first ? community::commandBlankKey(*first) : QString();
}

// An equal draft stops here, so neither the page nor the session hears of a change that is none.
// Otherwise `onChange` stores the draft in the session; `sessionChanged` then finds the form
// already open and leaves it alone.
void CommandFormFacade::setDraft(CommandDraft next) {
    if (next == draft_) return;
    draft_ = std::move(next);
    emit changed();
    if (onChange) onChange(draft_);
}

// Returns what the field should now show. If the filter drops the character just typed, `kept`
// equals the stored text and no signal goes out, so the return value is what tells the field to
// drop it. An unknown or picked blank gets its text back untouched.
QString CommandFormFacade::typed(const QString& name, const QString& text) {
    const CommandBlank* blank = blankNamed(name);
    if (!blank || !community::isTypedBlank(blank->kind)) return text;
    const QString kept = community::blankTypingFilter(blank->kind, text);
    if (kept != popupTypedTextOf(draft_, name)) setDraft(draft_.withText(name, kept));
    return kept;
}

void CommandFormFacade::showMore() {
    if (model_.more()) return;
    model_.showMore();
    emit changed();
}

void CommandFormFacade::clearPick(const QString& name) {
    setDraft(draft_.cleared(name));
}

// Typed blanks have no picker and are ignored. For the others, filled `options` means the sheet is
// ready at once, while unset `options` means it has to load.
void CommandFormFacade::openPicker(const QString& name) {
    const CommandBlank* blank = blankNamed(name);
    if (!blank || community::isTypedBlank(blank->kind)) return;
    std::optional<std::vector<BlankOption>> options;
    switch (blank->kind) {
    case BlankKind::choice:
        options = community::choiceOptions(*blank);
        break;
    case BlankKind::yesNo:
        options = community::yesNoOptions(texts_());
        break;
    case BlankKind::member:
        options = sources_.members;
        break;
    case BlankKind::role:
        options = sources_.roles;
        break;
    // A channel blank ends up here with `options` unset, which leads to the load at the end.
    default:
        break;
    }
    const QString title = blank->description.isEmpty() ? blank->name : blank->description;
    // With no loader there is nothing to wait for: an empty list, unlike an unset one, puts the
    // sheet in its "empty" phase and skips the load.
    if (blank->kind == BlankKind::channel && !sources_.channels) options = std::vector<BlankOption>{};
    sheet_ = std::make_unique<CommandPickerSheet>(name, title, options);
    sheet_->onChosen = [this](const BlankOption& option) {
        // The name is copied out before `setDraft`, which runs callbacks, and the sheet is closed
        // last, so the draft already holds the pick when the page sees the sheet go.
        const QString blankName = sheet_->blank();
        setDraft(draft_.withPick(blankName, option.value, option.label));
        closePicker();
    };
    // Announced before loading starts, so the page already has the sheet when its loading phase
    // begins.
    emit sheetChanged();
    if (!options) sheet_->load(sources_.channels);
}

void CommandFormFacade::closePicker() {
    if (!sheet_) return;
    // The sheet may be the caller: it goes once the call has returned.
    sheet_.release()->deleteLater();
    emit sheetChanged();
}

// `focused` is a blank's key, not its name, so it is matched back to a name first; no match means
// no blank has the focus. The model decides what Enter does, sending and opening a picker happen
// here, and the focus move is left to the page through the returned key.
QVariantMap CommandFormFacade::enter(const QString& focused, bool shift, bool composing) {
    using Action = community::CommandFormEnter::Action;
    std::optional<QString> focusedBlank;
    for (const CommandBlank& blank : draft_.command().blanks)
        if (community::commandBlankKey(blank.name) == focused) focusedBlank = blank.name;
    const bool moreBefore = model_.more();
    const auto result = model_.enter(draft_.ready(), statusOf(), focusedBlank, true, shift, composing);
    // The model may reveal the remaining blanks itself while handling Enter; the page has to be
    // told then.
    if (model_.more() != moreBefore) emit changed();
    QString action;
    switch (result.action) {
    case Action::ignored:
        action = QStringLiteral("ignored");
        break;
    case Action::nothing:
        action = QStringLiteral("nothing");
        break;
    case Action::send:
        action = QStringLiteral("send");
        // Sending can close this form through the session, but `closeForm` defers the deletion, so
        // building the result below is still valid.
        send();
        break;
    case Action::openPicker:
        action = QStringLiteral("openPicker");
        openPicker(result.blank);
        break;
    case Action::focus:
        action = QStringLiteral("focus");
        break;
    }
    return {{QStringLiteral("action"), action},
            {QStringLiteral("key"), result.blank.isEmpty() ? QString() : community::commandBlankKey(result.blank)}};
}

// The check is repeated here because the page can call this directly, without passing through
// `enter`.
void CommandFormFacade::send() {
    if (!draft_.ready()) return;
    if (onSend) onSend(draft_);
}

void CommandFormFacade::close() {
    if (onClose) onClose();
}

// ---- the popups of one channel view ----

ChannelPopups::ChannelPopups(ChannelComposerSession& session, std::function<const AppLocalizations&()> texts,
                             QObject* parent)
    : QObject(parent), session_(session), texts_(std::move(texts)) {
    connect(&session_.controller(), &ComposerController::changed, this, &ChannelPopups::fieldChanged);
    connect(&session_, &ComposerSessionBase::changed, this, &ChannelPopups::sessionChanged);
    // The session may already hold a command when the view is made. No change signal comes for it,
    // so the form is opened here.
    if (session_.command()) openForm();
}

ChannelPopups::~ChannelPopups() = default;

// The menu needs a ready channel, at least one bot, and a composer that is neither filling in a
// command nor editing a message.
bool ChannelPopups::slashOn() const {
    return ready_ && !commandBots_.empty() && !session_.command() && !session_.editing();
}

void ChannelPopups::setCommandBots(std::vector<CommandBot> bots) {
    commandBots_ = std::move(bots);
    follow();
}

// `follow` runs at once so that an open mention picker shows the new names without waiting for a
// keystroke; the other data setters do the same.
void ChannelPopups::setDirectory(std::vector<std::pair<QString, QString>> names, std::map<QString, QString> handles,
                                 std::set<QString> bots) {
    names_ = std::move(names);
    handles_ = std::move(handles);
    bots_ = std::move(bots);
    follow();
}

void ChannelPopups::setRoles(std::vector<Role> roles) {
    roles_ = std::move(roles);
    follow();
}

void ChannelPopups::setReady(bool ready) {
    if (ready == ready_) return;
    ready_ = ready;
    follow();
}

// No `follow` here: the loader is read when a form opens. A form already open keeps the one it was
// given.
void ChannelPopups::setChannelLoader(std::function<QCoro::Task<std::vector<BlankOption>>()> loader) {
    channelLoader_ = std::move(loader);
}

QVariantList ChannelPopups::slashItems() const {
    return slashOn() ? slashMenuItems(texts_(), slash_.shown()) : QVariantList{};
}

QVariantList ChannelPopups::chipRuns(const QString& text) const {
    MentionDirectory directory;
    directory.names = names_;
    directory.handles = handles_;
    directory.roles = mentionRoles();
    return thread::mentionRunList(mentionRuns(texts_(), text, directory));
}

std::vector<MentionRole> ChannelPopups::mentionRoles() const {
    std::vector<MentionRole> roles;
    for (const Role& role : roles_) {
        MentionRole r{role.id,          role.name,      std::nullopt, static_cast<int>(role.position),
                      role.mentionable, role.isEveryone};
        // A role colour of 0 counts as no colour, so it is left unset instead of turning into
        // black.
        if (role.color && *role.color != 0) r.colour = static_cast<int>(*role.color & 0xffffff);
        roles.push_back(std::move(r));
    }
    return roles;
}

QVariantList ChannelPopups::mentionItems() const {
    return mentionShown() ? mentionPickerItems(shownCandidates_) : QVariantList{};
}

std::vector<MentionCandidate> ChannelPopups::candidates() const {
    const ComposerController& field = session_.controller();
    // A mention is completed at the caret, so a selected range offers no candidates.
    if (field.selectionStart() != field.selectionEnd()) return {};
    const auto query = activeMentionQuery(field.text(), field.selectionEnd());
    if (!query) return {};
    return mentionCandidates(bots_, handles_, field.mayMentionEveryone(), names_, query->typed, mentionRoles());
}

void ChannelPopups::fieldChanged() {
    follow();
    // A command typed in full with a space after it opens its form at once.
    if (!slashOn()) return;
    if (const auto query = community::activeSlashQuery(session_.controller().text())) {
        // Checked after `follow`, so the menu already matches the text. `pick` clears the field,
        // which can bring control back here, but by then the session holds a command and `slashOn`
        // is false.
        if (const auto picked = community::pickedByTyping(commandBots_, *query)) pick(*picked);
    }
}

// Whether a command is present decides, not its content: the form's own edits put new drafts into
// the session without opening a second form.
void ChannelPopups::sessionChanged() {
    if (session_.command() && !form_) openForm();
    if (!session_.command() && form_) closeForm();
    follow();
}

// The single place where both menus are brought in line with the text, the session and the data.
// Both signals go out on each call, changed or not.
void ChannelPopups::follow() {
    const ComposerController& field = session_.controller();
    // The menu's memory goes with the menu.
    const bool on = slashOn();
    if (!on && slashWasOn_) slash_ = community::ChannelSlashMenuState{};
    slashWasOn_ = on;
    slash_.update(on ? commandBots_ : std::vector<CommandBot>{}, field.text());
    std::optional<community::MentionPickerQuery> query;
    std::vector<MentionCandidate> all;
    if (field.selectionStart() == field.selectionEnd()) {
        if (const auto q = activeMentionQuery(field.text(), field.selectionEnd())) {
            query = community::MentionPickerQuery{q->at, q->typed};
            all = candidates();
        }
    }
    mention_.update(query, static_cast<int>(all.size()));
    // The picker learns the full count first and then says how many rows it shows. With 30 matches
    // and a `shownCount` of 8 the list is cut to 8; the minimum keeps it from ever growing.
    all.resize(std::min<std::size_t>(all.size(), static_cast<std::size_t>(mention_.shownCount())));
    // Key presses and clicks index this stored list, so they hit the candidate that was on screen.
    shownCandidates_ = std::move(all);
    emit slashChanged();
    emit mentionChanged();
}

// True means the key was used up and the composer must not act on it. The slash menu goes first; a
// key it does not handle is still offered to the mention picker.
bool ChannelPopups::composerKey(int key) {
    if (slashOn()) {
        const auto slash = slash_.handleKey(key, false, true);
        if (slash.handled) {
            if (slash.pick)
                pick(*slash.pick);
            else
                emit slashChanged();
            return true;
        }
    }
    if (!ready_) return false;
    const auto mention = mention_.handleKey(key, false, true);
    if (!mention.handled) return false;
    // A pick past the end of the list inserts nothing, yet the key still counts as handled.
    if (mention.pick && *mention.pick < static_cast<int>(shownCandidates_.size()))
        session_.controller().pick(shownCandidates_[static_cast<std::size_t>(*mention.pick)]);
    else
        emit mentionChanged();
    return true;
}

void ChannelPopups::hoverSlash(int row) {
    slash_.hover(row);
    emit slashChanged();
}

void ChannelPopups::pickSlash(int row) {
    if (const auto picked = slash_.row(row)) pick(*picked);
}

void ChannelPopups::hoverMention(int index) {
    mention_.hover(index);
    emit mentionChanged();
}

void ChannelPopups::pickMention(int index) {
    if (index < 0 || index >= static_cast<int>(shownCandidates_.size())) return;
    session_.controller().pick(shownCandidates_[static_cast<std::size_t>(index)]);
}

void ChannelPopups::pick(const SlashPick& picked) {
    const CommandDraft draft = pickedDraft(picked, session_.controller().text());
    // The order matters: the draft is built from the text, then stored, and only then is the field
    // cleared. Clearing first would lose the text meant for the first blank.
    session_.setCommand(std::make_shared<const CommandDraft>(draft));
    session_.controller().clear();
}

// A snapshot: members and roles are turned into options when the form opens, and later updates do
// not reach that form. Before the channel is ready the sources stay at their defaults.
ChannelBlankSources ChannelPopups::sources() const {
    ChannelBlankSources sources;
    if (!ready_) return sources;
    std::map<QString, QString> names(names_.begin(), names_.end());
    sources.members = community::memberOptions(names, handles_, bots_);
    sources.roles = community::roleOptions(roles_);
    sources.channels = channelLoader_;
    return sources;
}

// The session must hold a command, since it is dereferenced here. The form works on a copy and
// reports back through the three callbacks.
void ChannelPopups::openForm() {
    form_ = std::make_unique<CommandFormFacade>(*session_.command(), sources(), texts_);
    form_->onChange = [this](const CommandDraft& draft) {
        session_.setCommand(std::make_shared<const CommandDraft>(draft));
    };
    form_->onSend = [this](const CommandDraft& draft) {
        // Copied so that the handler gets a draft independent of the form's own. The session's
        // command is cleared afterwards, and that is what closes the form, just as `onClose` does.
        const CommandDraft sent = draft;
        if (onCommand) onCommand(sent);
        session_.setCommand(nullptr);
    };
    form_->onClose = [this] { session_.setCommand(nullptr); };
    emit formChanged();
}

void ChannelPopups::closeForm() {
    // The form may be the caller (its send or close): it goes once the
    // call has returned.
    form_.release()->deleteLater();
    emit formChanged();
}

}  // namespace kavru::channel
