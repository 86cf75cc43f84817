#include "features/chat/chat_view.h"

#include "base/async/guarded.h"
#include "features/conversations/conversation_facts.h"
#include "features/conversations/conversation_verbs.h"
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

}  // namespace

ChatViewFacade::ChatViewFacade(thread::ThreadBloc& thread, MessageOutbox& outbox, DraftStore& drafts,
                               ThemeController& theme, ShownConversations& shown, ChatNavigation& navigation,
                               MessageForwarding& forwarding, MessageReporting& reporting, AttachmentSources& sources,
                               AttachPicker& picker, AttachPreview& preview, AttachmentViewers& viewers,
                               media_views::ClipboardImages& clipboard,
                               std::unique_ptr<conversations::ConversationVerbs> conversationVerbs, Clock& clock,
                               bool wide, QObject* parent)
    : StateFacade(parent),
      thread_(thread),
      theme_(theme),
      shown_(shown),
      navigation_(navigation),
      forwarding_(forwarding),
      reporting_(reporting),
      sources_(sources),
      picker_(picker),
      preview_(preview),
      viewers_(viewers),
      clipboard_(clipboard),
      conversationVerbs_(std::move(conversationVerbs)),
      clock_(clock),
      wide_(wide),
      adapter_(*this) {
    session_ = std::make_unique<ComposerSession<Message>>(adapter_, &drafts, thread_.roomId(),
                                                          ComposerSession<Message>::Options{false, &outbox});
    composerFacade_ = std::make_unique<ComposerFacade>(*session_);
    connect(session_.get(), &ComposerSessionBase::changed, this, &StateFacade::stateChanged);
    connect(session_.get(), &ComposerSessionBase::focusRequested, this, &ChatViewFacade::focusComposer);
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        rebuildRows();
        emit stateChanged();
    });
    follow<thread::ThreadState>(thread_, [this](const thread::ThreadState& state) { onState(state); });
    if (const auto* ready = thread_.ready()) session_->threadChanged(*ready->messages);
    factsWatch_ = thread_.scope().onFactsChange([this] {
        rebuildRows();
        emit stateChanged();
    });
    thread_.add(thread::LoadMessages{});
    shown_.show(thread_.roomId());
}

QObject* ChatViewFacade::conversationVerbs() const {
    return conversationVerbs_.get();
}

ChatViewFacade::~ChatViewFacade() {
    lifetime_.end();
    shown_.hide(thread_.roomId());
    factsWatch_.cancel();
    stopFollowing();
    composerFacade_.reset();
    // The draft stays in the draft store.
    if (session_) session_->dispose();
}

QString ChatViewFacade::pageTitle() const {
    const auto& header = facts().header;
    if (!header) return {};
    conversations::ConversationFacts shown;
    shown.title = header->title;
    shown.isGroup = header->isGroup;
    shown.memberCount = header->memberCount;
    return shown.titleIn(localizationsOf(language()));
}

QString ChatViewFacade::language() const {
    return theme_.language();
}

ChatParty ChatViewFacade::party() const {
    const auto& room = facts();
    ChatParty p;
    p.ownUserId = room.ownUserId;
    p.isGroup = room.isGroup;
    p.moderates = room.moderates;
    p.peerDeleted = room.peerDeleted;
    p.peerBlocked = room.peerBlocked;
    return p;
}

bool ChatViewFacade::empty() const {
    const auto* ready = thread_.ready();
    return ready && facts().known && ready->messages->empty();
}

bool ChatViewFacade::showJump() const {
    const auto* ready = thread_.ready();
    return ready && ready->jumpShown;
}

bool ChatViewFacade::attachOffered() const {
    return picker_.offers(AttachSource::library) || picker_.offers(AttachSource::file) ||
           picker_.offers(AttachSource::camera);
}

bool ChatViewFacade::atStart() const {
    const auto* ready = thread_.ready();
    return !ready || ready->atStart;
}

bool ChatViewFacade::atNewest() const {
    const auto* ready = thread_.ready();
    return !ready || ready->atNewest;
}

bool ChatViewFacade::readReceipts() const {
    const auto* ready = thread_.ready();
    return ready && ready->readReceipts;
}

QString ChatViewFacade::composerArea() const {
    const auto p = party();
    if (p.peerDeleted) return QStringLiteral("deleted");
    if (p.peerBlocked) return QStringLiteral("blocked");
    return QStringLiteral("composer");
}

QString ChatViewFacade::hint() const {
    const auto& room = facts();
    if (room.composerName) return texts::kMessageTo.pick(language()).arg(*room.composerName);
    if (room.known || room.named) return texts::kMessage.pick(language());
    return {};
}

QStringList ChatViewFacade::shorterHints() const {
    if (!facts().composerName) return {};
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
    const auto& room = facts();
    quote.authorLabel = quote.mine ? std::nullopt : room.labels.nameOf(target.senderId, room.isGroup, room.peerName);
    quote.text = target.content;
    const auto row = thread::ThreadRow::ofMessage(target, room.ownUserId.value_or(QString()));
    if (row.attachment) {
        quote.kind = row.attachment->kind;
        quote.fileName = row.attachment->filename;
    }
    return quote.toVariant();
}

const Message* ChatViewFacade::messageOf(const QString& id) const {
    const auto* ready = thread_.ready();
    if (!ready) return nullptr;
    const auto& rows = *ready->messages;
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Message& m) { return m.id == id; });
    return found == rows.end() ? nullptr : &*found;
}

QString ChatViewFacade::nameOf(const QString& userId) const {
    const auto& room = facts();
    return room.labels.nameOf(userId, room.isGroup, room.peerName).value_or(shortUserLabel(userId));
}

// ------------------------------------------------------------------ state

void ChatViewFacade::onState(const thread::ThreadState& state) {
    const auto* ready = std::get_if<thread::ThreadReady>(&state);
    if (!ready) return;
    if (ready->newRows) session_->threadChanged(*ready->messages);
    rebuildRows();

    if (ready->failureIsNews)
        emit toast(ready->failure->messageIn(localizationsOf(language()), facts().peerName), true);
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
    emit showJumpChanged();
}

void ChatViewFacade::rebuildRows() {
    const auto* ready = thread_.ready();
    if (!ready) {
        rows_.setRows({});
        return;
    }
    const auto& room = facts();
    const auto p = party();
    const QString own = room.ownUserId.value_or(QString());
    const auto& messages = *ready->messages;
    const auto ahead = uploadsAhead(messages, p);
    std::vector<thread::ThreadRow> rows;
    rows.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        auto row = thread::ThreadRow::ofMessage(m, own);
        row.reactions =
            m.deletedBy ? std::vector<storage::ReactionTally>{} : thread::reactionTalliesOf(ready->reactions, m.id);
        if (!row.mine) {
            if (room.isGroup) row.senderLabel = room.labels.groupSenderLabel(m.senderId, localizationsOf(language()));
            row.faceName = row.senderLabel.value_or(room.peerName.value_or(QString()));
            row.labelsLoading = room.isGroup && room.labels.pending();
            row.senderOpens = room.isGroup;
        }
        if (row.reply && !row.reply->mine)
            row.reply->authorLabel = room.labels.nameOf(row.reply->authorUserId, room.isGroup, room.peerName);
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
    rows_.setWording(language(), storage::fromEpochMs(clock_.nowMs()));
    rows_.setRows(std::move(rows));
    rebuildChoices();
    rebuildSelectable();
}

void ChatViewFacade::rebuildChoices() {
    const auto* ready = thread_.ready();
    const auto p = party();
    const QString self = facts().ownUserId.value_or(QString());
    std::map<QString, HeldChoice> next;
    bool changed = false;
    if (ready) {
        for (const Message& m : *ready->messages) {
            if (m.deletedBy || !hasReactionChoice(m)) continue;
            HeldChoice held{thread::reactionTalliesOf(ready->reactions, m.id), reactionsAddable(m, p), self, nullptr};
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
    if (const auto* ready = thread_.ready()) {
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

// ------------------------------------------------------------------ surface

void ChatViewFacade::sendMessage(const QString& text, const std::optional<Message>& replyTo, Completer<bool> done) {
    if (!thread_.ready()) {
        done.complete(false);
        return;
    }
    thread_.add(thread::SendMessage{text, replyTo, done});
    jumpToLatest();
}

void ChatViewFacade::editMessage(const Message& row, const QString& text, Completer<bool> done) {
    thread_.add(thread::EditMessage{row, text, done});
}

// ------------------------------------------------------------------ the list

void ChatViewFacade::scrolled(double distance) {
    thread_.add(thread::Scrolled{distance});
}

void ChatViewFacade::shown(int first, int last) {
    const auto* ready = thread_.ready();
    if (!ready || ready->messages->empty() || first < 0 || last < first) return;
    const int n = static_cast<int>(ready->messages->size());
    thread_.add(thread::ViewThreadAt{std::max(0, n - 1 - last), std::max(0, n - 1 - first)});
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
    thread_.add(thread::ShowNewest{});
    emit scrollToNewest();
}

// ------------------------------------------------------------------ verbs

QVariantMap ChatViewFacade::offered(const QString& messageId, bool forMenu) const {
    const Message* m = messageOf(messageId);
    if (!m) return {};
    VerbFacts facts;
    facts.forwardOffered = forwarding_.offersForward(*m);
    facts.sourceGone = forMenu && attachmentCommitted(*m) && sources_.gone(*m);
    facts.reportOffered = reporting_.reportOffered();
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
    const auto* ready = thread_.ready();
    if (!m || !ready || !hasReactionChoice(*m)) return {};
    const emoji::ReactionChoice choice(thread::reactionTalliesOf(ready->reactions, m->id),
                                       facts().ownUserId.value_or(QString()), nullptr, reactionsAddable(*m, party()));
    return {{QStringLiteral("quick"), choice.quick()}, {QStringLiteral("more"), choice.more()}};
}

QObject* ChatViewFacade::choiceOf(const QString& messageId) const {
    const auto found = choices_.find(messageId);
    return found == choices_.end() ? nullptr : found->second.handle;
}

void ChatViewFacade::react(const QString& messageId, const QString& emoji, bool on) {
    const Message* m = messageOf(messageId);
    // Nothing goes to a deleted account or a blocked peer.
    if (!m || !thread_.ready() || party().cannotSend() || !hasReactionChoice(*m)) return;
    thread_.add(thread::ReactToMessage{*m, emoji, on});
}

void ChatViewFacade::reply(const QString& messageId) {
    if (const Message* m = messageOf(messageId); m && session_->offersReply(*m)) session_->startReply(*m);
}

void ChatViewFacade::edit(const QString& messageId) {
    if (const Message* m = messageOf(messageId); m && session_->offersEdit(*m)) session_->startEdit(*m);
}

void ChatViewFacade::forward(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (m && forwarding_.offersForward(*m)) forwarding_.forwardStoredMessage(*m);
}

void ChatViewFacade::retry(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (!m || !chatVerbs(*m, party(), {}).retry) return;
    if (m->attachment)
        thread_.add(thread::RetryAttachment{m->id});
    else
        thread_.add(thread::RetryMessage{m->id});
}

void ChatViewFacade::report(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (!m) return;
    VerbFacts verbFacts;
    verbFacts.reportOffered = reporting_.reportOffered();
    if (!chatVerbs(*m, party(), verbFacts).report) return;
    const auto& room = facts();
    const bool group = room.isGroup;
    const auto labels = room.labels;
    const auto peer = room.peerName;
    reporting_.reportStoredMessage(*m, group,
                                   [labels, group, peer](const QString& id) { return labels.nameOf(id, group, peer); });
}

void ChatViewFacade::cancelUpload(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (m && party().isOwn(*m) && m->attachment) thread_.add(thread::CancelAttachment{m->id});
}

void ChatViewFacade::remove(const QString& messageId) {
    if (const Message* m = messageOf(messageId); m && session_->offersDelete(*m))
        thread_.add(thread::DeleteMessage{*m});
}

void ChatViewFacade::toggleReaction(const QString& messageId, const QString& emoji) {
    const Message* m = messageOf(messageId);
    const auto* ready = thread_.ready();
    const auto p = party();
    if (!m || !ready || p.cannotSend() || !hasReactionChoice(*m)) return;
    const QString id = m->id;
    const emoji::ReactionChoice choice(
        thread::reactionTalliesOf(ready->reactions, m->id), facts().ownUserId.value_or(QString()),
        [this, id](const QString& e, bool on) { react(id, e, on); }, reactionsAddable(*m, p));
    choice.toggle(emoji);
}

void ChatViewFacade::revealQuoted(const QString& quotedId) {
    if (!quotedId.isEmpty()) thread_.add(thread::RevealMessage{quotedId});
}

void ChatViewFacade::openSender(const QString& userId) {
    if (!userId.isEmpty()) navigation_.showUserProfile(userId);
}

void ChatViewFacade::back() {
    navigation_.back();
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
    if (!picker_.offers(attachSourceOf(source))) return;
    spawn(pickAndSend(attachSourceOf(source)), "chat attach");
}

bool ChatViewFacade::offersSource(const QString& source) const {
    return picker_.offers(attachSourceOf(source));
}

void ChatViewFacade::openViewer(const QString& kind, const QString& file, double aspect, const QString& fileName) {
    if (file.isEmpty()) return;
    if (kind == QLatin1String("video")) {
        viewers_.openVideo(file, fileName);
    } else if (kind == QLatin1String("photo")) {
        viewers_.openPhoto(file, fileName, aspect > 0 ? std::optional<double>(aspect) : std::nullopt);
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

// Each wait ends the flow when the view went away meanwhile.
QCoro::Task<> ChatViewFacade::pickAndSend(AttachSource source) {
    auto picking = guarded(lifetime_, picker_.pick(source));
    auto files = co_await std::move(picking);
    if (files.empty()) co_return;
    auto presenting = presentAndSend(std::move(files));
    co_await std::move(presenting);
}

QCoro::Task<> ChatViewFacade::presentAndSend(std::vector<media::PickedFile> files) {
    if (files.empty()) co_return;
    auto& field = session_->controller();
    const QString text = field.text();
    field.clear();
    auto presenting = guarded(lifetime_, preview_.present(text, std::move(files)));
    const auto chosen = co_await std::move(presenting);
    if (!chosen) {
        session_->controller().restore(text, {});
        co_return;
    }
    for (const auto& file : *chosen) thread_.add(thread::SendAttachment{file.content, file.fileName, file.caption});
}

}  // namespace kavru::chat
