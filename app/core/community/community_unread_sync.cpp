#include "core/community/community_unread_sync.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"

#include <cmath>

namespace kavru::community {

QCoro::Task<> CommunityUnreadSync::start() {
    if (!connectedSub_.active()) connectedSub_ = ports_.onConnected([this] { spawn(pullAll(), "unread pull"); });
    if (!eventSub_.active()) {
        eventSub_ = ports_.onChannelEvent([this](const CommunityEvent& e) { spawn(handleEvent(e), "unread event"); });
    }
    if (ports_.socketConnected()) spawn(pullAll(), "unread pull");
    co_return;
}

QCoro::Task<> CommunityUnreadSync::stop() {
    dispose();
    co_return;
}

void CommunityUnreadSync::dispose() {
    ++generation_;
    connectedSub_.cancel();
    eventSub_.cancel();
    pulls_.clear();
    records_.clear();
    deletedIds_.clear();
    metWithoutServer_.clear();
    catchUpRunning_ = false;
    store_.clear();
}

QCoro::Task<void> CommunityUnreadSync::pullAll() {
    const auto guard = lifetime_.guard();
    const int64_t generation = generation_;
    const auto servers = co_await guarded(guard, ports_.openServers());
    if (!servers || generation != generation_) co_return;
    store_.retainServers(QSet<QString>(servers->begin(), servers->end()));
    std::vector<QCoro::Task<void>> running;
    for (const auto& id : *servers) running.push_back(pull(id));
    for (auto& task : running) co_await task;
}

QCoro::Task<void> CommunityUnreadSync::pull(QString serverId) {
    const auto it = pulls_.find(serverId);
    if (it != pulls_.end()) {
        Completer<void> joined = it->second;
        co_await joined.future();
        co_return;
    }
    Completer<void> done;
    pulls_[serverId] = done;
    const auto guard = lifetime_.guard();
    try {
        co_await pullSteps(serverId, generation_);
    } catch (const std::exception&) {}
    done.complete();
    if (!guard.alive()) co_return;
    const auto mine = pulls_.find(serverId);
    if (mine != pulls_.end() && mine->second.isCompleted()) pulls_.erase(mine);
}

QCoro::Task<OwnMemberRecord> CommunityUnreadSync::memberRecord(QString serverId, QString ownUserId) {
    const auto guard = lifetime_.guard();
    const auto fresh = co_await guarded(guard, ports_.ownMember(serverId));
    if (fresh) {
        records_[serverId] = *fresh;
        co_return OwnMemberRecord(*fresh);
    }
    const auto kept = records_.find(serverId);
    if (kept != records_.end()) co_return OwnMemberRecord(kept->second);
    co_return OwnMemberRecord{MentionIdentity{ownUserId, {}}, std::nullopt};
}

QCoro::Task<void> CommunityUnreadSync::pullSteps(QString serverId, int64_t generation) {
    const auto guard = lifetime_.guard();
    const auto positions = co_await guarded(guard, ports_.readPositions(serverId));
    if (!positions) co_return;
    const QString own = co_await guarded(guard, ports_.ownUserId());
    std::vector<CommunityChannelPull> pulls;
    std::optional<OwnMemberRecord> record;
    for (const auto& position : *positions) {
        if (hasNothingUnread(position)) {
            pulls.push_back(settledPull(position));
            continue;
        }
        if (!record) record = co_await guarded(guard, memberRecord(serverId, own));
        const auto page = co_await guarded(guard, ports_.historyAfter(position.channelId, position.lastRead));
        pulls.push_back(countChannel(position, page, own, *record));
    }
    if (generation != generation_) co_return;
    for (auto& p : pulls) {
        if (!p.mentionIds) continue;
        for (int64_t id : deletedIds_) p.mentionIds->remove(id);
    }
    store_.reconcileServer(serverId, pulls);
}

QCoro::Task<void> CommunityUnreadSync::handleEvent(CommunityEvent event) {
    if (!event.hasPayload()) co_return;
    const auto guard = lifetime_.guard();
    if (event.kind == CommunityFrame::channelMessageDeleted) {
        const auto channel = event.payload.find("channel_id");
        const auto id = event.payload.find("message_id");
        if (channel == event.payload.end() || !channel->is_string() || id == event.payload.end()) co_return;
        // An id that is not an integer in range (a fraction, 1e300) names no message.
        std::string problem;
        const std::optional<int64_t> readId = JsonReader<int64_t>::read(*id, problem);
        if (!readId) co_return;
        const int64_t messageId = *readId;
        deletedIds_.insert(messageId);
        store_.deleted(QString::fromStdString(channel->get<std::string>()), messageId);
        co_return;
    }
    if (event.kind != CommunityFrame::channelMessage) co_return;
    const auto live = ports_.readChannelMessage(event.payload);
    if (!live || live->facts.kind != QLatin1String("message")) co_return;
    const int64_t generation = generation_;
    const QString own = co_await guarded(guard, ports_.ownUserId());
    if (live->facts.authorId == own) co_return;
    if (co_await guarded(guard, ports_.viewingFocused(live->channelId))) co_return;
    const auto serverId = store_.entry(live->channelId).serverId;
    OwnMemberRecord record{MentionIdentity{own, {}}, std::nullopt};
    if (serverId) {
        const auto kept = records_.find(*serverId);
        if (kept != records_.end()) {
            record = kept->second;
        } else {
            auto read = memberRecord(*serverId, own);
            record = co_await guarded(guard, std::move(read));
        }
    }
    if (generation != generation_ || deletedIds_.contains(live->facts.id)) co_return;
    store_.arrived(live->channelId, live->facts.id, channelMessageMentions(live->facts, record.identity));
    if (!serverId && !metWithoutServer_.contains(live->channelId)) {
        metWithoutServer_.insert(live->channelId);
        if (!catchUpRunning_) {
            catchUpRunning_ = true;
            co_await guarded(guard, pullAll());
            // A catch-up of an ended session leaves the mark of the current one.
            if (generation == generation_) catchUpRunning_ = false;
        }
    }
}

}  // namespace kavru::community
