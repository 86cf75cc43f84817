#include "features/chat/chat_view.h"

#include "core/storage/queries.h"
#include "core/text/user_labels.h"
#include "features/chat/chat_texts.h"
#include "shared/emoji/emoji_qml_types.h"
#include "shared/composer/thread_selection.h"
#include "shared/emoji/reactions.h"
#include "shared/theme/theme_controller.h"
#include "shared/thread/thread_rules.h"

#include <QQmlEngine>

#include <algorithm>

namespace kavru::chat {

using storage::Message;

namespace {
constexpr int64_t kSending = 0;
constexpr int64_t kFailed = 4;

const AppLocalizations& localizationsOf(const QString& language) {
    static const AppLocalizationsEn en;
    static const AppLocalizationsTr tr;
    return isTurkishLocale(language) ? static_cast<const AppLocalizations&>(tr) : en;
}

std::vector<storage::ReactionTally> talliesOf(const storage::ReactionMap& map, const QString& id) {
    for (const auto& [messageId, tallies] : map)
        if (messageId == id) return tallies;
    return {};
}
}  // namespace

QVariant ChatRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& row = rowAt(index.row());
    if (role == RowRole) return row.toVariant(ownUserId_);
    if (role == KeyRole) return row.id;
    if (role == DayLabelRole) return row.crossesDay ? thread::dayLabel(row.createdAt, now_, language_) : QString();
    if (role == NoticeRole) return row.isSystem() ? thread::noticeText(row.content, language_) : QString();
    return {};
}

QHash<int, QByteArray> ChatRowsModel::roleNames() const {
    return {{RowRole, "row"}, {KeyRole, "key"}, {DayLabelRole, "dayLabel"}, {NoticeRole, "notice"}};
}

ChatViewFacade::ChatViewFacade(ChatViewServices services, ChatBloc& bloc,
                               std::optional<conversations::ConversationFacts> facts, bool wide, QObject* parent)
    : StateFacade(parent),
      services_(services),
      bloc_(bloc),
      wide_(wide),
      outbox_(services.db, services.outbox, bloc),
      adapter_(*this) {
    pageFacts_ = facts;
    if (facts) {
        factsGiven_ = true;
        isGroup_ = facts->isGroup;
        if (!facts->isGroup) peerName_ = facts->title;
        composerName_ = facts->name;
        participantId_ = facts->peerId;
    }
    session_ = std::make_unique<ComposerSession<Message>>(adapter_, services_.drafts, bloc_.conversationId(),
                                                          ComposerSession<Message>::Options{false, &outbox_});
    composerFacade_ = std::make_unique<ComposerFacade>(*session_);
    connect(session_.get(), &ComposerSessionBase::changed, this, &StateFacade::stateChanged);
    connect(session_.get(), &ComposerSessionBase::focusRequested, this, &ChatViewFacade::focusComposer);
    connect(&services_.theme, &ThemeController::languageChanged, this, [this] {
        rebuildRows();
        emit stateChanged();
    });
    follow<ChatState>(bloc_, [this](const ChatState& state) { onState(state); });
    if (const auto* ready = bloc_.ready()) {
        shownRows_ = ready->messages;
        session_->threadChanged(*ready->messages);
    }
    bloc_.add(LoadMessages{});
    watchPeer();
    if (services_.blocks) {
        blockWatch_ = services_.blocks->onChange([this] {
            rebuildRows();
            emit stateChanged();
        });
    }
    if (services_.shown) services_.shown->show(bloc_.conversationId());
    spawn(load(), "chat view load");
}

ChatViewFacade::~ChatViewFacade() {
    lifetime_.end();
    if (services_.shown) services_.shown->hide(bloc_.conversationId());
    peerWatch_.cancel();
    blockWatch_.cancel();
    membersWatch_.cancel();
    stopFollowing();
    composerFacade_.reset();
    // The draft stays in the draft store.
    if (session_) session_->dispose();
}

QString ChatViewFacade::pageTitle() const {
    return pageFacts_ ? pageFacts_->titleIn(localizationsOf(language())) : QString();
}

QString ChatViewFacade::language() const {
    return services_.theme.language();
}

ChatParty ChatViewFacade::party() const {
    ChatParty p;
    p.ownUserId = ownUserId_;
    p.isGroup = isGroup_;
    p.moderates = moderates_;
    p.peerDeleted = peerDeleted_;
    p.peerBlocked = !isGroup_ && participantId_ && services_.blocks && services_.blocks->isBlocked(*participantId_);
    return p;
}

bool ChatViewFacade::empty() const {
    const auto* ready = bloc_.ready();
    return ready && hydrated_ && ready->messages->empty();
}

bool ChatViewFacade::atStart() const {
    const auto* ready = bloc_.ready();
    return !ready || ready->atStart;
}

bool ChatViewFacade::atNewest() const {
    const auto* ready = bloc_.ready();
    return !ready || ready->atNewest;
}

bool ChatViewFacade::readReceipts() const {
    const auto* ready = bloc_.ready();
    return ready && ready->readReceipts;
}

QString ChatViewFacade::composerArea() const {
    const auto p = party();
    if (p.peerDeleted) return QStringLiteral("deleted");
    if (p.peerBlocked) return QStringLiteral("blocked");
    return QStringLiteral("composer");
}

QString ChatViewFacade::hint() const {
    if (composerName_) return texts::kMessageTo.pick(language()).arg(*composerName_);
    if (hydrated_ || factsGiven_) return texts::kMessage.pick(language());
    return {};
}

QStringList ChatViewFacade::shorterHints() const {
    if (!composerName_) return {};
    return {texts::kMessage.pick(language())};
}

QString ChatViewFacade::notice() const {
    return handedBackLine(localizationsOf(language()), session_->notice());
}

QVariant ChatViewFacade::replyQuote() const {
    if (session_->editing() || !session_->replyTarget()) return {};
    const Message& target = *session_->replyTarget();
    thread::ThreadReply quote;
    quote.targetId = target.id;
    quote.authorUserId = target.senderId;
    quote.mine = party().isOwn(target);
    quote.authorLabel = quote.mine ? std::nullopt : labels_.nameOf(target.senderId, isGroup_, peerName_);
    quote.text = target.content;
    const auto row = thread::ThreadRow::ofMessage(target, ownUserId_.value_or(QString()));
    if (row.attachment) {
        quote.kind = row.attachment->kind;
        quote.fileName = row.attachment->filename;
    }
    return quote.toVariant();
}

const Message* ChatViewFacade::messageOf(const QString& id) const {
    if (!shownRows_) return nullptr;
    const auto found =
        std::find_if(shownRows_->begin(), shownRows_->end(), [&](const Message& m) { return m.id == id; });
    return found == shownRows_->end() ? nullptr : &*found;
}

QString ChatViewFacade::nameOf(const QString& userId) const {
    return labels_.nameOf(userId, isGroup_, peerName_).value_or(shortUserLabel(userId));
}

// ------------------------------------------------------------------ state

void ChatViewFacade::onState(const ChatState& state) {
    const auto* ready = std::get_if<ChatReady>(&state);
    if (!ready) {
        wasReady_ = false;
        return;
    }
    if (ready->messages != shownRows_) {
        shownRows_ = ready->messages;
        session_->threadChanged(*shownRows_);
    }
    rebuildRows();

    if (ready->failure && (!wasReady_ || ready->failure != lastFailure_)) {
        emit toast(ready->failure->messageIn(localizationsOf(language()), peerName_), true);
    }
    lastFailure_ = ready->failure;
    wasReady_ = true;
    if (ready->reveal) {
        if (!ready->reveal->onThisDevice) {
            emit toast(texts::kNotOnDevice.pick(language()), false);
        } else {
            const auto& rows = *ready->messages;
            for (size_t k = 0; k < rows.size(); ++k) {
                if (rows[k].id != ready->reveal->messageId) continue;
                emit revealAt(static_cast<int>(rows.size() - 1 - k), rows[k].id);
                break;
            }
        }
    }
}

void ChatViewFacade::rebuildRows() {
    const auto* ready = bloc_.ready();
    if (!ready) {
        rows_.setRows({});
        return;
    }
    askUnlabelled();
    const auto p = party();
    const QString own = ownUserId_.value_or(QString());
    const auto& messages = *ready->messages;
    const auto ahead = uploadsAhead(messages, p);
    std::vector<thread::ThreadRow> rows;
    rows.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        auto row = thread::ThreadRow::ofMessage(m, own);
        row.reactions = m.deletedBy ? std::vector<storage::ReactionTally>{} : talliesOf(ready->reactions, m.id);
        if (!row.mine) {
            if (isGroup_) row.senderLabel = labels_.groupSenderLabel(m.senderId, localizationsOf(language()));
            row.faceName = row.senderLabel.value_or(peerName_.value_or(QString()));
            row.labelsLoading = isGroup_ && labels_.pending();
            row.senderOpens = isGroup_;
        }
        if (row.reply && !row.reply->mine)
            row.reply->authorLabel = labels_.nameOf(row.reply->authorUserId, isGroup_, peerName_);
        const bool own_ = p.isOwn(m);
        row.retryable = own_ && m.status == kFailed && !p.cannotSend();
        if (own_ && m.status == kFailed && p.peerDeleted) row.failureNote = texts::kAccountDeleted.pick(language());
        row.cancellable = own_ && m.attachment.has_value() && m.status == kSending;
        row.uploadsAhead = ahead[i];
        rows.push_back(std::move(row));
    }
    thread::placeRuns(rows);
    for (auto& row : rows) row.showSender = !row.mine && row.startsRun;
    std::reverse(rows.begin(), rows.end());
    rows_.setOwnUserId(own);
    Clock& clock = services_.clock ? *services_.clock : Clock::system();
    rows_.setWording(language(), storage::fromEpochMs(clock.nowMs()));
    rows_.setRows(std::move(rows));
    rebuildChoices();
    rebuildSelectable();
}

void ChatViewFacade::rebuildChoices() {
    const auto* ready = bloc_.ready();
    const auto p = party();
    const QString self = ownUserId_.value_or(QString());
    std::map<QString, HeldChoice> next;
    bool changed = false;
    if (ready) {
        for (const Message& m : *ready->messages) {
            if (m.deletedBy || !hasReactionChoice(m)) continue;
            HeldChoice held{talliesOf(ready->reactions, m.id), reactionsAddable(m, p), self, nullptr};
            if (auto old = choices_.find(m.id); old != choices_.end() && old->second.tallies == held.tallies &&
                                                old->second.canReact == held.canReact && old->second.self == self) {
                held.handle = old->second.handle;
                old->second.handle = nullptr;
            } else {
                const QString id = m.id;
                held.handle = new emoji::ReactionChoiceHandle(
                    emoji::ReactionChoice(
                        held.tallies, self, [this, id](const QString& e, bool on) { react(id, e, on); }, held.canReact),
                    this);
                QQmlEngine::setObjectOwnership(held.handle, QQmlEngine::CppOwnership);
                changed = true;
            }
            next.emplace(m.id, std::move(held));
        }
    }
    for (auto& [id, held] : choices_) {
        if (!held.handle) continue;
        // A view may still hold it until it reads the new choice.
        held.handle->deleteLater();
        changed = true;
    }
    choices_ = std::move(next);
    if (changed) {
        ++choiceRevision_;
        emit choicesChanged();
    }
}

void ChatViewFacade::feedSelection(ThreadSelection* selection) const {
    if (selection) selection->setRows(selectableKeys_, selectableTexts_);
}

void ChatViewFacade::rebuildSelectable() {
    QStringList keys;
    QStringList texts;
    if (const auto* ready = bloc_.ready()) {
        for (const Message& m : *ready->messages) {
            // Only text bodies and attachments' captions take part: no
            // notices, deleted or unreadable messages, empty texts or
            // attachments without a caption.
            if (m.deletedBy || m.unreadable || isSystemRow(m) || m.content.isEmpty()) continue;
            if (m.attachment && m.content.trimmed().isEmpty()) continue;
            keys << m.id;
            texts << m.content;
        }
    }
    if (keys == selectableKeys_ && texts == selectableTexts_) return;
    selectableKeys_ = std::move(keys);
    selectableTexts_ = std::move(texts);
    emit selectableChanged();
}

void ChatViewFacade::askUnlabelled() {
    if (!isGroup_ || !hydrated_ || !shownRows_) return;
    const QStringList ids = labels_.takeUnasked(*shownRows_, ownUserId_);
    if (!ids.isEmpty()) spawn(askDeleted(ids), "chat deleted senders");
}

QCoro::Task<> ChatViewFacade::askDeleted(QStringList ids) {
    auto guard = lifetime_.guard();
    auto reading = services_.db.run(storage::q::faceDirectoryNames, QStringLiteral("user"), ids);
    const auto names = co_await std::move(reading);
    if (!guard.alive()) co_return;
    if (labels_.markDeleted(names)) rebuildRows();
}

void ChatViewFacade::watchPeer() {
    peerWatch_.cancel();
    peerDeleted_ = false;
    if (isGroup_ || !participantId_ || !services_.deletion) return;
    peerDeleted_ = services_.deletion->knownDeleted(*participantId_);
    peerWatch_ = services_.deletion->watch(*participantId_, [this](bool deleted) {
        if (deleted == peerDeleted_) return;
        peerDeleted_ = deleted;
        rebuildRows();
        emit stateChanged();
    });
}

void ChatViewFacade::watchGroupFacts() {
    membersWatch_.cancel();
    if (!isGroup_) return;
    const QString id = bloc_.conversationId();
    const storage::Watch<std::optional<conversations::ConversationFacts>> watch(
        &services_.db, {QStringLiteral("conversations")},
        [id](storage::Conn& c) -> std::optional<conversations::ConversationFacts> {
            const auto row = storage::q::conversationById(c, id);
            if (!row) return std::nullopt;
            return conversations::ConversationFacts::ofRow(*row);
        },
        true);
    membersWatch_ = watch.listen([this](const std::optional<conversations::ConversationFacts>& stored) {
        if (!pageFacts_ || !stored || !stored->isGroup) return;
        if (pageFacts_->memberCount == stored->memberCount && pageFacts_->title == stored->title &&
            pageFacts_->name == stored->name)
            return;
        pageFacts_->memberCount = stored->memberCount;
        pageFacts_->title = stored->title;
        pageFacts_->name = stored->name;
        composerName_ = stored->name;
        emit stateChanged();
    });
}

QCoro::Task<> ChatViewFacade::load() {
    auto guard = lifetime_.guard();
    const QString id = bloc_.conversationId();
    auto who = services_.account.getUserId();
    auto reading = services_.db.run(storage::q::conversationById, id);
    auto predating = services_.db.run(storage::q::conversationPredatesDevice, id);
    const auto own = co_await std::move(who);
    const auto row = co_await std::move(reading);
    const bool predates = co_await std::move(predating);
    if (!guard.alive()) co_return;

    std::optional<conversations::ConversationFacts> facts;
    if (row) facts = conversations::ConversationFacts::ofRow(*row);
    const bool group = facts && facts->isGroup;
    QHash<QString, QString> cached;
    bool fetch = false;
    if (group) {
        const QStringList members = memberIdsOf(row->memberIdsJson);
        const QStringList wanted = labelCandidates(members, own);
        if (!wanted.isEmpty()) {
            auto names = services_.db.run(storage::q::faceDirectoryNames, QStringLiteral("user"), wanted);
            cached = labelsFrom(co_await std::move(names));
            if (!guard.alive()) co_return;
        }
        fetch = members.isEmpty() && services_.members;
    }
    bool moderating = false;
    if (own) {
        auto asking = services_.db.run(storage::q::moderates, id, *own);
        moderating = co_await std::move(asking);
        if (!guard.alive()) co_return;
    }

    ownUserId_ = own;
    predatesDevice_ = predates;
    if (facts) {
        pageFacts_ = facts;
    } else {
        conversations::ConversationFacts unknown;
        unknown.title = id;
        pageFacts_ = unknown;
    }
    isGroup_ = group;
    moderates_ = moderating;
    peerName_ = facts && !facts->isGroup ? std::optional<QString>(facts->title) : std::nullopt;
    composerName_ = facts ? facts->name : std::nullopt;
    if (facts) participantId_ = facts->peerId;
    labels_.setLabels(std::move(cached));
    labels_.setPending(fetch);
    hydrated_ = true;
    watchPeer();
    watchGroupFacts();
    rebuildRows();
    emit stateChanged();
    if (fetch) {
        auto fetching = fetchLabels();
        co_await std::move(fetching);
    }
}

QCoro::Task<> ChatViewFacade::fetchLabels() {
    auto guard = lifetime_.guard();
    QHash<QString, QString> fetched;
    try {
        auto asking = services_.members->fetchAndStore(bloc_.conversationId());
        const QStringList ids = co_await std::move(asking);
        if (!guard.alive()) co_return;
        auto names =
            services_.db.run(storage::q::faceDirectoryNames, QStringLiteral("user"), labelCandidates(ids, ownUserId_));
        fetched = labelsFrom(co_await std::move(names));
    } catch (...) {
        // A failed fetch leaves the group without names; it is not retried.
        fetched.clear();
    }
    if (!guard.alive()) co_return;
    labels_.setLabels(std::move(fetched));
    labels_.setPending(false);
    rebuildRows();
    emit stateChanged();
}

// ------------------------------------------------------------------ surface

void ChatViewFacade::sendMessage(const QString& text, const std::optional<Message>& replyTo, Completer<bool> done) {
    if (!bloc_.ready()) {
        done.complete(false);
        return;
    }
    bloc_.add(SendMessage{text, replyTo, done});
    jumpToLatest();
}

void ChatViewFacade::editMessage(const Message& row, const QString& text, Completer<bool> done) {
    bloc_.add(EditMessage{row, text, done});
}

// ------------------------------------------------------------------ the list

void ChatViewFacade::scrolled(double distance) {
    const bool next = distance > kJumpDistance;
    if (next == showJump_) return;
    showJump_ = next;
    emit showJumpChanged();
}

void ChatViewFacade::shown(int first, int last) {
    if (!shownRows_ || shownRows_->empty() || first < 0 || last < first) return;
    const int n = static_cast<int>(shownRows_->size());
    bloc_.add(ViewThreadAt{std::max(0, n - 1 - last), std::max(0, n - 1 - first)});
}

int ChatViewFacade::nextKeyRow(int from, int step) const {
    if (step == 0) return -1;
    for (int i = from + (step > 0 ? 1 : -1); i >= 0 && i<rows_.rowCount(); i += step> 0 ? 1 : -1) {
        const auto& row = rows_.rowAt(i);
        const bool tile = !row.deletedBy && !row.unreadable && row.attachment.has_value();
        if (tile || (row.hasGutter() && row.senderOpens && row.showSender)) return i;
    }
    return -1;
}

void ChatViewFacade::jumpToLatest() {
    bloc_.add(ShowNewest{});
    emit scrollToNewest();
}

// ------------------------------------------------------------------ verbs

QVariantMap ChatViewFacade::offered(const QString& messageId, bool forMenu) const {
    const Message* m = messageOf(messageId);
    if (!m) return {};
    VerbFacts facts;
    facts.forwardOffered = services_.forwarding && services_.forwarding->offersForward(*m);
    facts.sourceGone = forMenu && services_.sources && attachmentCommitted(*m) && services_.sources->gone(*m);
    facts.reportOffered = services_.reporting && services_.reporting->reportOffered();
    const auto verbs = chatVerbs(*m, party(), facts);
    QVariantMap out{{QStringLiteral("key"), m->id},
                    {QStringLiteral("reply"), verbs.reply && session_->offersReply(*m)},
                    {QStringLiteral("edit"), verbs.edit && session_->offersEdit(*m)},
                    {QStringLiteral("forward"), verbs.forward},
                    {QStringLiteral("retry"), verbs.retry},
                    {QStringLiteral("report"), verbs.report},
                    {QStringLiteral("cancelUpload"), verbs.cancelUpload},
                    {QStringLiteral("remove"), verbs.remove && session_->offersDelete(*m)},
                    {QStringLiteral("react"), verbs.react}};
    if (verbs.copyText) out.insert(QStringLiteral("copyText"), *verbs.copyText);
    return out;
}

QVariantMap ChatViewFacade::reactionChoice(const QString& messageId) const {
    const Message* m = messageOf(messageId);
    const auto* ready = bloc_.ready();
    if (!m || !ready || !hasReactionChoice(*m)) return {};
    const emoji::ReactionChoice choice(talliesOf(ready->reactions, m->id), ownUserId_.value_or(QString()), nullptr,
                                       reactionsAddable(*m, party()));
    return {{QStringLiteral("quick"), choice.quick()}, {QStringLiteral("more"), choice.more()}};
}

QObject* ChatViewFacade::choiceOf(const QString& messageId) const {
    const auto found = choices_.find(messageId);
    return found == choices_.end() ? nullptr : found->second.handle;
}

void ChatViewFacade::react(const QString& messageId, const QString& emoji, bool on) {
    const Message* m = messageOf(messageId);
    // Nothing goes to a deleted account or a blocked peer.
    if (!m || !bloc_.ready() || party().cannotSend() || !hasReactionChoice(*m)) return;
    bloc_.add(ReactToMessage{*m, emoji, on});
}

void ChatViewFacade::reply(const QString& messageId) {
    if (const Message* m = messageOf(messageId); m && session_->offersReply(*m)) session_->startReply(*m);
}

void ChatViewFacade::edit(const QString& messageId) {
    if (const Message* m = messageOf(messageId); m && session_->offersEdit(*m)) session_->startEdit(*m);
}

void ChatViewFacade::forward(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (m && services_.forwarding && services_.forwarding->offersForward(*m))
        services_.forwarding->forwardStoredMessage(*m);
}

void ChatViewFacade::retry(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (!m || !chatVerbs(*m, party(), {}).retry) return;
    if (m->attachment)
        bloc_.add(RetryAttachment{m->id});
    else
        bloc_.add(RetryMessage{m->id});
}

void ChatViewFacade::report(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (!m || !services_.reporting) return;
    VerbFacts facts;
    facts.reportOffered = services_.reporting->reportOffered();
    if (!chatVerbs(*m, party(), facts).report) return;
    const bool group = isGroup_;
    const auto labels = labels_;
    const auto peer = peerName_;
    services_.reporting->reportStoredMessage(
        *m, group, [labels, group, peer](const QString& id) { return labels.nameOf(id, group, peer); });
}

void ChatViewFacade::cancelUpload(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (m && party().isOwn(*m) && m->attachment) bloc_.add(CancelAttachment{m->id});
}

void ChatViewFacade::remove(const QString& messageId) {
    if (const Message* m = messageOf(messageId); m && session_->offersDelete(*m)) bloc_.add(DeleteMessage{*m});
}

void ChatViewFacade::toggleReaction(const QString& messageId, const QString& emoji) {
    const Message* m = messageOf(messageId);
    const auto* ready = bloc_.ready();
    const auto p = party();
    if (!m || !ready || p.cannotSend() || !hasReactionChoice(*m)) return;
    const QString id = m->id;
    const emoji::ReactionChoice choice(
        talliesOf(ready->reactions, m->id), ownUserId_.value_or(QString()),
        [this, id](const QString& e, bool on) { react(id, e, on); }, reactionsAddable(*m, p));
    choice.toggle(emoji);
}

void ChatViewFacade::revealQuoted(const QString& quotedId) {
    if (!quotedId.isEmpty()) bloc_.add(RevealMessage{quotedId});
}

void ChatViewFacade::openSender(const QString& userId) {
    if (services_.navigation && !userId.isEmpty()) services_.navigation->showUserProfile(userId);
}

void ChatViewFacade::back() {
    if (services_.navigation) services_.navigation->back();
}

// ------------------------------------------------------------------ attachments

namespace {

AttachSource attachSourceOf(const QString& source) {
    return source == QLatin1String("camera") ? AttachSource::camera
           : source == QLatin1String("file") ? AttachSource::file
                                             : AttachSource::library;
}

}  // namespace

void ChatViewFacade::attach(const QString& source) {
    if (!services_.picker || !services_.picker->offers(attachSourceOf(source))) return;
    spawn(pickAndSend(attachSourceOf(source)), "chat attach");
}

bool ChatViewFacade::offersSource(const QString& source) const {
    return services_.picker && services_.picker->offers(attachSourceOf(source));
}

void ChatViewFacade::openViewer(const QString& kind, const QString& file, double aspect, const QString& fileName) {
    if (!services_.viewers || file.isEmpty()) return;
    if (kind == QLatin1String("video")) {
        services_.viewers->openVideo(file, fileName);
    } else if (kind == QLatin1String("photo")) {
        services_.viewers->openPhoto(file, fileName, aspect > 0 ? std::optional<double>(aspect) : std::nullopt);
    }
}

void ChatViewFacade::pasted(const QVariant& file) {
    if (!file.canConvert<media::PickedFile>()) return;
    media::PickedFile picked = file.value<media::PickedFile>();
    if (picked.bytes.empty()) return;
    std::vector<media::PickedFile> files;
    files.push_back(std::move(picked));
    spawn(presentAndSend(std::move(files)), "chat paste");
}

QCoro::Task<> ChatViewFacade::pickAndSend(AttachSource source) {
    auto guard = lifetime_.guard();
    auto picking = services_.picker->pick(source);
    auto files = co_await std::move(picking);
    if (!guard.alive() || files.empty()) co_return;
    auto presenting = presentAndSend(std::move(files));
    co_await std::move(presenting);
}

QCoro::Task<> ChatViewFacade::presentAndSend(std::vector<media::PickedFile> files) {
    if (files.empty() || !services_.preview) co_return;
    auto guard = lifetime_.guard();
    auto& field = session_->controller();
    const QString text = field.text();
    field.clear();
    auto presenting = services_.preview->present(text, std::move(files));
    const auto chosen = co_await std::move(presenting);
    if (!guard.alive()) co_return;
    if (!chosen) {
        session_->controller().restore(text, {});
        co_return;
    }
    for (const auto& file : *chosen) bloc_.add(SendAttachment{file.content, file.fileName, file.caption});
}

}  // namespace kavru::chat
