/*
 * Turns the states of the channel's chat bloc into rows, texts and flags a view can show, and
 * turns the view's calls into events for that bloc. Each state passes through onState, which
 * updates the popups, the composer's session, the row model, the reaction handles and the asker
 * lines. User actions name a row by its key; the row is looked up again in the current state
 * before an event is added, so a stale key does nothing. Texts are worded here in the theme's
 * language, so a language change rebuilds them. Picture transfers run as coroutines tied to the
 * facade's lifetime.
 */
#include "features/channel/channel_view.h"

#include "base/async/spawn.h"
#include "core/media/attachment_download.h"
#include "core/media/transfer_failure.h"
#include "core/notification/notification_presenter.h"
#include "core/text/mention_match.h"
#include "core/text/user_labels.h"
#include "features/channel/channel_texts.h"
#include "shared/composer/mention_tokens.h"
#include "shared/emoji/emoji_qml_types.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::channel {

namespace {

// More than five minutes apart opens a new group.
constexpr int64_t kGroupGapMs = 5 * 60 * 1000;

// Folds the kinds a quote can carry into the three names the view gets: both "image" and "photo"
// become "image". Any other kind, an empty one included, gives an empty string, so the quote is
// then shown by its text alone or however the view treats no kind.
QString quoteKindName(const QString& kind) {
    if (kind == QLatin1String("image") || kind == QLatin1String("photo")) return QStringLiteral("image");
    if (kind == QLatin1String("video")) return QStringLiteral("video");
    if (kind == QLatin1String("file")) return QStringLiteral("file");
    return QString();
}

// Who reacted to one message, as the chips read it from the channel.
class ChannelReactorReads final : public emoji::ReactorSource {
public:
    // Keeps a reference to the bloc and asks it afresh on each call of reactors(), so the bloc
    // must outlive this object. The message id is held by value and does not depend on the row
    // staying loaded.
    ChannelReactorReads(ChannelChatBloc& bloc, int64_t messageId) : bloc_(bloc), messageId_(messageId) {}
    QCoro::Task<emoji::Tallies> reactors() override { return bloc_.whoReacted(messageId_); }

private:
    ChannelChatBloc& bloc_;
    int64_t messageId_;
};

// Copies the emoji, the count and whether the user took part. The second field stays empty,
// because the state's reactions carry no list of people; those come from ChannelReactorReads when
// asked for.
emoji::Tallies channelTalliesOf(const std::vector<ChannelReaction>& reactions) {
    emoji::Tallies out;
    out.reserve(reactions.size());
    for (const ChannelReaction& r : reactions) out.push_back(emoji::Tally{r.emoji, {}, r.count, r.me});
    return out;
}

}  // namespace

// With commands there are three candidates, without them two. For a channel "general" in English
// with commands they are "Message #general · / for commands", then "#general · / for commands",
// then "/ for commands". Keep the order when adding a wording, since the reader stops at the first
// that fits.
QStringList channelHints(const AppLocalizations& texts, const QString& name, bool commands) {
    if (commands && texts.isTurkish())
        return {QStringLiteral("#") + name + QStringLiteral(" kanalına yaz · komutlar için /"),
                QStringLiteral("#") + name + QStringLiteral(" · komutlar için /"), QStringLiteral("komutlar için /")};
    if (commands)
        return {QStringLiteral("Message #") + name + QStringLiteral(" · / for commands"),
                QStringLiteral("#") + name + QStringLiteral(" · / for commands"), QStringLiteral("/ for commands")};
    if (texts.isTurkish())
        return {QStringLiteral("#") + name + QStringLiteral(" kanalına mesaj gönder"),
                QStringLiteral("#") + name + QStringLiteral(" kanalına yaz")};
    return {QStringLiteral("Message #") + name, QStringLiteral("#") + name};
}

// The kind arrives as an int and is compared with the cast enum values, so an unknown number falls
// through to the empty string. readsAll only changes the line for botAdded, where it adds a second
// sentence; readAllOn says so by itself.
QString channelSystemLine(const AppLocalizations& texts, const QString& adder, const QString& bot, int kind,
                          bool readsAll) {
    const bool tr = texts.isTurkish();
    if (kind == static_cast<int>(ChannelMessageKind::botAdded)) {
        if (tr)
            return adder + QStringLiteral(", ") + bot +
                   (readsAll ? QStringLiteral(" botunu ekledi. Bot her mesajı okur.")
                             : QStringLiteral(" botunu ekledi."));
        return adder + QStringLiteral(" added ") + bot +
               (readsAll ? QStringLiteral(". It reads every message.") : QStringLiteral("."));
    }
    // This kind stands for the permission being given after the bot's arrival, so readsAll is not
    // looked at here.
    if (kind == static_cast<int>(ChannelMessageKind::readAllOn)) {
        if (tr) return adder + QStringLiteral(", ") + bot + QStringLiteral(" botunun her mesajı okumasına izin verdi.");
        return adder + QStringLiteral(" let ") + bot + QStringLiteral(" read every message.");
    }
    return QString();
}

QString channelUsedLine(const AppLocalizations& texts, const QString& name, const QString& command) {
    if (texts.isTurkish()) return name + QStringLiteral(", /") + command + QStringLiteral(" komutunu kullandı");
    return name + QStringLiteral(" used /") + command;
}

// Decides whether a row gets its own heading or continues the one above it. The tests run from the
// certain breaks to the time gap, and the first that holds wins. A null older means the row is the
// oldest loaded one, which has nothing to continue.
bool channelRowStartsGroup(const ChannelChatRow& row, const ChannelChatRow* older) {
    if (!older) return true;
    if (row.replyTo) return true;
    if (older->kind != ChannelMessageKind::message) return true;
    if (older->senderId != row.senderId) return true;
    if (row.usedCommand) return true;
    // Checked on both sides, so a private answer neither joins the group above it nor lets the
    // next row join its own.
    if (row.privateAnswer || older->privateAnswer) return true;
    // The comparison is strict: 10:00:00 followed by 10:05:00 is exactly 300000 ms and stays in
    // the group, while 10:05:01 opens a new one. If either time is missing, the row stays with its
    // sender's group.
    if (row.sentAt && older->sentAt) return older->sentAt->msecsTo(*row.sentAt) > kGroupGapMs;
    return false;
}

// The client id is preferred over the message id, so a row sent from here keeps its key when the
// server's id arrives, and whatever is stored under that key still matches. A row with neither id
// has an empty key; rebuildRows leaves such rows out and rowOf never finds them.
QString channelRowKey(const ChannelChatRow& row) {
    if (row.clientId && !row.clientId->isEmpty()) return *row.clientId;
    return row.messageId ? QString::number(*row.messageId) : QString();
}

// Answers an invalid or outdated index, or an unknown role, with an empty variant instead of
// reading past the rows.
QVariant ChannelRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ChannelViewRow& row = rowAt(index.row());
    if (role == RowRole) return row.fields;
    if (role == KeyRole) return row.key;
    return {};
}

QHash<int, QByteArray> ChannelRowsModel::roleNames() const {
    return {{RowRole, "row"}, {KeyRole, "key"}};
}

ChannelViewFacade::ChannelViewFacade(ChannelChatBloc& bloc, ThemeController& theme, ChannelPictures& pictures,
                                     DraftStore* drafts, notification::ChannelRouteArgs args, bool wide,
                                     QObject* parent)
    : StateFacade(parent),
      bloc_(bloc),
      theme_(theme),
      pictures_(pictures),
      args_(std::move(args)),
      wide_(wide),
      channelName_(args_.channelName),
      adapter_(*this, texts()) {
    // The session is made first because the composer facade and the popups both hold on to it.
    // mayMentionEveryone() reads args_, which the initializer list has already filled.
    session_ = std::make_unique<ComposerSession<ChannelChatRow>>(
        adapter_, drafts, args_.channelId, ComposerSession<ChannelChatRow>::Options{mayMentionEveryone(), nullptr});
    composerFacade_ = std::make_unique<ComposerFacade>(*session_);
    popups_ = std::make_unique<ChannelPopups>(*session_, [this]() -> const AppLocalizations& { return texts(); });
    // A filled command goes out through the channel's state holder, which
    // shows its line at once.
    popups_->onCommand = [this](const CommandDraft& draft) { bloc_.add(ChannelChatCommandRequested{draft}); };
    // What the view reads from this facade partly lives in the session, so its changes are passed
    // on as this facade's own. attachOffered() depends on the session, the popups' form and the
    // permissions, which is why three different signals lead to attachOfferedChanged.
    connect(session_.get(), &ComposerSessionBase::changed, this, &StateFacade::stateChanged);
    connect(session_.get(), &ComposerSessionBase::focusRequested, this, &ChannelViewFacade::focusComposer);
    connect(session_.get(), &ComposerSessionBase::changed, this, &ChannelViewFacade::attachOfferedChanged);
    connect(popups_.get(), &ChannelPopups::formChanged, this, &ChannelViewFacade::attachOfferedChanged);
    connect(this, &ChannelViewFacade::gatesChanged, this, &ChannelViewFacade::attachOfferedChanged);
    // Rows and asker lines hold finished strings, so they must be worded again here. The getters
    // call texts() on each read and only need stateChanged to be read once more.
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        rebuildRows();
        rebuildAskerLines();
        emit stateChanged();
    });
    // The current state is applied by hand after following begins, so a bloc that is already ready
    // fills the rows before the opening event is added.
    follow<ChannelChatState>(bloc_, [this](const ChannelChatState& state) { onState(state); });
    onState(bloc_.state());
    bloc_.add(ChannelChatOpened{});
}

// An empty name is ignored, so a missing value cannot wipe the name in use. The hints are built
// from this name, hence stateChanged besides the name's own signal.
void ChannelViewFacade::setChannelName(const QString& name) {
    if (name.isEmpty() || name == channelName_) return;
    channelName_ = name;
    emit channelNameChanged();
    emit stateChanged();
}

// args_ must take the new value first, because mayMentionEveryone(), mayReact() and the other
// gates read it. The composer, the bloc and the reaction handles each keep their own copy of a
// right, so each has to be told; the rest is read again through the two signals.
void ChannelViewFacade::setPermissions(const std::optional<Permissions>& permissions) {
    if (permissions == args_.permissions) return;
    args_.permissions = permissions;
    session_->controller().setMayMentionEveryone(mayMentionEveryone());
    bloc_.add(ChannelChatRightsChanged{permits(permissions, Permission::manageMessages)});
    // A handle is built with its right to react fixed, so a changed right needs new handles even
    // though no message changed.
    if (const ChannelChatReady* ready = bloc_.ready()) rebuildChoices(*ready);
    emit gatesChanged();
    emit stateChanged();
}

// The unique_ptr owns the facade. Without the explicit C++ ownership the QML engine could collect
// an object handed to it without a parent, and the pointer would then free it a second time. A
// second call replaces the earlier facade.
void ChannelViewFacade::offerLevels(community::NotificationLevels& levels) {
    levels_ = std::make_unique<NotificationLevelsFacade>(levels, theme_);
    QQmlEngine::setObjectOwnership(levels_.get(), QQmlEngine::CppOwnership);
    emit levelsChanged();
}

// The order matters: following stops first so no state reaches half-destroyed parts, then the
// popups and the composer facade go, since both were built over the session, and the session is
// disposed of last.
ChannelViewFacade::~ChannelViewFacade() {
    stopFollowing();
    popups_.reset();
    // These are deleted at once instead of later, and the map is cleared so that no entry is left
    // pointing at a freed handle.
    for (auto& [key, held] : choices_) delete held.handle;
    choices_.clear();
    composerFacade_.reset();
    // The draft stays in the draft store.
    if (session_) session_->dispose();
}

// Looked up on each call instead of being stored, so a caller gets the language in force at that
// moment. Strings made from it do not follow a later change.
const AppLocalizations& ChannelViewFacade::texts() const {
    return lookupAppLocalizations(theme_.language());
}

void ChannelViewFacade::setWide(bool wide) {
    if (wide == wide_) return;
    wide_ = wide;
    emit wideChanged();
}

// Any state that is neither ready nor failed counts as loading, so a new state type would show as
// loading until it gets its own case.
QString ChannelViewFacade::phase() const {
    const ChannelChatState& state = bloc_.state();
    if (std::holds_alternative<ChannelChatReady>(state)) return QStringLiteral("ready");
    if (std::holds_alternative<ChannelChatFailure>(state)) return QStringLiteral("failed");
    return QStringLiteral("loading");
}

QString ChannelViewFacade::failureText() const {
    const auto* failure = std::get_if<ChannelChatFailure>(&bloc_.state());
    return failure ? failure->error(texts()) : QString();
}

// A list without rows is not called empty while older messages are being fetched, otherwise the
// "no messages" text could flash before they arrive. Outside the ready state the answer is false
// as well.
bool ChannelViewFacade::empty() const {
    const ChannelChatReady* ready = bloc_.ready();
    return ready && ready->list().empty() && !ready->loadingOlder;
}

bool ChannelViewFacade::loadingOlder() const {
    const ChannelChatReady* ready = bloc_.ready();
    return ready && ready->loadingOlder;
}

// One line is shown at a time, and a failed upload goes before a general error when the state
// holds both.
QString ChannelViewFacade::complaint() const {
    const ChannelChatReady* ready = bloc_.ready();
    if (!ready) return {};
    if (ready->uploadFailure) return ready->uploadFailure->messageIn(texts());
    if (ready->error) return (*ready->error)(texts());
    return {};
}

bool ChannelViewFacade::maySend() const {
    return permits(args_.permissions, Permission::sendMessages);
}
bool ChannelViewFacade::mayAttach() const {
    return permits(args_.permissions, Permission::attachFiles);
}
// A photo goes out as a new message, so it is not offered while an existing one is being edited or
// a command's form is open. Adding a condition here needs a matching connection to
// attachOfferedChanged in the constructor.
bool ChannelViewFacade::attachOffered() const {
    return maySend() && mayAttach() && !session_->editing() && !popups_->form();
}
bool ChannelViewFacade::mayReact() const {
    return permits(args_.permissions, Permission::addReactions);
}
bool ChannelViewFacade::mayMentionEveryone() const {
    return permits(args_.permissions, Permission::mentionEveryone);
}

// While the channel is not ready its commands are unknown, and the hints come without the mention
// of them.
QStringList ChannelViewFacade::hints() const {
    const ChannelChatReady* ready = bloc_.ready();
    return channelHints(texts(), channelName_, ready && ready->hasCommands());
}

void ChannelViewFacade::reload() {
    bloc_.add(ChannelChatOpened{});
}

// Only a failed row with a client id can be retried, because the bloc finds the send by that id.
// Pictures and texts go through different events. The loop stops after the first match, so one
// click adds at most one event.
void ChannelViewFacade::retryRow(const QString& key) {
    const ChannelChatReady* ready = bloc_.ready();
    if (!ready) return;
    for (const ChannelChatRow& row : ready->list()) {
        if (channelRowKey(row) != key || !row.failed || !row.clientId) continue;
        if (row.attachment)
            bloc_.add(ChannelChatAttachmentRetried{*row.clientId});
        else
            bloc_.add(ChannelChatResendRequested{*row.clientId});
        return;
    }
}

void ChannelViewFacade::nearOldest() {
    bloc_.add(ChannelChatOlderRequested{});
}

// Asks for newer messages only when the loaded list does not yet reach the newest one; scrolling
// to the end of a complete list adds no event.
void ChannelViewFacade::nearNewest() {
    const ChannelChatReady* ready = bloc_.ready();
    if (ready && ready->hasNewer) bloc_.add(ChannelChatNewerRequested{});
}

// The id comes as a string, as the row fields carry it, and text that is not a whole 64-bit number
// is dropped without an event.
void ChannelViewFacade::revealQuoted(const QString& messageId) {
    bool ok = false;
    const int64_t id = messageId.toLongLong(&ok);
    if (ok) bloc_.add(ChannelChatRevealRequested{id});
}

void ChannelViewFacade::cameOnScreen() {
    bloc_.add(ChannelChatReadReconciled{});
}

void ChannelViewFacade::back() {
    if (onBack) onBack();
}

void ChannelViewFacade::openMembers() {
    if (onMembers) onMembers();
}

// Needs a handler for the action, a channel that is not of the secret kind and the right to manage
// channels. openPermissions() checks the same again, so a click that comes after the right was
// taken away does nothing.
bool ChannelViewFacade::permissionsOffered() const {
    return onPermissions && args_.kind != ChannelKind::secret && permits(args_.permissions, Permission::manageChannels);
}

void ChannelViewFacade::openPermissions() {
    if (permissionsOffered()) onPermissions(args_);
}

// The completer is moved into the event, so the answer to the composer comes from whoever handles
// the event and not from this call returning.
void ChannelViewFacade::sendChannelMessage(const QString& text, const std::optional<ChannelChatRow>& replyTo,
                                           Completer<bool> done) {
    bloc_.add(ChannelChatSendRequested{text, replyTo, std::move(done)});
}

void ChannelViewFacade::editChannelMessage(const ChannelChatRow& row, const QString& text, Completer<bool> done) {
    bloc_.add(ChannelChatEditRequested{row, text, std::move(done)});
}

void ChannelViewFacade::toNewest() {
    const ChannelChatReady* ready = bloc_.ready();
    if (ready && ready->hasNewer) emit scrollToNewest();
}

bool ChannelViewFacade::canEdit(const ChannelChatRow& row) const {
    const ChannelChatReady* ready = bloc_.ready();
    return ready && ready->canEdit(row);
}

bool ChannelViewFacade::canDelete(const ChannelChatRow& row) const {
    const ChannelChatReady* ready = bloc_.ready();
    return ready && ready->canDelete(row);
}

// True for a message that has its server id, is still there and can be read. Rows still waiting
// for an id, system lines and private answers fail one of the tests.
bool ChannelViewFacade::isPlainMessage(const ChannelChatRow& row) const {
    return row.messageId && row.kind == ChannelMessageKind::message && !row.privateAnswer && !row.deleted() &&
           !row.unreadable;
}

// Builds the names used to word mentions from the current state on each call. A sender's own name
// is added only for ids the roster lacks, so no id appears twice. Sorting the pairs orders them by
// user id first.
MentionDirectory ChannelViewFacade::directory() const {
    MentionDirectory out;
    const ChannelChatReady* ready = bloc_.ready();
    if (!ready) return out;
    // The roster's names, then the names the messages' senders came with.
    for (auto it = ready->names.cbegin(); it != ready->names.cend(); ++it) out.names.emplace_back(it.key(), it.value());
    for (auto it = ready->senderNames.cbegin(); it != ready->senderNames.cend(); ++it)
        if (!ready->names.contains(it.key())) out.names.emplace_back(it.key(), it.value());
    std::sort(out.names.begin(), out.names.end());
    for (auto it = ready->handles.cbegin(); it != ready->handles.cend(); ++it) out.handles[it.key()] = it.value();
    // The set is copied into the lambda, so the directory stays usable after the bloc has moved to
    // another state.
    const QSet<QString> gone = ready->deletedBots;
    out.isDeleted = [gone](const QString& id) { return gone.contains(id); };
    return out;
}

// The roster's name wins, then the name that came with a message, then a short label made from the
// id. Empty names are passed over, so a roster entry without a name still lets the sender's name
// through.
QString ChannelViewFacade::nameOf(const ChannelChatReady& ready, const QString& userId) const {
    if (const auto it = ready.names.constFind(userId); it != ready.names.cend() && !it->isEmpty()) return *it;
    if (const auto it = ready.senderNames.constFind(userId); it != ready.senderNames.cend() && !it->isEmpty())
        return *it;
    return shortUserLabel(userId);
}

// The popups are told first and for every state, because they also need to know when the channel
// is not ready. Without a ready state the rows are emptied and the rest is skipped.
void ChannelViewFacade::onState(const ChannelChatState& state) {
    const auto* ready = std::get_if<ChannelChatReady>(&state);
    followPopups(ready);
    if (!ready) {
        rows_.setRows({});
        return;
    }
    // The session is told about the thread only when the rows themselves changed; states that
    // differ in other ways, such as a loading flag, do not disturb it.
    if (ready->rows != lastRows_) {
        lastRows_ = ready->rows;
        session_->threadChanged(ready->list());
    }
    // The list and the composer's thread follow the same state.
    rebuildRows(*ready);
    rebuildChoices(*ready);
    rebuildAskerLines();
    // A reveal stays in the state after it was acted on, so it is compared with the last one seen.
    // Without that, each later state would scroll the view back to the quoted message.
    if (ready->reveal && ready->reveal != lastReveal_) {
        const ChannelReveal reveal = *ready->reveal;
        if (!reveal.found) {
            emit toast(channelTextOf("originalDeleted"));
        } else {
            const auto& list = ready->list();
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i].messageId && QString::number(*list[i].messageId) == reveal.messageId) {
                    // The state's list runs from oldest to newest and the model the other way
                    // round, so the index is mirrored: in a list of 10, entry 7 becomes row 10 - 7
                    // - 1 = 2. The key goes along with the index.
                    emit revealAt(static_cast<int>(list.size() - i - 1), channelRowKey(list[i]));
                    break;
                }
            }
        }
    }
    // Stored even when it is empty, so a reveal of the same message counts as new once the state
    // has cleared the earlier one.
    lastReveal_ = ready->reveal;
}

void ChannelViewFacade::followPopups(const ChannelChatReady* ready) {
    popups_->setReady(ready != nullptr);
    // The bots are passed on only when they differ from the last ones given, as this runs on every
    // state.
    if (ready && ready->commandBots != shownCommandBots_) {
        shownCommandBots_ = ready->commandBots;
        popups_->setCommandBots(*shownCommandBots_);
    }
    // The roster's names, once the channel has them; until then the
    // directory the route gave stays.
    if (!ready || ready->names.isEmpty()) return;
    std::vector<std::pair<QString, QString>> names;
    for (auto it = ready->names.cbegin(); it != ready->names.cend(); ++it) names.emplace_back(it.key(), it.value());
    std::sort(names.begin(), names.end());
    std::map<QString, QString> handles;
    for (auto it = ready->handles.cbegin(); it != ready->handles.cend(); ++it) handles[it.key()] = it.value();
    popups_->setDirectory(std::move(names), std::move(handles),
                          std::set<QString>(ready->bots.cbegin(), ready->bots.cend()));
}

// Searches the named texts by exact name and picks the current language. A name missing from the
// table gives an empty string, not an error, so a mistyped name shows up only as a blank text.
QString ChannelViewFacade::channelTextOf(const char* name) const {
    for (const NamedText& text : kChannelTexts)
        if (qstrcmp(text.name, name) == 0) return text.text.pick(texts());
    return {};
}

void ChannelViewFacade::rebuildRows() {
    if (const ChannelChatReady* ready = bloc_.ready()) rebuildRows(*ready);
}

// Builds the whole row list anew, newest first. The state's list is walked backwards: with three
// entries i takes 2, 1 and 0, and each row is given entry i - 1 as its older neighbour for
// grouping, while entry 0 gets none.
void ChannelViewFacade::rebuildRows(const ChannelChatReady& shown) {
    const ChannelChatReady* ready = &shown;
    const auto& list = ready->list();
    std::vector<ChannelViewRow> out;
    out.reserve(list.size());
    for (size_t i = list.size(); i-- > 0;) {
        const ChannelChatRow* older = i > 0 ? &list[i - 1] : nullptr;
        ChannelViewRow row = viewRowOf(*ready, list[i], older);
        if (!row.key.isEmpty()) out.push_back(std::move(row));
    }
    rows_.setRows(std::move(out));
}

// Fills the map a row's view reads. System lines and deleted messages return early with fewer
// fields, so the view has to check the kind before it reads the text, the quote or the picture.
ChannelViewRow ChannelViewFacade::viewRowOf(const ChannelChatReady& ready, const ChannelChatRow& row,
                                            const ChannelChatRow* older) const {
    const AppLocalizations& t = texts();
    ChannelViewRow out;
    out.key = channelRowKey(row);
    QVariantMap f;
    f[QStringLiteral("messageId")] = row.messageId ? QString::number(*row.messageId) : QString();
    if (row.kind != ChannelMessageKind::message) {
        // Without a bot id there is nobody to name, and the line stays empty although the row is
        // still made.
        const QString line = row.botId ? channelSystemLine(t, nameOf(ready, row.senderId), nameOf(ready, *row.botId),
                                                           static_cast<int>(row.kind), row.readAll)
                                       : QString();
        f[QStringLiteral("kind")] = QStringLiteral("system");
        f[QStringLiteral("systemText")] = line;
        out.fields = f;
        return out;
    }
    const bool mine = row.senderId == ready.selfUserId;
    f[QStringLiteral("kind")] = row.deleted()       ? QStringLiteral("deleted")
                                : row.privateAnswer ? QStringLiteral("private")
                                                    : QStringLiteral("message");
    f[QStringLiteral("senderId")] = row.senderId;
    f[QStringLiteral("name")] = nameOf(ready, row.senderId);
    f[QStringLiteral("bot")] = ready.bots.contains(row.senderId);
    f[QStringLiteral("mine")] = mine;
    const bool startsGroup = channelRowStartsGroup(row, older) || (older && older->kind != ChannelMessageKind::message);
    f[QStringLiteral("startsGroup")] = startsGroup;
    f[QStringLiteral("time")] = row.sentAt ? QVariant(*row.sentAt) : QVariant();
    f[QStringLiteral("edited")] = row.editedAt.has_value();
    f[QStringLiteral("forwarded")] = row.forwarded;
    f[QStringLiteral("pending")] = row.pending();
    f[QStringLiteral("failed")] = row.failed;
    // A failed text goes again under its client id.
    const bool retryable =
        row.failed && row.clientId && (row.attachment ? row.uploadId.has_value() : !row.text.isEmpty());
    f[QStringLiteral("retryable")] = retryable;
    // Returning here keeps the text, the quote and the picture of a deleted message out of the
    // fields.
    if (row.deleted()) {
        f[QStringLiteral("deletedText")] =
            (*row.deletedBy == storage::MessageDeletedBy::moderator ? kRemovedByModerator : kDeletedByAuthor).pick(t);
        out.fields = f;
        return out;
    }
    f[QStringLiteral("unreadable")] = row.unreadable;
    if (row.attachment && !row.unreadable) f[QStringLiteral("picture")] = pictureOf(row, out.key);
    const MentionDirectory names = directory();
    f[QStringLiteral("text")] = mentionPlainText(t, row.text, names);
    // A reply counts as addressed to the user only if it quotes one of their messages and was
    // written by somebody else.
    const bool answersMe = !mine && row.replyTo && row.replyTo->fromUser == ready.selfUserId;
    // While the user's own id is still unknown nothing is highlighted; comparing with an empty id
    // could match a quote that has no sender.
    f[QStringLiteral("highlighted")] =
        !ready.selfUserId.isEmpty() && (answersMe || tokensMentionMe(row.text, MentionIdentity{ready.selfUserId, {}}));
    // A bot's private answer is framed as one already.
    if (row.privateAnswer) f[QStringLiteral("highlighted")] = false;
    // A private answer without a named user is credited to the current user, who is the one it was
    // meant for. Other rows need usedBy, or the line is left out.
    if (row.usedCommand && (row.usedBy || row.privateAnswer))
        f[QStringLiteral("usedLine")] =
            channelUsedLine(t, nameOf(ready, row.usedBy.value_or(ready.selfUserId)), *row.usedCommand);
    if (row.replyTo) {
        const ChannelQuote& q = *row.replyTo;
        f[QStringLiteral("quote")] = QVariantMap{
            {QStringLiteral("targetId"), QString::number(q.id)},
            {QStringLiteral("authorUserId"), q.fromUser},
            {QStringLiteral("authorLabel"), nameOf(ready, q.fromUser)},
            {QStringLiteral("mine"), q.fromUser == ready.selfUserId},
            {QStringLiteral("text"), mentionPlainText(t, q.text, names)},
            {QStringLiteral("kind"), quoteKindName(q.kind)},
            {QStringLiteral("fileName"), q.filename},
            {QStringLiteral("deleted"), q.deleted},
        };
    }
    out.fields = f;
    return out;
}

// ---- what rows offer ----

const ChannelChatRow* ChannelViewFacade::rowOf(const QString& key) const {
    // The pointer leads into the current state's list, so use it right away and do not keep it
    // across a state change or a co_await. An empty key is refused at once, since rows without ids
    // would share it.
    const ChannelChatReady* ready = bloc_.ready();
    if (!ready || key.isEmpty()) return nullptr;
    for (const ChannelChatRow& row : ready->list())
        if (channelRowKey(row) == key) return &row;
    return nullptr;
}

// Lists what the menu of one row may offer. System lines, deleted messages and private answers get
// an empty map, which also makes forwardSource() refuse them. Reply, edit and remove are decided
// by the session, so the menu and the actions follow the same rule.
QVariantMap ChannelViewFacade::offered(const QString& key) const {
    const ChannelChatRow* row = rowOf(key);
    if (!row || row->kind != ChannelMessageKind::message || row->deleted() || row->privateAnswer) return {};
    QVariantMap out{{QStringLiteral("key"), key},
                    {QStringLiteral("reply"), session_->offersReply(*row)},
                    {QStringLiteral("edit"), session_->offersEdit(*row)},
                    {QStringLiteral("remove"), session_->offersDelete(*row)},
                    {QStringLiteral("react"), row->messageId.has_value()}};
    if (!row->unreadable && !row->text.isEmpty())
        out.insert(QStringLiteral("copyText"), mentionPlainText(texts(), row->text, directory()));
    const ChannelChatReady* ready = bloc_.ready();
    out.insert(QStringLiteral("report"), onReport && row->messageId && ready && row->senderId != ready->selfUserId);
    out.insert(QStringLiteral("retry"),
               row->failed && row->clientId && (row->attachment ? row->uploadId.has_value() : !row->text.isEmpty()));
    out.insert(QStringLiteral("cancelUpload"), row->uploading && row->clientId.has_value());
    // A message with a picture can be forwarded only when its file has a storage key and is no
    // longer uploading, because the forward refers to that key instead of sending the bytes again.
    out.insert(QStringLiteral("forward"),
               !row->unreadable && (!row->attachment || (!row->attachment->storageKey.isEmpty() && !row->uploading)));
    return out;
}

QVariantMap ChannelViewFacade::forwardSource(const QString& key) const {
    const QVariantMap offers = offered(key);
    const ChannelChatRow* row = rowOf(key);
    if (!row || !offers.value(QStringLiteral("forward")).toBool()) return {};
    const QString plain = mentionPlainText(texts(), row->text, directory());
    QVariantMap out{{QStringLiteral("serverId"), args_.serverId},
                    {QStringLiteral("text"), row->text},
                    {QStringLiteral("plainText"), plain},
                    {QStringLiteral("preview"), plain}};
    if (row->attachment) {
        const ChannelAttachmentDescriptor& a = *row->attachment;
        out.insert(QStringLiteral("preview"), notification::mediaNotificationStandIn(texts(), plain, a.kind));
        out.insert(QStringLiteral("channelId"), args_.channelId);
        // Names the owner under which the local file is looked up: the message id if there is one,
        // else the client id, the same order storedPictureOf() tries.
        out.insert(QStringLiteral("mediaMessageId"),
                   row->messageId ? QString::number(*row->messageId) : row->clientId.value_or(QString()));
        // The numbers are passed as qlonglong, a type QVariant and QML can carry. An expiry that
        // is not set becomes 0, which pictureOf() also treats as no expiry.
        out.insert(
            QStringLiteral("attachment"),
            QVariantMap{{QStringLiteral("kind"), a.kind},
                        {QStringLiteral("storageKey"), a.storageKey},
                        {QStringLiteral("thumbStorageKey"), a.thumbStorageKey},
                        {QStringLiteral("filename"), a.filename},
                        {QStringLiteral("size"), QVariant::fromValue<qlonglong>(a.size)},
                        {QStringLiteral("width"), QVariant::fromValue<qlonglong>(a.width)},
                        {QStringLiteral("height"), QVariant::fromValue<qlonglong>(a.height)},
                        {QStringLiteral("blurhash"), a.blurhash},
                        {QStringLiteral("expiresAtMs"),
                         QVariant::fromValue<qlonglong>(a.expiresAt.isValid() ? a.expiresAt.toMSecsSinceEpoch() : 0)}});
    }
    return out;
}

// Repeats the conditions of the menu, since the row may have changed after the menu was opened.
// The sender's name and handle are handed over as they are known now.
void ChannelViewFacade::report(const QString& key) {
    const ChannelChatRow* row = rowOf(key);
    const ChannelChatReady* ready = bloc_.ready();
    if (!onReport || !row || !ready || !row->messageId || row->privateAnswer || row->deleted() ||
        row->senderId == ready->selfUserId)
        return;
    onReport(ChannelMessageReport{args_.channelId, QString::number(*row->messageId), row->senderId,
                                  ready->bots.contains(row->senderId), nameOf(*ready, row->senderId),
                                  ready->handles.value(row->senderId)});
}

QObject* ChannelViewFacade::choiceOf(const QString& key) const {
    const auto found = choices_.find(key);
    return found == choices_.end() ? nullptr : found->second.handle;
}

// Keeps one reaction handle per message key and makes a new one only when the reactions or the
// right to react changed. Unchanged handles move to the new map, so a view bound to one is not
// disturbed by every state.
void ChannelViewFacade::rebuildChoices(const ChannelChatReady& ready) {
    std::map<QString, HeldChoice> next;
    bool changed = false;
    for (const ChannelChatRow& row : ready.list()) {
        if (!row.messageId || row.privateAnswer || row.deleted() || row.kind != ChannelMessageKind::message) continue;
        const QString key = channelRowKey(row);
        HeldChoice held{row.reactions, mayReact() && !row.unreadable, nullptr};
        if (auto old = choices_.find(key); old != choices_.end() && old->second.reactions == held.reactions &&
                                           old->second.canReact == held.canReact && old->second.handle) {
            held.handle = old->second.handle;
            // Clearing the pointer marks the handle as taken over. The loop further down deletes
            // every handle still set in the old map, and would otherwise delete this one too.
            old->second.handle = nullptr;
        } else {
            // The row is copied because the handle outlives this state, and a reference into the
            // list would dangle by the time someone clicks.
            const ChannelChatRow shown = row;
            held.handle = new emoji::ReactionChoiceHandle(
                emoji::ReactionChoice(
                    channelTalliesOf(row.reactions), ready.selfUserId,
                    [this, shown](const QString& emoji, bool on) {
                        bloc_.add(ChannelChatReactRequested{shown, emoji, on});
                    },
                    held.canReact, std::make_shared<ChannelReactorReads>(bloc_, *row.messageId)),
                this);
            QQmlEngine::setObjectOwnership(held.handle, QQmlEngine::CppOwnership);
            changed = true;
        }
        next.emplace(key, std::move(held));
    }
    // What is left here belongs to messages that are gone or whose handle was replaced.
    for (auto& [key, held] : choices_) {
        if (!held.handle) continue;
        // A view may still hold it until it reads the new choice.
        held.handle->deleteLater();
        changed = true;
    }
    choices_ = std::move(next);
    if (changed) {
        // The revision rises only when a handle was made or dropped, which tells bindings to call
        // choiceOf() again; its answers carry no change signal of their own.
        ++choiceRevision_;
        emit choicesChanged();
    }
}

// The offer is checked again at the moment of the click, because the menu may have been built from
// an older state. edit() and remove() do the same.
void ChannelViewFacade::reply(const QString& key) {
    if (const ChannelChatRow* row = rowOf(key); row && session_->offersReply(*row)) session_->startReply(*row);
}

void ChannelViewFacade::edit(const QString& key) {
    if (const ChannelChatRow* row = rowOf(key); row && session_->offersEdit(*row)) session_->startEdit(*row);
}

void ChannelViewFacade::remove(const QString& key) {
    if (const ChannelChatRow* row = rowOf(key); row && session_->offersDelete(*row))
        bloc_.add(ChannelChatDeleteRequested{*row->messageId});
}

void ChannelViewFacade::dismissAskerLine(const QString& clientCmdId) {
    bloc_.add(ChannelChatAskerLineDismissed{clientCmdId});
}

// Only private answers can be dismissed this way; the key of an ordinary message is ignored.
void ChannelViewFacade::dismissPrivateAnswer(const QString& key) {
    if (const ChannelChatRow* row = rowOf(key); row && row->privateAnswer)
        bloc_.add(ChannelChatPrivateAnswerDismissed{*row});
}

QString ChannelViewFacade::nameOf(const QString& userId) const {
    const ChannelChatReady* ready = bloc_.ready();
    return ready ? nameOf(*ready, userId) : shortUserLabel(userId);
}

// The quote above the composer is made from the reply target as it is worded now. It is empty
// while a message is being edited, even if a target is still set, so the two modes are not shown
// together.
QVariant ChannelViewFacade::replyQuote() const {
    const ChannelChatReady* ready = bloc_.ready();
    if (!ready || session_->editing() || !session_->replyTarget()) return {};
    const ChannelChatRow& target = *session_->replyTarget();
    const ChannelQuote quote = channelQuoteOf(target);
    return QVariantMap{
        {QStringLiteral("targetId"), QString::number(quote.id)},
        {QStringLiteral("authorUserId"), quote.fromUser},
        {QStringLiteral("authorLabel"), nameOf(*ready, quote.fromUser)},
        {QStringLiteral("mine"), quote.fromUser == ready->selfUserId},
        {QStringLiteral("text"), mentionPlainText(texts(), quote.text, directory())},
        {QStringLiteral("kind"), quoteKindName(quote.kind)},
        {QStringLiteral("fileName"), quote.filename},
    };
}

// Called on every state and on a language change. The new list is compared with the old one, so
// the signal goes out only when a line was added, removed, ended or worded differently.
void ChannelViewFacade::rebuildAskerLines() {
    QVariantList out;
    const ChannelChatReady* ready = bloc_.ready();
    if (ready)
        for (const community::AskerLine& line : ready->askerLines)
            out.push_back(QVariantMap{{QStringLiteral("key"), line.clientCmdId},
                                      {QStringLiteral("text"), community::askerLineText(texts(), line)},
                                      {QStringLiteral("ended"), line.ended()}});
    if (out == askerLines_) return;
    askerLines_ = std::move(out);
    emit askerLinesChanged();
}

// ---- pictures ----

void ChannelViewFacade::attachPhoto() {
    // Tested again on the call itself, so a shortcut or a late click cannot open the picker while
    // attaching is not offered.
    if (attachOffered()) spawn(pickAndSend(), "channel photo");
}

// Each wait ends the flow when the view went away meanwhile.
QCoro::Task<> ChannelViewFacade::pickAndSend() {
    auto picking = guarded(lifetime_, pictures_.pick());
    std::optional<media::PickedFile> file = co_await std::move(picking);
    if (!file) co_return;
    auto presenting = presentAndSend(std::move(*file));
    co_await std::move(presenting);
}

// The typed text moves into the presentation as the caption, so the field is cleared at once. If
// the user backs out, the text comes back together with its picked mentions, which the plain text
// alone could not restore.
QCoro::Task<> ChannelViewFacade::presentAndSend(media::PickedFile file) {
    auto& field = session_->controller();
    const QString text = field.text();
    const std::vector<MentionPick> picks = field.picks();
    field.clear();
    auto presenting = guarded(lifetime_, pictures_.present(text, std::move(file)));
    std::optional<ChosenPicture> chosen = co_await std::move(presenting);
    if (!chosen) {
        session_->controller().restore(text, picks);
        co_return;
    }
    // The target is read after the wait, so a reply begun or cancelled meanwhile counts. It is
    // copied before cancelReply() clears it.
    const std::optional<ChannelChatRow> replyTo = session_->replyTarget();
    session_->cancelReply();
    bloc_.add(ChannelChatAttachmentRequested{std::move(chosen->bytes), chosen->fileName, chosen->caption, replyTo});
}

// Does nothing once the upload has ended, as the row is no longer marked as uploading.
void ChannelViewFacade::cancelUpload(const QString& key) {
    const ChannelChatRow* row = rowOf(key);
    if (row && row->uploading && row->clientId) bloc_.add(ChannelChatAttachmentCancelled{*row->clientId});
}

// Returns the local file of a row's picture, or nothing if there is no storage key or no file
// under either owner. The message id is tried first, then the client id; an owner that is missing
// or empty is skipped.
std::optional<QString> ChannelViewFacade::storedPictureOf(const ChannelChatRow& row) const {
    if (!row.attachment || row.attachment->storageKey.isEmpty()) return std::nullopt;
    // Sent from here, the file lies under the send's client id until the
    // message's id takes it over.
    for (const std::optional<QString>& owner :
         {row.messageId ? std::optional<QString>(QString::number(*row.messageId)) : std::nullopt, row.clientId}) {
        if (!owner || owner->isEmpty()) continue;
        if (auto file = pictures_.storedFile(row.attachment->storageKey,
                                             MediaOwner{media::kSurfaceCom, args_.channelId, *owner}))
            return file;
    }
    return std::nullopt;
}

// Needs the message's server id and a storage key. A second click is ignored while a download
// runs, and so is one for a file that is already here.
void ChannelViewFacade::downloadPicture(const QString& key) {
    const ChannelChatRow* row = rowOf(key);
    if (!row || !row->attachment || !row->messageId || row->attachment->storageKey.isEmpty()) return;
    PictureLoad& load = loads_[key];
    if (load.downloading || storedPictureOf(*row)) return;
    // Marked as downloading before the coroutine starts, so the state is right even if it runs at
    // once. This also clears an earlier failure, which makes a retry show as a download.
    load = PictureLoad{true, 0, QString()};
    spawn(download(key, QString::number(*row->messageId), *row->attachment), "channel picture");
    rebuildRows();
}

// The arguments are taken by value, because the row they come from can vanish from the state while
// the coroutine waits.
QCoro::Task<> ChannelViewFacade::download(QString key, QString messageId, ChannelAttachmentDescriptor attachment) {
    const auto guard = lifetime_.guard();
    QString failure;
    try {
        auto storing = guarded(guard, pictures_.download(args_.channelId, std::move(messageId), std::move(attachment),
                                                         [this, guard, key](double fraction) {
                                                             // The transfer may still report progress after the
                                                             // view has gone, so the guard is asked before this
                                                             // is touched.
                                                             if (!guard.alive()) return;
                                                             loads_[key].progress = fraction;
                                                             rebuildRows();
                                                         }));
        co_await std::move(storing);
    } catch (const OwnerGone&) {
        throw;
    } catch (const media::DownloadPausedException&) {
        // A pause for low storage counts as an ordinary failure for the tile, so it offers another
        // try, and the toast gives the reason.
        failure = QStringLiteral("failed");
        emit toast(channelTextOf("storageLow"));
    } catch (const media::AttachmentTransferFailure& refusal) {
        failure = refusal.kind() == media::AttachmentFailureKind::unavailable  ? QStringLiteral("unavailable")
                  : refusal.kind() == media::AttachmentFailureKind::unreadable ? QStringLiteral("unreadable")
                                                                               : QStringLiteral("failed");
    } catch (...) {
        failure = QStringLiteral("failed");
    }
    // Runs after success and failure alike. After success the failure is empty, and the rebuilt
    // row finds the stored file and shows it without a control.
    loads_[key] = PictureLoad{false, 0, failure};
    rebuildRows();
}

void ChannelViewFacade::openPicture(const QString& key) {
    const ChannelChatRow* row = rowOf(key);
    if (!row || !row->attachment) return;
    // Only a picture already stored here is opened; a click on one that is not does not start a
    // download.
    const std::optional<QString> file = storedPictureOf(*row);
    if (!file) return;
    const ChannelAttachmentDescriptor& a = *row->attachment;
    pictures_.open(*file, a.filename,
                   a.width >= 1 && a.height >= 1
                       ? std::optional<double>(static_cast<double>(a.width) / static_cast<double>(a.height))
                       : std::nullopt);
}

// The tile's size, its picture or placeholder and the one control over
// it, the first that applies.
QVariantMap ChannelViewFacade::pictureOf(const ChannelChatRow& row, const QString& key) const {
    const ChannelAttachmentDescriptor& a = *row.attachment;
    // Missing or zero dimensions count as a square, which also keeps the division for the height
    // below away from zero.
    const double ratio =
        a.width > 0 && a.height > 0 ? static_cast<double>(a.width) / static_cast<double>(a.height) : 1.0;
    // Fits the tile into 240 by 360 while keeping its shape. A 1600 by 900 picture would be 640
    // wide, is held to 240 and gets a height of 135; a 900 by 1800 one has the ratio 0.5 and
    // becomes 180 by 360.
    const double width = std::min(ratio * 360.0, 240.0);
    const std::optional<QString> file = storedPictureOf(row);
    const auto found = loads_.find(key);
    const PictureLoad load = found == loads_.end() ? PictureLoad{} : found->second;
    const int64_t expiresMs = a.expiresAt.isValid() ? a.expiresAt.toMSecsSinceEpoch() : 0;
    // An expiry of 0 means none is set and never counts as past.
    const bool pastWindow = expiresMs >= 1 && expiresMs < bloc_.clock().nowMs();
    QString overlay;
    // The order decides what shows when several hold. An unreadable picture beats everything,
    // running transfers come before offers to retry, and an expired picture counts as unavailable
    // only if no local file exists. A picture that is stored and has no trouble ends with an empty
    // overlay.
    if (a.unreadable || load.failure == QLatin1String("unreadable"))
        overlay = QStringLiteral("unreadable");
    else if (row.uploading)
        overlay = QStringLiteral("uploading");
    else if (load.downloading)
        overlay = QStringLiteral("downloading");
    else if (row.failed && row.uploadId)
        overlay = QStringLiteral("retry");
    else if (!file && (load.failure == QLatin1String("unavailable") || pastWindow))
        overlay = QStringLiteral("unavailable");
    else if (load.failure == QLatin1String("failed"))
        overlay = QStringLiteral("downloadRetry");
    else if (!file)
        overlay = QStringLiteral("download");
    return QVariantMap{
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), width / ratio},
        {QStringLiteral("blurhash"), a.blurhash},
        {QStringLiteral("file"), file.value_or(QString())},
        {QStringLiteral("fileName"), a.filename},
        {QStringLiteral("overlay"), overlay},
        {QStringLiteral("progress"), load.progress},
        {QStringLiteral("cancellable"), row.uploading && row.clientId.has_value()},
    };
}

}  // namespace kavru::channel
