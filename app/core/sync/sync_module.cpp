#include "core/sync/sync_module.h"

#include "base/registry/service_registry.h"

#include "base/async/spawn.h"
#include "base/log/log.h"
#include "base/random/random_source.h"
#include "base/random/uuid.h"
#include "core/crypto/sender_key_manager.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/addressing.h"
#include "core/sync/devices/crypto_sightings.h"
#include "core/sync/inbound/route_effects.h"

#include <set>

namespace kavru::sync {
namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

std::vector<uint32_t> deviceIdsOf(const std::vector<int64_t>& ids) {
    std::vector<uint32_t> out;
    out.reserve(ids.size());
    for (const int64_t id : ids) {
        if (id >= 0 && id <= int64_t(UINT32_MAX)) out.push_back(static_cast<uint32_t>(id));
    }
    return out;
}

std::vector<DeviceAddress> syncTargets(const std::vector<crypto::OutboxRecipientTarget>& targets) {
    std::vector<DeviceAddress> out;
    out.reserve(targets.size());
    for (const auto& t : targets) out.push_back(DeviceAddress{QString::fromStdString(t.userId), t.deviceId});
    return out;
}

// The kinds of the scopes this device resolved, for the encryption layer's
// synchronous look-up (made on the loop before its transactions).
class ScopeKindCache final : public crypto::ScopeResolver {
public:
    std::optional<crypto::ScopeKind> kindOf(const std::string& scopeId) override {
        const auto it = kinds_.find(scopeId);
        if (it == kinds_.end()) return std::nullopt;
        return it->second;
    }
    void remember(const MessageScope& scope) {
        kinds_[s(scope.id)] = scope.kind == MessageScopeKind::direct  ? crypto::ScopeKind::direct
                              : scope.kind == MessageScopeKind::group ? crypto::ScopeKind::group
                                                                      : crypto::ScopeKind::secret;
    }

private:
    std::map<std::string, crypto::ScopeKind> kinds_;
};

kavru::Prekey wirePrekeyOf(const crypto::Prekey& p) {
    kavru::Prekey w;
    w.id = p.id;
    w.publicKey = p.publicKey;
    w.signature = p.signature;
    return w;
}
crypto::Prekey ourPrekeyOf(const kavru::Prekey& w) {
    return crypto::Prekey{w.id, w.publicKey, w.signature};
}

}  // namespace

// ------------------------------------------------------------------- ports

// One object answering the send pipeline, the change sender and the router.
class SyncModule::Ports final : public SendContext, public ChangeSendContext, public RouterPorts {
public:
    explicit Ports(SyncModule& m) : m_(m) {}

    ScopeKindCache kinds;

    // ---- session
    QCoro::Task<std::optional<QString>> ownUserId() override { return m_.deps_.tokens.getUserId(); }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { return m_.deps_.tokens.getDeviceId(); }
    QString newId() override { return uuidV4(RandomSource::system()); }

    // ---- scopes and rows
    QCoro::Task<std::optional<MessageScope>> resolve(QString id) override {
        std::optional<MessageScope> scope = co_await m_.scopes_->resolve(id);
        if (scope) kinds.remember(*scope);
        co_return scope;
    }
    QCoro::Task<std::optional<storage::Message>> messageById(QString id) override {
        return m_.deps_.db.messageById(id);
    }

    // ---- addressing
    QCoro::Task<bool> knownDeleted(QString userId) override { return m_.handOffs_.knownDeleted(std::move(userId)); }
    QCoro::Task<bool> hasNoDevices(QString userId) override {
        return m_.crypto_->senderKeyManager.hasNoDevices(s(userId));
    }
    QCoro::Task<bool> askDeleted(QString userId) override { return m_.handOffs_.askDeleted(std::move(userId)); }
    QCoro::Task<std::optional<std::vector<DeviceAddress>>> directTargets(QString peer) override {
        std::optional<std::vector<DeviceAddress>> out;
        try {
            const auto targets = co_await m_.crypto_->senderKeyManager.buildDirectSendTargets(s(peer));
            out = syncTargets(targets);
        } catch (const crypto::NoActiveDevice&) {}
        co_return out;
    }
    QCoro::Task<std::vector<DeviceAddress>> groupTargets(QStringList members) override {
        std::vector<std::string> ids;
        for (const auto& m : members) ids.push_back(s(m));
        const auto targets = co_await m_.crypto_->senderKeyManager.buildGroupSendTargets(ids);
        co_return syncTargets(targets);
    }
    void invalidateDeviceCacheForUser(const QString& userId) override {
        m_.crypto_->senderKeyManager.invalidateDeviceCacheForUser(s(userId));
    }

    // ---- the send pipeline's enqueue
    QCoro::Task<void> enqueue(OutboxSendRequest request) override {
        try {
            co_await m_.enqueue_->enqueue(std::move(request));
        } catch (const DeviceGone& gone) {
            // Only the vanished device's user is listed again before the retry.
            invalidateDeviceCacheForUser(gone.userId());
            throw;
        }
    }

    // ---- changes
    QCoro::Task<bool> moderates(QString scopeId, QString userId) override {
        return m_.deps_.db.run(storage::q::moderates, std::move(scopeId), std::move(userId));
    }
    QCoro::Task<bool> hasRoomFor(QString rowId, QString emoji) override {
        co_return co_await m_.deps_.db.run([&](storage::Conn& c) { return ChangeNotes::hasRoomFor(c, rowId, emoji); });
    }
    QCoro::Task<std::vector<DeviceAddress>> chooseTargets(MessageScope scope, size_t payloadBytes) override {
        SendContext& self = *this;
        co_return co_await sync::chooseTargets(self, std::move(scope), payloadBytes);
    }
    QCoro::Task<void> queueChange(ChangeQueueRequest request) override {
        co_await m_.enqueue_->enqueueChange(std::move(request));
    }
    // The enqueue above already made the first try.
    QCoro::Task<void> sendNow(QString) override { co_return; }
    QCoro::Task<void> removeFilesOfDeleted() override { return m_.ownChanges_->removeFilesOfDeleted(); }
    void applyOwn(storage::Conn& c, const ChangeNote& note, const QString& rowId, int64_t changeTimeMs,
                  const QString& ownUserId) override {
        const auto row = storage::q::messageById(c, rowId);
        if (row) m_.ownChanges_->applyOwn(c, note, *row, changeTimeMs, ownUserId);
    }

    // ---- the router: socket
    SocketState socketState() const override { return socketStateOf(m_.deps_.ws.state()); }
    Subscription onSocketState(std::function<void(SocketState)> listener) override {
        return m_.deps_.ws.stateChanges().listen([listener](WsConnectionState st) { listener(socketStateOf(st)); });
    }
    Subscription onEvent(std::function<void(const WsEvent&)> listener) override {
        return m_.deps_.ws.events().listen(std::move(listener));
    }
    void sendAck(const QString& messageId) override { m_.deps_.ws.sendAck({messageId}); }

    // ---- the router: intake and what follows it
    QCoro::Task<InboundPlan> intake(InboundMessage message, InboundIntakeContext context) override {
        return m_.processor_->intake(std::move(message), std::move(context));
    }
    QCoro::Task<SecretInboundPlan> secretIntake(SecretInboundMessage message, SecretIntakeContext context) override {
        return m_.processor_->secretIntake(std::move(message), std::move(context));
    }
    QCoro::Task<bool> onScreen(QString id, bool channel) override {
        return m_.handOffs_.onScreen(std::move(id), channel);
    }
    QCoro::Task<void> notifyStored(InboundMessageStored stored) override {
        return m_.handOffs_.notifyStored(std::move(stored));
    }
    QCoro::Task<void> notifyChanged(QString conversationId, bool alert) override {
        return m_.handOffs_.notifyChanged(std::move(conversationId), alert);
    }
    QCoro::Task<void> notifySecret(SecretStoredMessage stored) override {
        return m_.handOffs_.notifySecret(std::move(stored));
    }
    QCoro::Task<void> secretChanged(QString channelId) override {
        return m_.handOffs_.secretChanged(std::move(channelId));
    }
    QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) override {
        return m_.handOffs_.applyIdentity(std::move(upsert));
    }

    // ---- the router: keys and devices
    void topUpPrekeys() override { spawn(topUp(), "prekey top-up"); }
    void forgetDevicesOf(const QString& userId) override { invalidateDeviceCacheForUser(userId); }
    QCoro::Task<void> retireSessionsOutside(QString userId, std::vector<int64_t> activeDevices) override {
        co_await m_.crypto_->chatCrypto.retireSessionsOutside(s(userId), deviceIdsOf(activeDevices));
    }
    QCoro::Task<void> mustRenewForDevicesGone(QString userId, std::vector<int64_t> activeDevices) override {
        co_await m_.crypto_->senderKeyManager.mustRenewForDevicesGone(s(userId), deviceIdsOf(activeDevices));
    }
    QCoro::Task<bool> sharesAnyScope(QString userId) override {
        const auto scopes = co_await m_.scopes_->scopesSharedWith(userId);
        co_return !scopes.empty();
    }
    QCoro::Task<void> sawDeviceList(QString userId, std::vector<int64_t> devices) override {
        co_await m_.deviceWatch_->sawDeviceList(userId, devices, true);
    }
    QCoro::Task<void> failEveryWaitingSend() override { return sync::failEveryWaitingSend(m_.deps_.db); }

    // ---- the router: receipts
    bool readReceiptsOn() override { return m_.handOffs_.readReceiptsOn(); }
    QCoro::Task<void> applyReceipt(ReceiptEffects effects) override {
        return applyReceiptEffects(m_.deps_.db, std::move(effects));
    }

    // ---- the router: secret channels
    QCoro::Task<void> applySecretReaders(Json payload) override { return m_.secretNotices_->apply(std::move(payload)); }
    QCoro::Task<void> refetchChannels(QString serverId) override {
        return m_.secretNoticePorts_->refetchChannels(std::move(serverId));
    }
    QCoro::Task<bool> cachesSecretChannelsOf(QString serverId) override {
        return m_.handOffs_.cachesSecretChannelsOf(std::move(serverId));
    }

    // ---- the router: friends, blocks, deletions
    QCoro::Task<void> friendshipChanged(FriendshipChangedEnvelope envelope) override {
        const FriendshipChangedLocalState local = co_await friendshipLocalState(m_.deps_.db, envelope.userId);
        const FriendshipChangedEffects effects = handleFriendshipChanged(envelope, local);
        co_await applyFriendshipEffects(m_.deps_.db, effects);
        if (effects.deleteFriend) m_.friendPresence_.forget(*effects.deleteFriend);
    }
    QCoro::Task<void> rereadOwnProfile() override { return m_.friends_->rereadOwnProfile(); }
    QCoro::Task<void> markDeleted(QString userId) override { return m_.handOffs_.markDeleted(std::move(userId)); }
    QCoro::Task<void> forgetBlocked(QString userId) override { return m_.blocks_->forget(std::move(userId)); }
    QCoro::Task<void> applyBlock(BlockChangedEnvelope envelope) override {
        return m_.blocks_->apply(std::move(envelope));
    }
    QCoro::Task<bool> isBlocked(QString userId) override { co_return m_.blocks_->isBlocked(userId); }

    // ---- the router: conversation, group and member events
    QCoro::Task<bool> conversationEvent(RouterRoute route, Json payload) override {
        return m_.conversationEvents_->handle(route, std::move(payload));
    }

    // ---- the router: stores and signalling
    void friendPresence(const Json& payload) override { m_.friendPresence_.apply(payload); }
    void voicePresence(const Json& payload) override { m_.voicePresence_.apply(payload); }
    void permissionsChanged(const Json& payload) override { m_.permissionsNudge_.apply(payload); }
    void reconnected() override { m_.permissionsNudge_.reconnected(); }
    void callOrVoice(RouterRoute route, const QString& type, const Json& payload) override {
        m_.handOffs_.callOrVoice(route, type, payload);
    }

private:
    QCoro::Task<void> topUp() {
        try {
            co_await m_.crypto_->topUp.topUpIfNeeded();
        } catch (const std::exception& e) {
            log::warning("Sync", QStringLiteral("prekey top-up failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }

    SyncModule& m_;
};

// ------------------------------------------------------------------ module

SyncModule::SyncModule(SyncModuleDeps deps)
    : deps_(deps),
      handOffs_(deps.handOffs ? *deps.handOffs : defaultHandOffs_),
      conversationApi_(deps.api),
      friendApi_(deps.api),
      userApi_(deps.api),
      blockApi_(deps.api),
      keyApi_(deps.api, deps.sessionTokens),
      deviceApi_(deps.api, deps.sessionTokens, nullptr, deps.clock),
      serverApi_(deps.api),
      channelApi_(deps.api),
      readPositionApi_(deps.api),
      serverClock_(deps.clock) {
    storage::AppDatabase& db = deps_.db;
    Clock& clock = deps_.clock;
    scopes_ = std::make_unique<MessageScopeResolver>(db);
    TokenStorage& tokens = deps_.tokens;
    deviceWatch_ = std::make_unique<NewDeviceWatch>(
        db, [&tokens]() { return tokens.getUserId(); }, [&clock] { return clock.nowMs(); });
    sightings_ = std::make_unique<CryptoDeviceSightings>(*deviceWatch_);
    ports_ = std::make_unique<Ports>(*this);
    crypto_ = std::make_unique<crypto::CryptoModule>(db, deps_.secrets, tokens, keyApi_, deviceApi_, clock,
                                                     ports_->kinds, sightings_.get());
    outboxStore_ = std::make_unique<DatabaseOutboxStore>(db);
    outboxSocket_ = std::make_unique<WsOutboxSocket>(deps_.ws);
    outboxKeys_ = std::make_unique<CryptoOutboxKeys>(db, crypto_->chatCrypto, crypto_->senderKeyManager);
    outbox_ = std::make_unique<OutboxManager>(*outboxStore_, *outboxSocket_, *outboxKeys_, clock);
    ServerClockAlign& serverClock = serverClock_;
    enqueue_ = std::make_unique<SealingEnqueue>(crypto_->chatCrypto, crypto_->senderKeyCrypto, *outbox_,
                                                [&serverClock] { return serverClock.estimatedServerNowMs(); });
    ownChanges_ = std::make_unique<ChangeNotes>(db, handOffs_, clock);
    sender_ = std::make_unique<MessageSender>(*ports_);
    changeSender_ = std::make_unique<MessageChangeSender>(*ports_);
    opener_ = std::make_unique<CryptoIntakeOpener>(crypto_->chatCrypto, crypto_->senderKeyCrypto);
    processor_ = std::make_unique<InboundMessageProcessor>(db, *opener_, handOffs_, clock);
    router_ = std::make_unique<MessageRouter>(*ports_, serverClock_, clock);

    SyncHandOffs& handOffs = handOffs_;
    crypto::SenderKeyManager& senderKeys = crypto_->senderKeyManager;
    ConversationEventHooks hooks;
    hooks.ownUserId = [&tokens]() { return tokens.getUserId(); };
    hooks.applyIdentity = [&handOffs](UserIdentityUpsert upsert) { return handOffs.applyIdentity(std::move(upsert)); };
    hooks.forgetDevicesOf = [&senderKeys](const QString& userId) {
        senderKeys.invalidateDeviceCacheForUser(s(userId));
    };
    hooks.mustRenew = [&senderKeys](QString scopeId) -> QCoro::Task<void> {
        auto task = senderKeys.mustRenew(s(scopeId));
        co_await std::move(task);
    };
    hooks.upsertMembers = [&handOffs](std::vector<kavru::ConversationMember> members) {
        return handOffs.upsertMembers(std::move(members));
    };
    hooks.upsertStamped = [&handOffs](FaceKind kind, QString ownerId, std::optional<QString> stamp) {
        return handOffs.upsertStamped(kind, std::move(ownerId), std::move(stamp));
    };
    conversationPorts_ = std::make_unique<ApiConversationEventPorts>(conversationApi_, std::move(hooks));
    conversationEvents_ = std::make_unique<ConversationEventHandler>(db, *conversationPorts_, clock);

    blockPorts_ = std::make_unique<ApiBlockApi>(blockApi_);
    blocks_ = std::make_unique<BlockList>(db, *blockPorts_, clock);
    ApiFriendsSyncPorts::Hooks friendHooks;
    friendHooks.directoryWriteCount = [&handOffs] { return handOffs.directoryWriteCount(); };
    friendHooks.recordPeople = [&handOffs](std::vector<FriendEntry> people, int64_t since) {
        return handOffs.recordPeople(std::move(people), since);
    };
    friendHooks.ownProfileRead = [&handOffs](UserProfile profile) {
        return handOffs.ownProfileRead(std::move(profile));
    };
    friendsPorts_ =
        std::make_unique<ApiFriendsSyncPorts>(deps_.ws, friendApi_, userApi_, tokens, std::move(friendHooks));
    friends_ = std::make_unique<FriendsSyncManager>(db, *friendsPorts_, *blocks_);

    window_.set(handOffs_.windowState());
    WindowStateSource& window = window_;
    windowFeed_ = handOffs_.onWindowState([&window](WindowState state) { window.set(state); });
    presencePorts_ = std::make_unique<WsPresencePorts>(deps_.ws, window_);
    presenceReporter_ = std::make_unique<PresenceReporter>(*presencePorts_);
    presenceSync_ = std::make_unique<FriendPresenceSync>(*presencePorts_, friendPresence_);

    DraftStore& drafts = deps_.drafts ? *deps_.drafts : ownDrafts_;
    secretNoticePorts_ =
        std::make_unique<ApiSecretNoticePorts>(db, *deps_.sessionTokens, senderKeys, serverApi_, userApi_, drafts);
    secretNotices_ = std::make_unique<SecretNotices>(db, *secretNoticePorts_, clock);
    ApiSecretNoticePorts::Hooks noticeHooks;
    noticeHooks.removeChannelMedia = [&handOffs](QString channelId) {
        return handOffs.removeChannelMedia(std::move(channelId));
    };
    noticeHooks.pruneChannelMedia = [&handOffs](QSet<QString> kept) {
        return handOffs.pruneChannelMedia(std::move(kept));
    };
    SecretNotices& notices = *secretNotices_;
    noticeHooks.localClear = [&notices](QString channelId) { return notices.localClear(std::move(channelId)); };
    secretNoticePorts_->setHooks(std::move(noticeHooks));

    ApiCommunityUnreadPorts::Hooks unreadHooks;
    unreadHooks.isViewingChannel = [&handOffs](const QString& channelId) { return handOffs.viewingChannel(channelId); };
    unreadPorts_ = std::make_unique<ApiCommunityUnreadPorts>(deps_.ws, serverApi_, readPositionApi_, channelApi_,
                                                             *deps_.sessionTokens, window_, std::move(unreadHooks));
    unreadSync_ = std::make_unique<CommunityUnreadSync>(communityUnread_, *unreadPorts_);
}

SyncModule::~SyncModule() {
    unreadSync_->dispose();
    presenceSync_->dispose();
    presenceReporter_->dispose();
    friends_->dispose();
    router_->stop();
    outbox_->dispose();
}

QCoro::Task<void> SyncModule::start() {
    if (started_) co_return;
    started_ = true;
    try {
        co_await crypto_->topUp.topUpIfNeeded();
    } catch (const std::exception& e) {
        log::warning("Sync", QStringLiteral("prekey top-up failed: %1").arg(QString::fromUtf8(e.what())));
    }
    router_->start();
    co_await deps_.ws.start();
    outbox_->start();
    friends_->start();
    presenceReporter_->start();
    presenceSync_->start();
    unreadSync_->start();
}

QCoro::Task<void> SyncModule::stop() {
    if (!started_) co_return;
    started_ = false;
    unreadSync_->dispose();
    presenceSync_->dispose();
    presenceReporter_->dispose();
    friends_->dispose();
    outbox_->dispose();
    router_->stop();
    co_await deps_.ws.stop();
}

QCoro::Task<std::pair<kavru::IdentityKey, kavru::WeeklyPrekeys>> SyncModule::newDeviceKeys() {
    const crypto::IdentityKey identity = co_await crypto_->deviceKeys.makeIdentity();
    const std::optional<crypto::WeeklyPair> weekly = co_await crypto_->deviceKeys.weeklyPrekeysToPublish();
    if (!weekly) throw std::runtime_error("no weekly prekeys to publish");
    kavru::IdentityKey id{identity.signingKey, identity.agreementKey, identity.signature};
    kavru::WeeklyPrekeys w{wirePrekeyOf(weekly->classic), wirePrekeyOf(weekly->postQuantum)};
    co_return std::make_pair(id, w);
}

QCoro::Task<void> SyncModule::deviceKeysAccepted(kavru::WeeklyPrekeys weekly) {
    crypto::WeeklyPair pair{ourPrekeyOf(weekly.classic), ourPrekeyOf(weekly.postQuantum)};
    co_await crypto_->deviceKeys.weeklyPrekeysAccepted(pair);
}

void SyncModule::sendRead(const QString& conversationId, int64_t readUpToMs) {
    deps_.ws.sendRead(conversationId, readUpToMs);
}

}  // namespace kavru::sync

namespace kavru::sync {

void registerSync(ServiceRegistry& registry) {
    registry.registerLazySingleton<SyncModule>([](ServiceRegistry& r) {
        return std::make_unique<SyncModule>(SyncModuleDeps{
            r.get<storage::AppDatabase>(), r.get<SecretsStore>(), r.get<TokenStorage>(), r.shared<SessionTokens>(),
            r.shared<ApiClient>(), r.get<WsManager>(), r.get<Clock>(), nullptr, &r.get<DraftStore>()});
    });
}

}  // namespace kavru::sync
