/*
 * Turns one open secret channel into what its page shows, and the page's actions back into events
 * for the thread holder. Holder states arrive in onState and scope changes through the facts
 * listener; both rebuild the rows, and new facts also renew the mention candidates. Reply, edit,
 * retry, delete and reaction first look the row up in the holder's current state, so an id no
 * longer there does nothing. The constructor subscribes before it asks for messages, and the
 * destructor ends the subscriptions before it disposes the composer session.
 */
#include "features/secret_channel/secret_channel_view.h"

#include "features/secret_channel/secret_channel_texts.h"
#include "shared/composer/composer_session.h"
#include "shared/composer/mention_tokens.h"
#include "shared/theme/theme_controller.h"
#include "shared/thread/thread_rules.h"

#include <algorithm>

namespace kavru::secret_channel {

using storage::Message;

namespace {
// Stored values of Message::status: an own row at 4 may be retried, and an own row at 0 with an
// attachment may have its upload cancelled.
constexpr int64_t kSecretSending = 0;
constexpr int64_t kSecretFailed = 4;
}  // namespace

SecretChannelViewFacade::SecretChannelViewFacade(SecretChannelBloc& channel, DraftStore* drafts,
                                                 SecretChannelService& service, SecretInfoPlace place,
                                                 ThemeController& theme, Clock& clock, bool wide, QObject* parent)
    : StateFacade(parent),
      channel_(channel),
      thread_(channel.holder()),
      service_(service),
      place_(std::move(place)),
      theme_(theme),
      clock_(clock),
      wide_(wide),
      adapter_(*this, lookupAppLocalizations(theme.language())) {
    // "@everyone" is always offered in a secret channel.
    session_ = std::make_unique<ComposerSession<Message>>(adapter_, drafts, channelId(),
                                                          ComposerSession<Message>::Options{true, nullptr});
    composerFacade_ = std::make_unique<ComposerFacade>(*session_);
    connect(session_.get(), &ComposerSessionBase::changed, this, &StateFacade::stateChanged);
    connect(session_.get(), &ComposerSessionBase::focusRequested, this, &SecretChannelViewFacade::focusComposer);
    connect(&session_->controller(), &ComposerController::changed, this, &SecretChannelViewFacade::refreshMentions);
    // Row texts and mention runs are built with one language's wording, so a switch needs a
    // rebuild and not just a signal.
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        rebuildRows();
        emit stateChanged();
    });
    follow<thread::ThreadState>(thread_, [this](const thread::ThreadState& state) { onState(state); });
    // The holder may already have rows when this view is built; the session gets them here.
    if (const auto* ready = thread_.ready()) session_->threadChanged(*ready->messages);
    factsWatch_ = channel_.scope().onFactsChange([this] {
        rebuildRows();
        refreshMentions();
        emit stateChanged();
    });
    // Comes last so that the states it leads to find the session, the composer facade and the
    // listeners in place.
    thread_.add(thread::LoadMessages{});
}

SecretChannelViewFacade::~SecretChannelViewFacade() {
    lifetime_.end();
    factsWatch_.cancel();
    stopFollowing();
    // The facade refers to the session, so it goes first; the session is disposed here, while the
    // adapter it was given is still alive.
    composerFacade_.reset();
    // The draft stays in the draft store.
    if (session_) session_->dispose();
}

QString SecretChannelViewFacade::language() const {
    return theme_.language();
}

bool SecretChannelViewFacade::loading() const {
    // Messages and channel facts load separately, so both must be there before loading ends; the
    // roster's names aren't waited for.
    return !thread_.ready() || !secret().ready;
}

QString SecretChannelViewFacade::errorText() const {
    const auto* ready = thread_.ready();
    if (!ready || !ready->failure) return {};
    return ready->failure->messageIn(lookupAppLocalizations(language()), std::nullopt);
}

QString SecretChannelViewFacade::subtitle() const {
    if (!secret().ready) return {};
    return readerLine(lookupAppLocalizations(language()), secret().readerCount());
}

QString SecretChannelViewFacade::ownerLine() const {
    const auto& owner = secret().ownerId;
    if (!owner) return {};
    // The qualifier is needed: inside this method a bare ownerLine means the member itself, which
    // takes no arguments.
    return secret_channel::ownerLine(lookupAppLocalizations(language()), secret().nameOf(*owner));
}

QVariant SecretChannelViewFacade::replyQuote() const {
    if (session_->editing() || !session_->replyTarget()) return {};
    const Message& target = *session_->replyTarget();
    const QString own = facts().ownUserId.value_or(QString());
    thread::ThreadReply quote;
    quote.targetId = target.id;
    quote.authorUserId = target.senderId;
    // An unknown own id must not count as a match, so the empty string is ruled out before
    // comparing.
    quote.mine = !own.isEmpty() && target.senderId == own;
    if (!quote.mine) quote.authorLabel = nameOf(target.senderId);
    quote.text = mentionPlainText(lookupAppLocalizations(language()), target.content, directory());
    const auto row = thread::ThreadRow::ofMessage(target, own);
    if (row.attachment) {
        quote.kind = row.attachment->kind;
        quote.fileName = row.attachment->filename;
    }
    return quote.toVariant();
}

QString SecretChannelViewFacade::hint() const {
    return kComposerHint.pick(language()).arg(channelName());
}

bool SecretChannelViewFacade::showJump() const {
    const auto* ready = thread_.ready();
    return ready && ready->jumpShown;
}

MentionDirectory SecretChannelViewFacade::directory() const {
    MentionDirectory out;
    const SecretFacts& s = secret();
    for (auto it = s.names.cbegin(); it != s.names.cend(); ++it) out.names.emplace_back(it.key(), it.value());
    // QHash has no fixed order; sorting the pairs, by id and then label, makes the directory the
    // same for the same names.
    std::sort(out.names.begin(), out.names.end());
    for (auto it = s.handles.cbegin(); it != s.handles.cend(); ++it) out.handles[it.key()] = it.value();
    return out;
}

// The pointer leads into the holder's current list, so use it at once and don't keep it over a new
// state. It is null before the thread is ready and for an unknown id.
const Message* SecretChannelViewFacade::messageOf(const QString& id) const {
    const auto* ready = thread_.ready();
    if (!ready) return nullptr;
    const auto& rows = *ready->messages;
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Message& m) { return m.id == id; });
    return found == rows.end() ? nullptr : &*found;
}

// ------------------------------------------------------------------ state

void SecretChannelViewFacade::onState(const thread::ThreadState& state) {
    const auto* ready = std::get_if<thread::ThreadReady>(&state);
    if (!ready) return;
    // The session is told when newRows is set; rebuildRows runs for each ready state because
    // reactions live in the state beside the messages.
    if (ready->newRows) session_->threadChanged(*ready->messages);
    rebuildRows();
    if (!ready->reveal) return;
    if (!ready->reveal->onThisDevice) {
        emit toast(kNotOnDeviceText.pick(language()), false);
        return;
    }
    const auto& rows = *ready->messages;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].id != ready->reveal->messageId) continue;
        // The shown list is the holder's list reversed, so the index is mirrored: with 5 rows, k =
        // 1 becomes 5 - 1 - 1 = 3. rebuildRows above has to run first, or the index would refer to
        // the old rows.
        emit revealAt(static_cast<int>(rows.size() - 1 - k), rows[k].id);
        break;
    }
}

void SecretChannelViewFacade::rebuildRows() {
    const auto* ready = thread_.ready();
    if (!ready) {
        rows_.setRows({});
        return;
    }
    const QString own = facts().ownUserId.value_or(QString());
    const auto& texts = lookupAppLocalizations(language());
    const MentionDirectory names = directory();
    const auto& messages = *ready->messages;
    std::vector<thread::ThreadRow> rows;
    rows.reserve(messages.size());
    for (const Message& m : messages) {
        auto row = thread::ThreadRow::ofMessage(m, own);
        row.reactions =
            m.deletedBy ? std::vector<storage::ReactionTally>{} : thread::reactionTalliesOf(ready->reactions, m.id);
        if (!row.isSystem() && !m.unreadable && !m.deletedBy) row.mentions = mentionRuns(texts, m.content, names);
        if (!row.mine) {
            row.senderLabel = nameOf(m.senderId);
            row.faceName = *row.senderLabel;
        }
        if (row.reply && !row.reply->mine) row.reply->authorLabel = nameOf(row.reply->authorUserId);
        if (row.reply) row.reply->text = mentionPlainText(texts, row.reply->text, names);
        row.retryable = row.mine && m.status == kSecretFailed;
        row.cancellable = row.uploading();
        rows.push_back(std::move(row));
    }
    // Runs are placed in the holder's order, and showSender reads the startsRun set here; both
    // come before the reversal, which would swap the first and last row of a run.
    thread::placeRuns(rows);
    for (auto& row : rows) row.showSender = !row.mine && row.startsRun;
    std::reverse(rows.begin(), rows.end());
    rows_.setOwnUserId(own);
    rows_.setWording(language(), storage::fromEpochMs(clock_.nowMs()));
    rows_.setRows(std::move(rows));
}

// --------------------------------------------------------------- mentions

void SecretChannelViewFacade::refreshMentions() {
    const ComposerController& field = session_->controller();
    std::optional<community::MentionPickerQuery> query;
    // A selected range offers no mentions; the query is sought at a bare caret.
    if (field.selectionStart() == field.selectionEnd())
        if (const auto typed = activeMentionQuery(field.text(), field.selectionEnd()))
            query = community::MentionPickerQuery{typed->at, typed->typed};
    // Emptied first, so without a query the picker is given a count of 0.
    candidates_.clear();
    if (query) {
        // Only the other readers may be named; "@everyone" always may.
        const std::optional<QString> self = facts().ownUserId;
        std::vector<std::pair<QString, QString>> names;
        std::map<QString, QString> handles;
        for (const QString& id : secret().readerIds(self)) {
            names.emplace_back(id, secret().nameOf(id));
            if (const auto handle = secret().handles.constFind(id); handle != secret().handles.cend())
                handles[id] = *handle;
        }
        candidates_ = mentionCandidates({}, handles, true, names, query->typed, {});
    }
    // The picker gets the count after the list is rebuilt, so its highlight and picks refer to the
    // new candidates.
    picker_.update(query, static_cast<int>(candidates_.size()));
    emit mentionsChanged();
}

QVariantList SecretChannelViewFacade::mentionRows() const {
    QVariantList out;
    const int shown = std::min(picker_.shownCount(), static_cast<int>(candidates_.size()));
    const std::optional<int> lit = picker_.highlight();
    for (int i = 0; i < shown; ++i) {
        const MentionCandidate& c = candidates_[static_cast<size_t>(i)];
        out << QVariantMap{{QStringLiteral("label"), c.label},
                           {QStringLiteral("handle"), c.handle.value_or(QString())},
                           {QStringLiteral("everyone"), c.kind == MentionCandidateKind::everyone},
                           {QStringLiteral("highlighted"), lit && *lit == i}};
    }
    return out;
}

// Returns whether the picker used the key. A pick and a handled key are tested apart, so either
// can come without the other.
bool SecretChannelViewFacade::mentionKey(int key, bool enterSends) {
    const auto result = picker_.handleKey(key, false, enterSends);
    if (result.pick) pickMention(*result.pick);
    if (result.handled) emit mentionsChanged();
    return result.handled;
}

void SecretChannelViewFacade::pickMention(int index) {
    if (index < 0 || index >= static_cast<int>(candidates_.size())) return;
    // Copied, not referenced: picking edits the composer, whose changed signal runs
    // refreshMentions, and that clears candidates_ while the choice is still in use.
    const MentionCandidate chosen = candidates_[static_cast<size_t>(index)];
    session_->controller().pick(chosen);
}

void SecretChannelViewFacade::hoverMention(int index) {
    picker_.hover(index);
    emit mentionsChanged();
}

// ---------------------------------------------------------------- intents

void SecretChannelViewFacade::sendMessage(const QString& text, const std::optional<Message>& replyTo,
                                          Completer<bool> done) {
    thread_.add(thread::SendMessage{text, replyTo, std::move(done)});
}

void SecretChannelViewFacade::editMessage(const Message& row, const QString& text, Completer<bool> done) {
    thread_.add(thread::EditMessage{row, text, std::move(done)});
}

void SecretChannelViewFacade::scrolled(double distance) {
    thread_.add(thread::Scrolled{distance});
}

void SecretChannelViewFacade::jumpToLatest() {
    thread_.add(thread::ShowNewest{});
    emit scrollToNewest();
}

QVariantMap SecretChannelViewFacade::offered(const QString& messageId) const {
    const Message* m = messageOf(messageId);
    if (!m) return {};
    const bool mine = facts().ownUserId && m->senderId == *facts().ownUserId;
    QVariantMap out{{QStringLiteral("reply"), session_->offersReply(*m)},
                    {QStringLiteral("edit"), session_->offersEdit(*m)},
                    {QStringLiteral("remove"), session_->offersDelete(*m)},
                    {QStringLiteral("retry"), mine && m->status == kSecretFailed},
                    {QStringLiteral("cancelUpload"), mine && m->status == kSecretSending && m->attachment.has_value()}};
    // copyText is left out, not sent empty, for unreadable, deleted or blank messages. An own
    // failed upload with a caption, at status 4, thus gives retry true, cancelUpload false and a
    // copyText.
    if (!m->unreadable && !m->deletedBy && !m->content.isEmpty())
        out.insert(QStringLiteral("copyText"),
                   mentionPlainText(lookupAppLocalizations(language()), m->content, directory()));
    return out;
}

void SecretChannelViewFacade::reply(const QString& messageId) {
    // The offer is tested again because the row may have changed since its menu was built.
    if (const Message* m = messageOf(messageId); m && session_->offersReply(*m)) session_->startReply(*m);
}

void SecretChannelViewFacade::edit(const QString& messageId) {
    if (const Message* m = messageOf(messageId); m && session_->offersEdit(*m)) session_->startEdit(*m);
}

void SecretChannelViewFacade::retry(const QString& messageId) {
    const Message* m = messageOf(messageId);
    if (!m || m->status != kSecretFailed) return;
    // A failed file and a failed text take different events, so the attachment decides which.
    if (m->attachment)
        thread_.add(thread::RetryAttachment{messageId});
    else
        thread_.add(thread::RetryMessage{messageId});
}

void SecretChannelViewFacade::cancelUpload(const QString& messageId) {
    thread_.add(thread::CancelAttachment{messageId});
}

void SecretChannelViewFacade::remove(const QString& messageId) {
    if (const Message* m = messageOf(messageId); m && session_->offersDelete(*m))
        thread_.add(thread::DeleteMessage{*m});
}

void SecretChannelViewFacade::react(const QString& messageId, const QString& emoji, bool on) {
    if (const Message* m = messageOf(messageId)) thread_.add(thread::ReactToMessage{*m, emoji, on});
}

void SecretChannelViewFacade::revealQuoted(const QString& quotedId) {
    // The outcome returns through onState: a scroll to the row, or the toast when the message
    // isn't held here.
    if (!quotedId.isEmpty()) thread_.add(thread::RevealMessage{quotedId});
}

void SecretChannelViewFacade::openInfo() {
    // deleteLater leaves an earlier info alive until control is back in the event loop, in case
    // one of its own signals led here. The new one gets the readers known at this moment.
    if (info_) info_->deleteLater();
    const SecretChannelOpening& opening = channel_.scope().opening();
    info_ = new SecretChannelInfo(service_, theme_,
                                  SecretInfoOpening{opening.serverId, place_.serverName, opening.channelId,
                                                    opening.channelName, place_.manager, secret().readers, true},
                                  this);
    // Gone for the user: the page leaves after the info has closed.
    connect(info_, &SecretChannelInfo::gone, this, &SecretChannelViewFacade::back, Qt::QueuedConnection);
    emit infoShown(info_);
}

void SecretChannelViewFacade::back() {
    // onBack may be unset, and then leaving does nothing.
    if (onBack) onBack();
}

}  // namespace kavru::secret_channel
