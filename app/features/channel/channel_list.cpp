/*
 * Turns the channel state of one server into flat list lines, and turns menu choices back into
 * requests. Changes of the holder, the collapsed sections, the voice presence or the language end
 * in rebuild(), which works out all lines again through channelListItems and hands them to the
 * model. A verb from the view goes the other way: it adds an event to the holder or spawns a
 * channel action. Such an action asks its questions through askName and confirm, which emit a
 * signal and wait until answerName or answerConfirm completes the pending answer.
 */
#include "features/channel/channel_list.h"

#include "base/async/spawn.h"
#include "core/community/channel_list_texts.h"
#include "features/channel/channel_list_view_texts.h"
#include "shared/theme/theme_controller.h"

#include <algorithm>
#include <variant>

namespace kavru::channel {

namespace {

// The order of the sections on screen. channelListItems walks this array, so a kind left out of it
// would get neither header nor rows.
constexpr ChannelKind kSectionOrder[] = {ChannelKind::text, ChannelKind::secret, ChannelKind::voice};

// The wire name is at once the row's "kind", the tail of the section's key and the name under
// which collapsing is stored, so these must all come from here.
QString listKindName(ChannelKind kind) {
    return QString::fromLatin1(wireName(kind));
}

// Text is the fallback after the switch. The reference points to a constant of static storage and
// so stays valid for the caller.
const TextPair& sectionTitleOf(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::voice:
        return kVoiceChannelsTitle;
    case ChannelKind::secret:
        return kSecretChannelsTitle;
    case ChannelKind::text:
        break;
    }
    return kTextChannelsTitle;
}

// "none", "dot" or "count": a count for mentions, else a dot for unread
// messages in a channel that is not silenced; voice channels have none.
QString listBadgeOf(const community::ServerChannelRow& row) {
    // The order of the tests matters: mentions win over silencing. A silenced text channel with 2
    // mentions shows "count"; with 0 mentions and 5 unread it shows "none", and unsilenced it
    // would show "dot".
    if (row.kind == ChannelKind::voice) return QStringLiteral("none");
    if (row.mentions > 0) return QStringLiteral("count");
    if (row.unread > 0 && !row.silenced) return QStringLiteral("dot");
    return QStringLiteral("none");
}

QVariantMap listRowFields(const AppLocalizations& texts, const community::ServerChannelRow& row,
                          const ChannelListInputs& inputs, const social::VoicePresenceStore& presence) {
    // A row without reader data counts as readable. Being a non-reader also takes away the badge
    // below, whatever the row's unread and mention numbers are.
    const bool notReader = row.readers && !row.readers->isReader;
    const int64_t readers = row.readers ? row.readers->chosenCount() : 0;
    QVariantMap fields{{"type", QStringLiteral("channel")},
                       {"id", row.id},
                       {"kind", listKindName(row.kind)},
                       {"name", row.name},
                       {"glyphLabel", channelGlyphLabel(texts, row.kind)},
                       {"selected", row.id == inputs.selectedId},
                       {"badge", notReader ? QStringLiteral("none") : listBadgeOf(row)},
                       {"mentions", static_cast<qlonglong>(row.mentions)},
                       {"notReader", notReader},
                       {"readerCount", notReader ? QString::number(readers) : QString()},
                       {"readerLabel", notReader ? readerCountLabel(texts, readers) : QString()}};
    // Filled for voice rows alone, but the occupant fields are inserted for each kind, so a
    // delegate finds the same keys in every channel row.
    QVariantList occupants;
    if (row.kind == ChannelKind::voice) {
        for (const social::VoiceOccupant& o : presence.occupantsOf(row.id))
            occupants.push_back(QVariantMap{{"id", o.userId}, {"name", o.nameIn(texts)}, {"sharing", o.sharing}});
    }
    // Zero people gives an empty string and not "0", so the view has nothing to draw for an empty
    // voice channel.
    const auto count = static_cast<int64_t>(occupants.size());
    fields.insert("occupants", occupants);
    fields.insert("occupantCount", count > 0 ? QString::number(count) : QString());
    fields.insert("occupantLabel", voiceCountLabel(texts, count));
    // True as soon as one occupant shares; false for an empty list, and so for text and secret
    // rows.
    fields.insert("sharing", std::any_of(occupants.begin(), occupants.end(),
                                         [](const QVariant& o) { return o.toMap().value("sharing").toBool(); }));
    // Voice rows of the compact layout grow with a line of who is inside.
    fields.insert("rowHeight", inputs.wide ? 28 : (row.kind == ChannelKind::voice && count > 0 ? 56 : 40));
    return fields;
}

// The label is resolved here, so a menu speaks the language in force when it was asked for and has
// to be fetched again after a language change.
QVariantMap listVerb(const QString& verb, const TextPair& label, const QString& icon, const AppLocalizations& texts,
                     const QString& key, bool destructive = false) {
    return QVariantMap{
        {"verb", verb}, {"label", label.pick(texts)}, {"icon", icon}, {"key", key}, {"destructive", destructive}};
}

}  // namespace

QString readerCountLabel(const AppLocalizations& texts, int64_t count) {
    return kReaderCount.pick(texts, count);
}

QString voiceCountLabel(const AppLocalizations& texts, int64_t count) {
    // With 3 people the English text is "3 in channel"; 0 or a negative count gives an empty
    // label.
    if (count < 1) return {};
    return kVoiceCount.pick(texts).arg(count);
}

QString channelGlyphLabel(const AppLocalizations& texts, ChannelKind kind) {
    switch (kind) {
    case ChannelKind::voice:
        return kVoiceChannelGlyph.pick(texts);
    case ChannelKind::secret:
        return kSecretChannelGlyph.pick(texts);
    case ChannelKind::text:
        break;
    }
    return kTextChannelGlyph.pick(texts);
}

// One pass over the rows per kind keeps the holder's order inside a section. With rows text A,
// voice V, text B, the text section collapsed and B selected, the lines are: text header, B, voice
// header, V.
std::vector<ChannelListItem> channelListItems(const AppLocalizations& texts, const ChannelListInputs& inputs,
                                              const social::VoicePresenceStore& presence) {
    std::vector<ChannelListItem> items;
    // Null rows mean that no list has arrived yet; an existing but empty vector ends with no lines
    // too, and ready() tells the two apart.
    if (!inputs.rows) return items;
    for (const ChannelKind kind : kSectionOrder) {
        const QString name = listKindName(kind);
        const bool collapsed = inputs.collapsed.contains(name);
        bool any = false;
        for (const community::ServerChannelRow& row : *inputs.rows) {
            if (row.kind != kind) continue;
            // The header is added at the first row of the kind, so a kind without channels shows
            // no section. It comes before the collapse test, or a collapsed section would lose the
            // header that expands it.
            if (!any) {
                items.push_back(ChannelListItem{QStringLiteral("channel-section-") + name,
                                                QVariantMap{{"type", QStringLiteral("section")},
                                                            {"kind", name},
                                                            {"title", sectionTitleOf(kind).pick(texts)},
                                                            {"collapsed", collapsed}}});
                any = true;
            }
            if (collapsed && row.id != inputs.selectedId) continue;
            items.push_back(ChannelListItem{row.id, listRowFields(texts, row, inputs, presence)});
        }
    }
    return items;
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
    // Indexes that are invalid or past the end get an empty value, as do roles other than the two
    // below.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ChannelListItem& item = rowAt(index.row());
    if (role == RowRole) return item.fields;
    if (role == KeyRole) return item.key;
    return {};
}

QHash<int, QByteArray> ChannelListModel::roleNames() const {
    return {{RowRole, "row"}, {KeyRole, "key"}};
}

ChannelListFacade::ChannelListFacade(ServerChannelsHolder& holder, ThemeController& theme,
                                     CollapsedSectionsService& collapsed, social::VoicePresenceStore& presence,
                                     community::NotificationLevels& levels, QString serverId, bool mayManage,
                                     QObject* parent)
    : StateFacade(parent),
      holder_(holder),
      theme_(theme),
      collapsed_(collapsed),
      presence_(presence),
      serverId_(std::move(serverId)),
      mayManage_(mayManage),
      levels_(levels, theme) {
    follow<community::ServerChannelsState>(holder_, [this](const community::ServerChannelsState&) { rebuild(); });
    // The event's value is ignored: rebuild() asks the service again for this server's sections.
    collapsedSub_ = collapsed_.observable().changes().listen([this](const CollapsedSections&) {
        rebuild();
        emit stateChanged();
    });
    // Anyone entering or leaving a voice channel rebuilds the whole list. No stateChanged follows,
    // because none of the properties it announces depends on presence.
    presenceSub_ = presence_.changes().listen([this](const QString&) { rebuild(); });
    // The rows hold texts already picked in the old language, and emptyLine and syncFailure are
    // read in the current one, so both the model and the properties must be refreshed.
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        rebuild();
        emit stateChanged();
    });
    rebuild();
}

ChannelListFacade::~ChannelListFacade() {
    // The listeners capture this facade, so they are stopped before the pending answers are
    // completed and the members go away.
    stopFollowing();
    collapsedSub_.cancel();
    presenceSub_.cancel();
    // A dialog still open sends nothing.
    if (pendingName_) std::exchange(pendingName_, std::nullopt)->complete(std::nullopt);
    // An action still waiting here is resumed with a refusal, so closing the list never counts as
    // consent to a deletion.
    if (pendingConfirm_) std::exchange(pendingConfirm_, std::nullopt)->complete(false);
}

const AppLocalizations& ChannelListFacade::texts() const {
    return lookupAppLocalizations(theme_.language());
}

bool ChannelListFacade::ready() const {
    return std::holds_alternative<community::ServerChannelsReady>(holder_.state());
}

bool ChannelListFacade::empty() const {
    const auto* r = std::get_if<community::ServerChannelsReady>(&holder_.state());
    // False until the first list has arrived, so loading is not mistaken for a server without
    // channels.
    return r && r->rows.empty();
}

QString ChannelListFacade::emptyLine() const {
    return mayManage_ ? kAddOneLine.pick(texts()) : QString();
}

QString ChannelListFacade::syncFailure() const {
    const auto* r = std::get_if<community::ServerChannelsReady>(&holder_.state());
    // The failure is kept as a function of the texts, so the same error can be worded again after
    // a language change.
    return r && r->error ? (*r->error)(texts()) : QString();
}

void ChannelListFacade::setSelectedId(const QString& id) {
    // Setting the same id again ends here, which spares a rebuild and a needless change signal.
    if (id == selectedId_) return;
    selectedId_ = id;
    rebuild();
    emit stateChanged();
}

// The pointer leads into the holder's current state and is good only until that state changes.
// Code that waits or starts an action must copy the row first, as runRowAction does.
const community::ServerChannelRow* ChannelListFacade::rowOf(const QString& channelId) const {
    const auto* r = std::get_if<community::ServerChannelsReady>(&holder_.state());
    if (!r) return nullptr;
    for (const community::ServerChannelRow& row : r->rows)
        if (row.id == channelId) return &row;
    return nullptr;
}

QStringList ChannelListFacade::collapsedKinds() const {
    QStringList kinds;
    for (const ChannelKind kind : kSectionOrder)
        if (collapsed_.isCollapsed(serverId_, listKindName(kind))) kinds << listKindName(kind);
    return kinds;
}

void ChannelListFacade::rebuild() {
    const auto* r = std::get_if<community::ServerChannelsReady>(&holder_.state());
    // The rows are borrowed for this one call. Before the state is ready they are null, which
    // empties the model. The layout is passed as wide, so rows come out 28 high.
    ChannelListInputs inputs{r ? &r->rows : nullptr, serverId_, selectedId_, true, collapsedKinds()};
    items_.setRows(channelListItems(texts(), inputs, presence_));
}

void ChannelListFacade::retry() {
    holder_.add(community::ServerChannelsRefreshRequested{});
}

void ChannelListFacade::toggleSection(const QString& kind) {
    if (!CollapsedSectionsService::isChannelKind(kind)) return;
    // The lines are not touched here; the listener set in the constructor rebuilds them when the
    // service reports the change.
    spawn(collapsed_.setCollapsed(serverId_, kind, !collapsed_.isCollapsed(serverId_, kind)), "collapse a section");
}

QVariantList ChannelListFacade::rowActions(const QString& channelId) const {
    QVariantList verbs;
    const community::ServerChannelRow* row = rowOf(channelId);
    if (!row) return verbs;
    const AppLocalizations& t = texts();
    // Rename and delete follow the permissions in the row itself, while moving follows the
    // server-wide mayManage_, since it changes the order of the other channels too.
    const bool manage = permits(row->permissions, Permission::manageChannels);
    if (row->kind != ChannelKind::voice)
        verbs.push_back(listVerb("notifications", community::kNotificationsLabel, "notifications_none", t,
                                 "channel-notifications"));
    if (manage) verbs.push_back(listVerb("rename", kRenameAction, "edit", t, "channel-rename"));
    if (mayManage_) {
        // Not null: rowOf found a row above, which it can only do in the ready state.
        const auto* r = std::get_if<community::ServerChannelsReady>(&holder_.state());
        // A move is offered when an order for that step exists; -1 stands for up and +1 for down,
        // as in runRowAction.
        if (community::reorderedChannelIds(r->rows, *row, -1))
            verbs.push_back(listVerb("up", kMoveUpAction, "arrow_upward", t, "channel-move-up"));
        if (community::reorderedChannelIds(r->rows, *row, +1))
            verbs.push_back(listVerb("down", kMoveDownAction, "arrow_downward", t, "channel-move-down"));
    }
    if (manage) verbs.push_back(listVerb("delete", kDeleteAction, "delete", t, "channel-delete", true));
    return verbs;
}

QVariantList ChannelListFacade::sectionActions(const QString& kind) const {
    QVariantList verbs;
    const AppLocalizations& t = texts();
    if (mayManage_ && kind == QLatin1String("text"))
        verbs.push_back(listVerb("create", community::kNewTextChannelTitle, "add", t, "new-text-channel"));
    if (mayManage_ && kind == QLatin1String("voice"))
        verbs.push_back(listVerb("create", community::kNewVoiceChannelTitle, "add", t, "new-voice-channel"));
    if (mayManage_ && kind == QLatin1String("secret"))
        verbs.push_back(listVerb("create", kNewSecretChannelTitle, "add", t, "new-secret-channel"));
    // The toggle comes last and is there for everyone; only the new-channel entries depend on
    // mayManage_.
    if (collapsed_.isCollapsed(serverId_, kind))
        verbs.push_back(listVerb("toggle", kExpandSection, "unfold_more", t, "section-expand"));
    else
        verbs.push_back(listVerb("toggle", kCollapseSection, "unfold_less", t, "section-collapse"));
    return verbs;
}

QVariantList ChannelListFacade::backgroundActions() const {
    QVariantList verbs;
    if (!mayManage_) return verbs;
    const AppLocalizations& t = texts();
    // No section tells the kind here, so each entry carries it in "kind", in the spelling
    // createChannel takes.
    QVariantMap text = listVerb("create", community::kNewTextChannelTitle, "add", t, "new-text-channel");
    text.insert("kind", QStringLiteral("text"));
    QVariantMap voice = listVerb("create", community::kNewVoiceChannelTitle, "add", t, "new-voice-channel");
    voice.insert("kind", QStringLiteral("voice"));
    QVariantMap secret = listVerb("create", kNewSecretChannelTitle, "add", t, "new-secret-channel");
    secret.insert("kind", QStringLiteral("secret"));
    verbs << text << voice << secret;
    return verbs;
}

void ChannelListFacade::runRowAction(const QString& channelId, const QString& verb) {
    const community::ServerChannelRow* found = rowOf(channelId);
    if (!found) return;
    // A copy, because the spawned actions wait for a dialog while the holder may replace the state
    // that found points into.
    const community::ServerChannelRow row = *found;
    if (verb == QLatin1String("rename")) {
        spawn(community::renameChannel(*this, texts(), holder_, row), "rename a channel");
    } else if (verb == QLatin1String("delete")) {
        // How many people are inside is taken when the verb is run; other kinds pass 0.
        const int64_t people = row.kind == ChannelKind::voice ? presence_.occupantCountOf(row.id) : 0;
        spawn(community::deleteChannel(*this, texts(), holder_, row, people), "delete a channel");
    } else if (verb == QLatin1String("up") || verb == QLatin1String("down")) {
        const auto* r = std::get_if<community::ServerChannelsReady>(&holder_.state());
        const int step = verb == QLatin1String("up") ? -1 : 1;
        // The order is worked out anew from the present rows, which may have changed since the
        // menu opened. Without a result nothing is sent.
        if (auto ids = community::reorderedChannelIds(r->rows, row, step))
            holder_.add(community::ServerChannelsReorderRequested{std::move(*ids)});
    }
}

void ChannelListFacade::createChannel(const QString& kind) {
    if (!mayManage_) return;
    // A secret channel is made by its own form, which the list's owner opens.
    if (kind == QLatin1String("secret")) {
        emit creationAsked(kind);
        return;
    }
    // Unknown kinds stop here, so the choice below may treat everything that is not voice as text.
    if (kind != QLatin1String("text") && kind != QLatin1String("voice")) return;
    const ChannelKind k = kind == QLatin1String("voice") ? ChannelKind::voice : ChannelKind::text;
    spawn(community::createChannel(*this, texts(), holder_, k), "create a channel");
}

bool ChannelListFacade::opens(const QString& channelId) const {
    const community::ServerChannelRow* row = rowOf(channelId);
    // An id that is no longer in the list does not open; a row without reader data does.
    return row && !(row->readers && !row->readers->isReader);
}

void ChannelListFacade::answerName(const QVariant& name) {
    if (!pendingName_) return;
    // The slot is emptied before completing, since completing may resume an action that asks its
    // next question and fills the slot again.
    auto pending = std::exchange(pendingName_, std::nullopt);
    // Undefined or null from QML becomes an empty string, and an empty string is passed on as
    // dismissed.
    const QString text = name.isValid() && !name.isNull() ? name.toString() : QString();
    pending->complete(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void ChannelListFacade::answerConfirm(bool confirmed) {
    if (!pendingConfirm_) return;
    std::exchange(pendingConfirm_, std::nullopt)->complete(confirmed);
}

QCoro::Task<std::optional<QString>> ChannelListFacade::askName(community::ChannelNameForm form) {
    // A second form while one is open: the first counts as dismissed.
    if (pendingName_) std::exchange(pendingName_, std::nullopt)->complete(std::nullopt);
    Completer<std::optional<QString>> answer;
    // Stored before the signal goes out: a view that answers at once, inside the signal, must find
    // it, or the answer would be dropped and the wait below would not end.
    pendingName_ = answer;
    emit nameAsked(form.title, form.fieldLabel, form.confirmLabel, form.initial);
    co_return co_await answer.future();
}

QCoro::Task<bool> ChannelListFacade::confirm(community::ChannelDeleteConfirm dialog) {
    // Names and confirmations wait in separate slots, so a new confirmation dismisses an older one
    // but leaves an open name form alone.
    if (pendingConfirm_) std::exchange(pendingConfirm_, std::nullopt)->complete(false);
    Completer<bool> answer;
    pendingConfirm_ = answer;
    emit confirmAsked(dialog.title, dialog.message, dialog.confirmLabel, dialog.typedName.value_or(QString()));
    co_return co_await answer.future();
}

}  // namespace kavru::channel
