// The development service: REST resources, the realtime hub and the test
// control surface, all on the thread that owns the object. Every request and
// every inbound frame runs in one storage transaction; frames for sockets are
// collected meanwhile and written only after the commit.
#pragma once

#include "bucket.h"
#include "common.h"
#include "keys.h"
#include "ladder.h"
#include "rate_limits.h"
#include "store.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QTemporaryDir;
class QWebSocket;

namespace kavru::devservice {

class HttpFront;

struct ServiceOptions {
    std::string databasePath;  // empty: in memory
    bool testControl = false;
    bool logCodes = true;  // the development service prints e-mail codes to its log
    std::string minimumAppVersion = "0.0.0";
    std::string blobFolder;                       // attachment bodies; empty: a private temporary folder
    std::string roomUrl = "ws://127.0.0.1:7880";  // the media room address that call and voice tokens name
    int64_t socketIdleMs = 65'000;                // a socket (user or bot) silent this long is closed
    int64_t heldFramesPerDevice = 16;             // call frames held for one offline device, the newest kept
    int64_t attachmentBytesPerUser = 20LL << 30;  // stored and pending attachment bytes of one user
    std::string roomTokenSecret;                  // empty: a random secret of this process
    // Told when test control sets another token secret, so a room started
    // with the service keeps accepting its tokens.
    std::function<void(const std::string&)> onRoomTokenSecret;
};

struct HttpRequest {
    std::string method;
    std::string path;
    std::vector<std::string> segments;  // decoded path segments
    QUrlQuery query;
    QByteArray body;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string remote;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::optional<Json> body;  // none: no body (204)
    std::optional<int64_t> retryAfter;
    // A byte answer (pictures) in place of JSON, with its type and headers.
    std::optional<QByteArray> raw;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    // Test control: nothing is written and the connection is held open.
    bool unanswered = false;
};

// Thrown by a handler whose refusal must keep what it wrote (a spent
// attempt): the transaction commits, then the refusal is answered.
struct CommitThenRefuse {
    ApiError error;
};

struct Caller {
    std::string userId;
    int64_t deviceId = 0;
};

// The largest frame and message a socket of the service takes (the user's and the bot's).
void limitIncomingSize(QWebSocket* socket);

// What a WebSocket upgrade was checked into.
struct UpgradeVerdict {
    std::optional<ApiError> refusal;
};

class Service : public QObject, private BucketHost {
    Q_OBJECT
public:
    explicit Service(ServiceOptions options, QObject* parent = nullptr);
    ~Service() override;

    // Listens on 127.0.0.1; returns the port (0 on failure).
    quint16 listen(quint16 port);

    HttpResponse handleHttp(const HttpRequest& request);
    UpgradeVerdict checkUpgrade(const HttpRequest& request);
    void acceptSocket(QWebSocket* socket);

    int64_t now() const;
    size_t openSocketCount() const { return conns_.size(); }

    // ---- attachments (attachments.cpp), for channel messages ----
    // Completes the "com" upload a channel message carries (its wire object:
    // attachment_id, storage_key, key, thumb_storage_key, thumb_key, parts)
    // and keeps its keys for channel grants; answers the blob's expiry (ms).
    int64_t commitChannelUpload(const std::string& userId, const std::string& serverId, const std::string& channelId,
                                const Json& wire);
    // Download addresses and keys of blobs sent in `channelId`, for a body
    // {"storage_keys"}; the caller has checked that the user views the channel.
    Json grantChannelBlobs(const std::string& channelId, const Json& body);
    // The download address of one stored blob: {url, expires_at};
    // ATTACHMENT_UNAVAILABLE when gone, ATTACHMENT_UNREADABLE when torn.
    Json channelBlobAddress(const std::string& storageKey);
    // ---- pictures (pictures.cpp), also for servers and bots ----
    // Checks the bytes (JPEG, PNG or still WebP, at most 1 MiB and 4096
    // pixels a side: AVATAR_BAD_FORMAT, AVATAR_TOO_LARGE; AVATAR_RATE_LIMITED
    // per uploading user), keeps them for (kind, owner) and answers the stamp.
    std::string storePicture(const std::string& kind, const std::string& ownerId, const QByteArray& bytes,
                             const std::string& byUser);
    void dropPicture(const std::string& kind, const std::string& ownerId);
    // The bytes with ETag "<stamp>", 304 when If-None-Match names the stamp;
    // 404 NOT_FOUND without a picture.
    HttpResponse pictureResponse(const std::string& kind, const std::string& ownerId, const HttpRequest& req);

    // ---- voice (voice.cpp), for the community part ----
    // Ends the member's voice seat in that server at once (kick, ban, leave).
    void endVoiceSeatIn(const std::string& serverId, const std::string& userId);
    // Before a voice channel goes: its seats end and its viewers and
    // occupants get "voice_channel_closed" and an empty "voice_presence".
    void closeVoiceChannel(const std::string& channelId);
    // Drops the seats of a voice channel that is going, announcing nothing.
    void forgetVoiceChannel(const std::string& channelId);

    // A stored copy of a readable blob under a new key of `surface`.
    std::optional<std::string> copyStoredBlob(const std::string& sourceKey, const std::string& surface,
                                              const std::string& userId);

private:
    // ---- request context ----
    struct Ctx {
        const HttpRequest& req;
        std::vector<std::string> caps;
        std::optional<Caller> caller;
        Json body;
        const Caller& me() const { return *caller; }
        std::optional<HttpResponse> answer;  // set by handlers that answer bytes
    };
    enum class Access { Public, User, UserEvenSuspended, TestControl };
    using Handler = std::function<std::optional<Json>(Ctx&)>;
    struct Route {
        std::string method;
        std::vector<std::string> pattern;  // "*" captures one segment
        Access access;
        size_t maxBody;
        Handler handler;
        bool rawBody = false;  // the body is bytes, not JSON
    };
    void addRoute(const char* method, const char* path, Access access, Handler handler, size_t maxBody = 64 * 1024);
    void addRawRoute(const char* method, const char* path, Access access, Handler handler, size_t maxBody);
    void registerAuthRoutes();
    void registerDeviceRoutes();
    void registerUserRoutes();
    void registerConversationRoutes();
    void registerFriendRoutes();
    void registerTestRoutes();
    void registerAttachmentRoutes();
    void registerAttachmentTestRoutes();
    void registerPictureRoutes();
    void registerMoreTestRoutes();
    void registerCallRoutes();
    void registerVoiceRoutes();
    void registerReportRoutes();
    std::string reportSubject(const std::string& me, const std::string& kind, const Json& body);
    void registerCommunityRoutes();

    // ---- effects gathered during a transaction ----
    struct LiveFrame {
        int64_t deviceId;
        std::string text;
    };
    struct Effects {
        std::set<int64_t> pumpDevices;
        std::vector<LiveFrame> live;
        std::vector<std::pair<std::string, std::string>> closeUsers;  // user, reason
        std::vector<std::pair<int64_t, std::string>> closeDevices;    // device, reason
        std::set<std::string> presenceChanged;                        // users
        std::set<int64_t> presenceSnapshots;                          // devices that need friends' presence
        // One frame written to many devices (channel traffic): the text is built once.
        std::vector<std::pair<std::vector<int64_t>, std::shared_ptr<const QString>>> fanout;
        std::vector<std::pair<std::string, std::string>> botFrames;  // bot user id, frame text
    };
    Effects fx_;
    // Frames that arrive together share one transaction (a savepoint each),
    // committed when the event loop comes round again: far fewer commits
    // under load, and each frame still stands or falls alone.
    bool batchOpen_ = false;
    int batchFrames_ = 0;
    Effects batchFx_;
    // What a failed batch commit answers: the refusals' errors as they were,
    // and "try_again" for each applied frame that named itself.
    std::vector<std::pair<int64_t, std::string>> batchApplied_;  // device, client message id
    std::vector<LiveFrame> batchRefusals_;
    void commitBatch();
    static void mergeEffects(Effects& into, Effects&& from);
    std::string socketErrorText(const std::string& code, const std::string& message,
                                const std::optional<std::string>& clientMsgId, std::optional<int64_t> retryAfter,
                                const Json& details = Json(),
                                const std::optional<std::string>& clientCmdId = std::nullopt) const;
    void flushEffects();
    void flushEffectsSafely();
    void discardEffects() { fx_ = Effects{}; }

    // Runs `work` in one transaction; effects are flushed after the commit.
    template <class F>
    auto inTransaction(F&& work) -> decltype(work());

    // ---- shared helpers ----
    Caller authenticate(const HttpRequest& req, bool allowSuspended);
    std::optional<Caller> callerForToken(const std::string& token, std::string* failureCode);
    void requireNotSuspended(const std::string& userId);
    void checkAppVersion(const HttpRequest& req);
    int64_t serverTs();
    std::string jsonFrame(const char* type, const Json& payload) const;

    Json userObject(const std::string& userId, const std::string& viewer);
    std::optional<Row> userRow(const std::string& userId);
    bool userExists(const std::string& userId);
    bool userDeleted(const std::string& userId);
    bool isBlocked(const std::string& blocker, const std::string& blocked);
    bool eitherBlocked(const std::string& a, const std::string& b);
    bool areFriends(const std::string& a, const std::string& b);
    std::vector<int64_t> activeDevices(const std::string& userId);
    std::vector<std::string> membersOf(const std::string& conversationId);
    bool isMember(const std::string& conversationId, const std::string& userId);
    std::set<std::string> contactsOf(const std::string& userId);  // friends and co-members
    Json deviceRowJson(const Row& device, int64_t currentDeviceId);
    std::string usernameOf(const std::string& userId);
    std::optional<std::string> displayNameOf(const std::string& userId);

    // Tokens and devices.
    Json issueTokens(const std::string& userId, int64_t deviceId);
    int64_t nextDeviceId();
    int64_t registerDevice(const std::string& userId, const Json& body);
    void storeWeeklyPair(int64_t deviceId, const Json& classic, const Json& pq);
    void readOneTimePrekeys(const Json& body, std::vector<PublishedPrekey>* classic, std::vector<PublishedPrekey>* pq);
    void storeOneTimePrekeys(int64_t deviceId, const std::vector<PublishedPrekey>& classic,
                             const std::vector<PublishedPrekey>& pq);
    void revokeDevice(const std::string& userId, int64_t deviceId, const std::string& reason);
    void announceDevices(const std::string& userId);

    // Events.
    void emitDurable(int64_t deviceId, const std::string& type, const Json& payload, const std::string& sender = {});
    void emitDurableToUser(const std::string& userId, const std::string& type, Json payload);
    void emitOnce(int64_t deviceId, const std::string& type, const Json& payload);
    void emitLiveToDevice(int64_t deviceId, const std::string& type, const Json& payload);
    void emitLiveToUser(const std::string& userId, const std::string& type, const Json& payload);
    void sendFriendshipChanged(const std::string& to, const std::string& other, const std::string& state);
    void endFriendship(const std::string& a, const std::string& b);

    // Codes.
    void issueCode(const std::string& purpose, const std::string& email, const std::optional<std::string>& username,
                   const std::optional<std::string>& passwordHash, int64_t* expiresIn, int64_t* resendAfter);
    void checkPassword(const std::string& field, const std::string& password);
    void checkRateLimit(const std::string& policy, const std::string& key, const char* code, int status);

    // ---- realtime hub ----
    struct Conn {
        QWebSocket* socket = nullptr;
        std::string userId;
        int64_t deviceId = 0;
        int64_t sentSeq = 0;
        bool active = false;
        int64_t lastSeenMs = 0;
    };
    void onSocketText(QWebSocket* socket, const QString& text);
    void onSocketGone(QWebSocket* socket);
    void handleFrame(Conn& conn, const std::string& type, const Json& payload);
    void pumpDevice(int64_t deviceId);
    void writeFrame(Conn& conn, const std::string& text);
    void sendSocketError(Conn& conn, const std::string& code, const std::string& message,
                         const std::optional<std::string>& clientMsgId,
                         std::optional<int64_t> retryAfter = std::nullopt);
    void closeUserSockets(const std::string& userId, const std::string& reason);
    void closeDeviceSockets(int64_t deviceId, const std::string& reason);
    void pingSockets();

    // Relay.
    void relaySendMessage(Conn& conn, const Json& payload);
    void relayDirect(Conn& conn, const std::string& conversationId, const std::string& messageId, const Json& payload);
    void relaySenderKey(Conn& conn, const std::string& conversationId, const std::string& messageId,
                        const Json& payload);
    bool deviceSetMatches(Conn& conn, const std::string& conversationId, const std::string& messageId,
                          const std::map<std::string, std::set<int64_t>>& expected,
                          const std::map<std::string, std::set<int64_t>>& given);
    int64_t relayTimestamp(Conn& conn, const std::string& conversationId, const std::string& messageId);
    Json senderFields(Conn& conn, const std::string& conversationId, const std::string& messageId);
    void applyAcks(Conn& conn, const Json& payload);
    void applyAckIds(const std::string& userId, int64_t deviceId, const std::vector<std::string>& ids);
    void applyRead(Conn& conn, const Json& payload);
    void applyPresence(Conn& conn, const Json& payload);
    std::string presenceOf(const std::string& userId);
    void broadcastPresence(const std::string& userId);
    void sendPresenceSnapshot(int64_t deviceId);
    void checkPrekeysLow(int64_t deviceId, int64_t classicBefore, int64_t pqBefore);

    // ---- attachments and the bucket (attachments.cpp) ----
    struct AttachmentConfig {
        int64_t partSize = 5'242'880;
        int64_t multipartAbove = 5'242'880;  // larger blobs go in parts
        int64_t uploadAddressMs = 3'600'000;
        int64_t downloadAddressMs = 900'000;
        int64_t mintMs = 24LL * 3'600'000;
        int64_t windowMs = 30LL * 86'400'000;
    };
    void startBucket();
    int64_t bucketNow() const override;
    std::optional<UploadSlot> uploadSlot(const std::string& object) override;
    bool uploaded(const std::string& object, int64_t size, const std::string& etag) override;
    bool downloadable(const std::string& object) override;
    std::optional<int64_t> uploadLimitNow(const std::string& object);
    bool blobReadable(const std::string& storageKey);
    Json mintedBlobJson(const std::string& key, const std::optional<std::string>& uploadId, int64_t size,
                        int64_t partSize, const std::vector<int64_t>& parts, int64_t addressExpiresAt);
    Row ownAttachment(const std::string& id, const std::string& userId);
    void completeUpload(const Row& attachment, const Json& parts);
    int64_t storeUpload(const Row& attachment);
    void dropAttachmentBlobs(const std::string& attachmentId);
    void requireAttachmentRoom(const std::string& userId, int64_t bytes);
    AttachmentConfig attachmentConfig_;
    std::unique_ptr<QTemporaryDir> blobTemp_;
    std::unique_ptr<Bucket> bucket_;

    // ---- calls (calls.cpp) and voice (voice.cpp) ----
    struct CallConfig {
        std::string tokenSecret;  // signs room tokens; random per process unless test control sets it
        std::string roomUrl;
        int64_t tokenLifetimeMs = 3'600'000;
        int64_t voiceCapacity = 50;
        int64_t seatGraceMs = 30'000;  // a seat outlives its closed socket this long
    };
    struct HeldFrame {
        int64_t expiresAtWallMs;
        std::string text;
    };
    struct VoiceSeat {
        std::string userId;
        int64_t deviceId = 0;
        bool sharing = false;
        bool camera = false;
    };
    struct VoiceRights {
        bool view = true;
        bool connect = true;
        bool muteMembers = false;
        bool moveMembers = false;
        bool bot = false;
        int64_t rank = 0;
    };
    struct DeclaredVoiceChannel {
        std::string serverId;
        std::map<std::string, VoiceRights> members;
    };
    struct VoiceChannelAccess {
        bool exists = false;
        std::string serverId;
        bool view = false;
        bool connect = false;
        bool takenDown = false;  // the channel's server was taken down: no joins, no tokens
    };
    bool handleCallOrVoiceFrame(Conn& conn, const std::string& type, const Json& payload);
    std::string roomToken(const std::string& room, const Caller& caller, int64_t expiresAtMs) const;
    Json roomAnswer(const std::string& room, const Caller& caller);
    std::string callPeer(const std::string& userId, const std::string& conversationId, const Json& refusalDetails);
    void relayCallFrame(Conn& conn, const std::string& type, const Json& payload);
    void deliverHeldCallFrames(int64_t deviceId);
    void handleVoiceFrame(Conn& conn, const std::string& type, const Json& payload);
    VoiceChannelAccess voiceAccess(const std::string& userId, const std::string& channelId);
    std::vector<std::string> voiceViewers(const std::string& channelId);
    std::vector<std::string> visibleVoiceChannels(const std::string& userId);
    bool voiceIsBot(const std::string& userId, const std::string& channelId);
    // `channels` names, once both are known members, the voice channels in which
    // the actor must hold the bit (none: in the server); it may refuse itself.
    void requireVoiceModeration(const std::string& actor, const std::string& serverId, const std::string& target,
                                const char* bit, const std::function<std::vector<std::string>()>& channels);
    std::optional<std::pair<std::string, size_t>> seatOf(const std::string& userId);
    Json voicePresencePayload(const std::string& channelId);
    void announceVoicePresence(const std::string& channelId);
    void takeSeat(const std::string& channelId, const std::string& userId, int64_t deviceId);
    std::optional<std::string> freeSeat(const std::string& userId);
    void leaveVoice(const std::string& userId);
    void voiceDeviceConnected(int64_t deviceId, const std::string& userId);
    void voiceDeviceGone(int64_t deviceId);
    void cancelSeatGrace(int64_t deviceId);
    // What of calls and voice lives in memory: taken before a transaction or a
    // frame and put back when it is rolled back, so a refused or unstored
    // change leaves no seat, mute or held frame behind.
    struct VoiceMemory {
        std::unordered_map<int64_t, std::vector<HeldFrame>> held;
        std::map<std::string, std::vector<VoiceSeat>> seats;
        std::set<std::pair<std::string, std::string>> muted;
    };
    VoiceMemory voiceMemory() const { return VoiceMemory{heldCallFrames_, voiceSeats_, serverMuted_}; }
    void restoreVoiceMemory(VoiceMemory&& memory);
    void startSeatGrace(int64_t deviceId);
    VoiceMemory batchVoice_;
    CallConfig callConfig_;
    std::unordered_map<int64_t, std::vector<HeldFrame>> heldCallFrames_;
    std::map<std::string, std::vector<VoiceSeat>> voiceSeats_;  // channel -> occupants in joining order
    std::map<std::string, DeclaredVoiceChannel> declaredVoice_;
    std::set<std::pair<std::string, std::string>> serverMuted_;  // (server, user)
    std::unordered_map<int64_t, QTimer*> seatGrace_;             // device -> pending release of its seat

    // ---- answers of the community part (community_glue.cpp) ----
    bool canAttachIn(const std::string& userId, const std::string& serverId);
    bool canViewChannelOf(const std::string& userId, const std::string& channelId);
    bool canSeeServer(const std::string& userId, const std::string& serverId);
    // The servers the user owns and the bots that go with the account, as
    // GET /v1/users/me/deletion lists them.
    Json ownedServersFacts(const std::string& userId);
    Json botsGoingFacts(const std::string& userId);
    // A voice channel as the user may use it (serverId also for an empty user id).
    VoiceChannelAccess communityVoiceAccess(const std::string& userId, const std::string& channelId);
    std::vector<std::string> communityChannelViewers(const std::string& channelId);
    std::vector<std::string> communityVoiceChannelsOf(const std::string& userId);  // the voice channels the user views
    bool communityIsBot(const std::string& userId);
    // Refuses unless `actor` holds `bit` in each of the voice channels
    // `channels` names (overrides included; none: in the server) and ranks
    // above `target` (FORBIDDEN, LADDER_REFUSED, MEMBER_NOT_FOUND, SERVER_NOT_FOUND).
    void communityVoiceModeration(const std::string& actor, const std::string& serverId, const std::string& target,
                                  const char* bit, const std::function<std::vector<std::string>()>& channels);
    // ---- community servers, channels and bots ----
    // Routes: servers.cpp, roles.cpp, channels.cpp, channel_messages.cpp,
    // invites.cpp, secret_channels.cpp, bots.cpp, community_test_control.cpp.
    void registerServerRoutes();
    void registerRoleRoutes();
    void registerChannelRoutes();
    void registerChannelMessageRoutes();
    void registerServerInviteRoutes();
    void registerSecretChannelRoutes();
    void registerBotRoutes();
    void registerCommunityTestRoutes();
    // Frames of channels, secret channels and bot commands; false when the
    // type is not one of them.
    bool handleCommunityFrame(Conn& conn, const std::string& type, const Json& payload);

    // Who holds what in one server, loaded once per permission version and
    // renewed whenever roles, members, channels, overrides or readers change.
    struct PermissionView {
        int64_t version = 0;
        std::string ownerId;
        std::vector<LadderRole> roles;
        std::unordered_map<std::string, Standing> members;
        std::unordered_map<std::string, std::vector<ChannelOverrideRule>> overrides;  // per channel
        std::unordered_map<std::string, std::vector<std::string>> readers;            // per secret channel
        std::unordered_map<std::string, std::vector<std::string>> viewers;            // per channel, filled on demand
    };
    struct ChannelRef {
        std::string id;
        std::string serverId;
        std::string kind;
        std::string name;
    };
    PermissionView& permissionView(const std::string& serverId);
    void permissionsChanged(const std::string& serverId);
    uint32_t serverPermissionsOf(const std::string& serverId, const std::string& userId);
    uint32_t channelPermissionsOf(const ChannelRef& channel, const std::string& userId);
    Rank rankIn(const std::string& serverId, const std::string& userId);
    std::vector<std::string> channelViewers(const ChannelRef& channel);
    std::vector<std::string> serverMemberIds(const std::string& serverId);
    bool isServerMember(const std::string& serverId, const std::string& userId);
    bool isBotUser(const std::string& userId);
    std::string serverOwner(const std::string& serverId);

    // Path lookups: 404 SERVER_NOT_FOUND / CHANNEL_NOT_FOUND for what the
    // caller may not see.
    std::string memberServer(const std::string& segment, const std::string& userId);
    ChannelRef visibleChannel(const std::string& segment, const std::string& userId);
    std::optional<ChannelRef> channelById(const std::string& channelId);
    void requirePermission(uint32_t held, uint32_t needed);
    void countServerEdit(const std::string& serverId);
    bool takenDown(const std::string& serverId);

    Json serverJson(const std::string& serverId, const std::string& viewer);
    Json memberJson(const std::string& serverId, const std::string& userId);
    Json roleJson(const Row& role);
    Json channelJson(const ChannelRef& channel, const std::string& viewer);
    Json readerListJson(const ChannelRef& channel, const std::string& viewer);
    Json senderFacts(const std::string& userId, const std::string& viewer);
    Json channelMessageJson(const Row& message, const std::string& viewer);
    std::optional<Row> channelMessageRow(int64_t messageId);

    // Events to the connected devices of a server's members (and `also`).
    void emitToServer(const std::string& serverId, const std::string& type, const Json& payload,
                      const std::vector<std::string>& also = {});
    void emitToUsers(const std::vector<std::string>& users, const std::string& type, const Json& payload);
    void serverPermissionsNudge(const std::string& serverId, const std::vector<std::string>& also = {});
    void serverMembersNudge(const std::string& serverId);

    // Membership.
    void addServerMember(const std::string& serverId, const std::string& userId, bool isBot,
                         const std::optional<std::string>& addedBy);
    void removeServerMember(const std::string& serverId, const std::string& userId, const std::string& byUserId);
    void deleteServer(const std::string& serverId);
    // A bot goes: it leaves every server, its picture and key go, its socket closes.
    void deleteBot(const std::string& botId, const std::string& byUserId);
    // An account that goes: its bots are deleted and every membership ends
    // (reader places with it). The caller has made sure it owns no server.
    void endCommunityPresence(const std::string& userId);
    // Profile and account facts: servers both users are in, a bot's
    // commands, the maker allowance, and what stands in the way of deletion.
    Json mutualServers(const std::string& userId, const std::string& viewer);
    Json botCommandsOf(const std::string& userId);
    Json makerApproval(const std::string& userId);
    Json deletionFacts(const std::string& userId);
    void checkMentions(const ChannelRef& channel, const std::string& userId, uint32_t perms, const std::string& text);

    // Secret channels.
    std::vector<std::string> secretReaders(const std::string& channelId);
    void announceReaders(const ChannelRef& channel, const std::vector<std::string>& before, const std::string& byUserId,
                         bool gone);
    void relaySecretSend(Conn& conn, const Json& payload);

    // Channel messages.
    int64_t storeChannelMessage(const ChannelRef& channel, const std::string& fromUser, const Json& fields);
    void publishChannelMessage(const ChannelRef& channel, int64_t messageId);
    void acknowledgeChannelSend(Conn& conn, const std::string& clientMsgId, int64_t messageId);
    void channelSend(Conn& conn, const Json& payload);
    void channelEdit(Conn& conn, const Json& payload);
    void channelDelete(Conn& conn, const Json& payload);
    void channelReact(Conn& conn, const Json& payload);
    void channelForward(Conn& conn, const Json& payload);
    // The attachment store's side of channel attachments: commits a "com"
    // upload named by a send, copies a blob for a forward, and hands out a
    // download address for a stored key.
    Json commitChannelAttachment(const ChannelRef& channel, const std::string& userId, const Json& attachment);
    std::optional<std::string> copyChannelBlob(const std::string& storageKey, const std::string& userId,
                                               const std::string& channelId);

    // Bots.
    struct BotConn {
        QWebSocket* socket = nullptr;
        std::string botId;
        int64_t keyGeneration = 0;
        int64_t lastSeenMs = 0;
    };
    std::unordered_map<QWebSocket*, BotConn> botConns_;
    std::unordered_map<std::string, QWebSocket*> botSocket_;
    QTimer commandSweep_;
    // The bot socket "/v1/bot/ws": true when `socket` was one and is now handled.
    bool acceptBotSocket(QWebSocket* socket);
    std::optional<ApiError> checkBotUpgrade(const HttpRequest& request);
    void onBotText(QWebSocket* socket, const QString& text);
    void onBotGone(QWebSocket* socket);
    void closeBotSocket(const std::string& botId, const std::string& reason);
    void sendToBot(const std::string& botId, const std::string& type, const Json& payload);
    void commandUse(Conn& conn, const Json& payload);
    void commandStateTo(const Row& use, const std::string& state);
    void sweepCommandDeadlines();
    void botCommandAnswer(const std::string& botId, const Json& payload);
    void botCommandState(const std::string& botId, const Json& payload);
    void botCommandsReported(const std::string& botId, const Json& payload);
    Json makerBotJson(const std::string& botId);
    std::optional<std::string> botForKeyText(const std::string& keyText);
    // The caller's own bot named by a path segment; 404 BOT_NOT_FOUND otherwise.
    std::string ownBot(const std::string& segment, const std::string& makerId);

    std::unordered_map<std::string, std::shared_ptr<PermissionView>> permissionViews_;
    int64_t permissionVersion_ = 0;
    int64_t defaultMakerLimit_ = 5;
    int64_t botsPerServer_ = 10;
    int64_t serverCap_ = 50;
    int64_t channelCap_ = 200;
    int64_t roleCap_ = 50;
    int64_t secretReaderCap_ = 50;
    int64_t commandFirstWaitMs_ = 15'000;
    int64_t commandThinkingWaitMs_ = 900'000;

    // ---- configuration that test control may change ----
    struct Injection {
        std::string frameType;
        std::string userId;  // empty: any user
        std::string code;
        std::optional<int64_t> retryAfter;
        int64_t remaining = 0;
        int64_t delayMs = 0;  // the refusal is written this much later
    };
    struct AckMode {
        std::string mode = "normal";  // normal, drop, delay
        int64_t delayMs = 0;
        int64_t remaining = -1;  // -1: until changed
    };
    int64_t mailFailures_ = 0;            // the next e-mail sends that fail
    int64_t failNextCommits_ = 0;         // the next socket batch commits that fail
    int64_t failNextRequestCommits_ = 0;  // the next REST request commits that fail
    // Test control: one endpoint (method and route pattern) that answers 5xx
    // without doing its work, or answers nothing at all.
    struct EndpointFault {
        std::string method;
        std::string route;
        bool hang = false;
        int status = 500;
        int64_t remaining = -1;  // -1: until changed
    };
    std::vector<EndpointFault> endpointFaults_;
    // The fault set for this request's endpoint, counted as used.
    std::optional<EndpointFault> takeEndpointFault(const std::string& method, const std::string& route);
    std::string minimumAppVersion_;
    std::optional<std::string> updateUrl_;
    int64_t deviceLimit_ = 5;
    int64_t clockOffsetMs_ = 0;
    int64_t accessTtlMs_ = 15 * 60 * 1000;
    int64_t refreshTtlMs_ = 30LL * 24 * 3600 * 1000;
    int64_t prekeysLowThreshold_ = 20;
    std::vector<Injection> injections_;
    // Test control, per user: the next frames of a type read and dropped.
    std::map<std::string, std::pair<std::string, int64_t>> lostFrames_;
    std::map<std::string, AckMode> ackModes_;                               // per user
    std::map<std::string, std::pair<std::string, std::string>> lastCodes_;  // email -> (purpose, code)

    ServiceOptions options_;
    std::unique_ptr<Store> store_;
    RateLimits limits_;
    std::vector<Route> routes_;
    HttpFront* front_ = nullptr;
    std::unordered_map<QWebSocket*, Conn> conns_;
    std::unordered_map<int64_t, QWebSocket*> deviceSocket_;
    QTimer pingTimer_;
    int64_t lastServerTs_ = 0;
    std::unordered_map<std::string, std::string> lastPresence_;
};

template <class F>
auto Service::inTransaction(F&& work) -> decltype(work()) {
    if (batchOpen_) commitBatch();
    discardEffects();
    VoiceMemory memory = voiceMemory();
    store_->begin();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            store_->commit();
            flushEffectsSafely();
        } else {
            auto result = work();
            store_->commit();
            flushEffectsSafely();
            return result;
        }
    } catch (CommitThenRefuse& refusal) {
        store_->commit();
        flushEffectsSafely();
        throw refusal.error;
    } catch (...) {
        store_->rollback();
        discardEffects();
        restoreVoiceMemory(std::move(memory));
        throw;
    }
}

}  // namespace kavru::devservice
