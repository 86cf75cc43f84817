// Re-addressing a refused send over the real encryption layer and the local
// database: a direct send is sealed again from its kept payload for every
// current device of the peer (and the own account's other devices), a group
// send keeps its locked message and hands its key to the named devices that
// lacked it. The outbox row and the message status are written in the seal's
// transaction: every device can open what was stored, and a refusal, bad
// input from the service, or a failed write leaves every table as it was.
#include "core/sync/outbound/outbox_keys.h"
#include "base/bytes/encoding.h"
#include "core/crypto/payload/message_payload.h"
#include "core/crypto/sender_key_manager.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_store_db.h"

#include "tests/support/loop_test.h"

#include "tests/unit/sync/crypto_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavru::sync {
namespace {

using crypto::MessagePayload;
using crypto::test::kAliceId;
using crypto::test::kBobId;
using crypto::test::kCarolId;

const QString kAlice = QString::fromStdString(kAliceId);
const QString kBob = QString::fromStdString(kBobId);
const QString kCarol = QString::fromStdString(kCarolId);
const std::string kDaveId = "dddddddd-0000-4000-8000-000000000004";

// Device lists as the service would answer them.
struct Devices : DeviceApi {
    explicit Devices(Clock& clock) : DeviceApi(clock) {}
    mutable std::map<std::string, std::vector<uint32_t>> lists;
    QCoro::Task<std::vector<DeviceEntry>> listDevices(QString user) const override {
        std::vector<DeviceEntry> out;
        for (uint32_t d : lists[user.toStdString()]) out.push_back(DeviceEntry{d});
        co_return out;
    }
};

Bytes fromBase64Text(const QString& base64) {
    auto bytes = fromBase64(base64.toStdString());
    EXPECT_TRUE(bytes) << "not base64: " << base64.toStdString();
    return bytes ? *bytes : Bytes{};
}

// A "device_set_mismatch" payload naming each user with its active devices.
Json mismatch(const QString& id, const std::vector<std::pair<std::string, Json>>& users) {
    Json m = Json::object();
    m["client_msg_id"] = id.toStdString();
    m["users"] = Json::array();
    for (const auto& [user, devices] : users)
        m["users"].push_back(Json::object({{"user_id", user}, {"active_device_ids", devices}}));
    return m;
}

// What went wrong, or "" when nothing did.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

using TableDump = std::vector<std::vector<std::optional<storage::Blob>>>;

class OutboxKeysTest : public kavru::test::LoopTest {
protected:
    void SetUp() override {
        clock.setNow(1'700'000'000'000);
        alice = std::make_unique<test::DatabaseDevice>(kAliceId, 1, clock, api);
        runTask(alice->open());
        alice->publish([this](auto task) { return runTask(std::move(task)); });
        for (auto* m : {&bob1, &bob2, &carol3, &alice2}) m->d.publish(api);
        devices.lists = {{kBobId, {1}}, {kCarolId, {3}}, {kAliceId, {1}}};
        manager = std::make_unique<crypto::SenderKeyManager>(alice->signedIn, *alice->chat, *alice->senderKeys, devices,
                                                             clock);
        keys = std::make_unique<CryptoOutboxKeys>(*alice->appDb, *alice->chat, *manager);
        store = std::make_unique<DatabaseOutboxStore>(*alice->appDb);
        auto direct = storage::ConversationsCompanion::insert("d1", kBob);
        runTask(alice->appDb->insertConversationIfAbsent(direct));
    }

    void addGroup(const std::string& scope) {
        auto group = storage::ConversationsCompanion::insert(QString::fromStdString(scope), kBob);
        group.convType = QStringLiteral("group");
        group.memberIdsJson = std::optional<QString>(QString("[\"%1\",\"%2\"]").arg(kBob, kCarol));
        runTask(alice->appDb->insertConversationIfAbsent(group));
        alice->scopes.kinds[scope] = crypto::ScopeKind::group;
        for (auto* m : {&bob1, &bob2, &carol3, &alice2}) m->scopes.kinds[scope] = crypto::ScopeKind::group;
    }

    test::MemoryMember& member(const QString& user, int64_t device) {
        for (auto* m : {&bob1, &bob2, &carol3, &alice2})
            if (m->d.userId == user.toStdString() && int64_t(m->d.deviceId) == device) return *m;
        ADD_FAILURE() << "no device " << user.toStdString() << "/" << device;
        throw std::logic_error("no such device");
    }

    // Stores the outbox row (when retries is set) and the message row (when
    // status is set) of a send; answers the row as the outbox would hold it.
    OutboxRow stage(const QString& id, const QString& conv, const StoredWire& wire, const QStringList& recipientIds,
                    std::optional<int64_t> retries, std::optional<int64_t> status) {
        OutboxRow row{id, conv, encodeStoredWire(wire), recipientIdsJson(recipientIds), 0, clock.nowMs()};
        if (status) {
            auto m = storage::MessagesCompanion::insert(id, conv, kAlice, "text", 0, *status);
            runTask(alice->appDb->run(storage::q::insertMessage, m, clock.nowMs()));
        }
        if (retries) {
            auto r = storage::OutboxCompanion::insert(row.id, row.conversationId, row.wire, row.recipientIds);
            r.retryCount = *retries;
            runTask(alice->appDb->run(storage::q::enqueueOutbox, r));
            row = *runTask(store->row(id));
        }
        return row;
    }

    // A direct send sealed for Bob's first device only, as it was refused.
    DirectWire sealedForBob1(const Bytes& payload, bool change = false) {
        std::function<std::vector<crypto::SealedFor>(crypto::CryptoTables&, std::vector<crypto::SealedFor>)> keep =
            [](crypto::CryptoTables&, std::vector<crypto::SealedFor> sealed) { return sealed; };
        auto task = alice->chat->seal<std::vector<crypto::SealedFor>>(
            {crypto::SealTarget{1, kBobId}}, crypto::PayloadKind::directMessage, payload, keep);
        const auto sealed = runTask(std::move(task));
        DirectWire wire;
        wire.recipients = wireRecipientsOf(sealed);
        wire.payload = payload;
        wire.addressedTo = {kBob};
        wire.change = change;
        return wire;
    }

    // A group send locked for the given devices.
    SenderKeyWire locked(const std::string& scope, const Bytes& payload, std::vector<DeviceAddress> to) {
        crypto::SenderKeyManager::LockedThen<SenderKeyWire> then = [](crypto::CryptoTables&, const Bytes& handOut,
                                                                      const Bytes& message,
                                                                      const std::vector<SenderKeyTarget>& targets) {
            SenderKeyWire w;
            w.ciphertext = QString::fromStdString(toBase64(message));
            w.keyHandOut = QString::fromStdString(toBase64(handOut));
            w.targets = targets;
            return w;
        };
        auto task = manager->lockForSend<SenderKeyWire>(crypto::ScopeKind::group, scope, payload, std::move(to), then);
        return runTask(std::move(task));
    }

    Bytes openDirect(const WireRecipient& r) {
        crypto::Delivery d;
        d.fromUser = kAliceId;
        d.fromDevice = 1;
        d.msgType = int(r.msgType);
        return runTask(member(r.userId, r.deviceId).d.chat.decryptToBytes(d, fromBase64Text(r.ciphertext)));
    }

    Bytes openGroup(test::MemoryMember& at, const std::string& scope, const SenderKeyWire& wire, const QString& id,
                    std::optional<QString> handOut) {
        crypto::ScopeDelivery d{crypto::ScopeKind::group, scope, kAliceId, 1, 12};
        std::optional<Bytes> h;
        if (handOut) h = fromBase64Text(*handOut);
        return runTask(at.senderKeys.open(d, fromBase64Text(wire.ciphertext), id.toStdString(), h));
    }

    void reAddress(const OutboxRow& row, const StoredWire& wire, const Json& m) {
        runTask(keys->reAddress(row, wire, m));
    }

    std::optional<int64_t> statusOf(const QString& id) {
        const auto m = runTask(alice->appDb->messageById(id));
        if (!m) return std::nullopt;
        return m->status;
    }

    // Every row of the tables a re-address may write, in a stable order.
    std::map<QString, TableDump> dump() {
        auto job = [](storage::Conn& c) {
            std::map<QString, TableDump> out;
            for (const char* table : {"outbox", "messages", "ratchet_sessions", "skipped_message_keys", "sender_keys",
                                      "sender_key_handed_to"}) {
                TableDump rows;
                c.select(QStringLiteral("SELECT * FROM %1").arg(table), {}, [&](const storage::Statement& s) {
                    std::vector<std::optional<storage::Blob>> row;
                    for (int i = 0; i < s.columnCount(); ++i)
                        row.push_back(s.isNull(i) ? std::nullopt : std::optional<storage::Blob>(s.blob(i)));
                    rows.push_back(std::move(row));
                });
                std::sort(rows.begin(), rows.end());
                out[table] = std::move(rows);
            }
            return out;
        };
        return runTask(alice->appDb->run(job));
    }

    // While set, the message row refuses any status write for this id.
    void refuseStatusWrite(const QString& id) {
        auto job = [id](storage::Conn& c) {
            c.exec(QStringLiteral("CREATE TRIGGER refuse_status BEFORE UPDATE OF status ON messages WHEN NEW.id = '%1' "
                                  "BEGIN SELECT RAISE(ABORT, 'status write refused'); END")
                       .arg(id));
        };
        runTask(alice->appDb->run(job));
    }
    void allowStatusWrites() {
        auto job = [](storage::Conn& c) { c.exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_status")); };
        runTask(alice->appDb->run(job));
    }

    crypto::test::FakeKeyApi api;
    test::MemoryMember bob1{kBobId, 1, api};
    test::MemoryMember bob2{kBobId, 2, api};
    test::MemoryMember carol3{kCarolId, 3, api};
    test::MemoryMember alice2{kAliceId, 2, api};
    std::unique_ptr<test::DatabaseDevice> alice;
    Devices devices{clock};
    std::unique_ptr<crypto::SenderKeyManager> manager;
    std::unique_ptr<CryptoOutboxKeys> keys;
    std::unique_ptr<DatabaseOutboxStore> store;
};

Bytes directPayload(const std::string& body) {
    return MessagePayload::inConversation(MessagePayload::encodeText(body, false, nullptr), "d1");
}

TEST_F(OutboxKeysTest, DirectSendIsSealedAgainForEveryCurrentDeviceAndStoredAsSending) {
    using Target = std::pair<QString, int64_t>;
    struct Case {
        const char* name;
        std::map<std::string, std::vector<uint32_t>> lists;  // the service's answer now
        std::vector<std::string> named;                      // users the mismatch names
        std::optional<int64_t> retries;                      // the row still waits (with its retries)
        std::optional<int64_t> status;                       // the message row's status (none: a change note)
        std::vector<Target> expected;
    };
    const std::vector<Case> cases = {
        {"already written and removed; Bob added a device",
         {{kBobId, {1, 2}}, {kAliceId, {1}}},
         {kBobId},
         std::nullopt,
         messages::MessageStatus::sent,
         {{kBob, 1}, {kBob, 2}}},
        {"waiting with retries; the own account added a device",
         {{kBobId, {1, 2}}, {kAliceId, {1, 2}}},
         {kBobId, kAliceId},
         3,
         messages::MessageStatus::failed,
         {{kBob, 1}, {kBob, 2}, {kAlice, 2}}},
        {"a change note (no message row); Bob's first device is gone",
         {{kBobId, {2}}, {kAliceId, {1, 2}}},
         {kBobId},
         0,
         std::nullopt,
         {{kBob, 2}, {kAlice, 2}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString("m%1").arg(++n);
        const Bytes payload = directPayload(c.name);
        const DirectWire before = sealedForBob1(payload, !c.status.has_value());
        const OutboxRow row = stage(id, "d1", before, directRecipientIds(before.recipients), c.retries, c.status);

        devices.lists = c.lists;
        std::vector<std::pair<std::string, Json>> named;
        for (const auto& user : c.named) {
            keys->forgetDevicesOf(QString::fromStdString(user));  // as the outbox does for each named user
            named.emplace_back(user, Json(c.lists.at(user)));
        }
        reAddress(row, before, mismatch(id, named));

        const auto stored = runTask(store->row(id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->conversationId, "d1");
        if (c.retries) {
            EXPECT_EQ(stored->retryCount, *c.retries) << "an update keeps the retries";
            EXPECT_EQ(stored->queuedAtMs, row.queuedAtMs) << "and the queue time";
        }
        const auto wire = std::get<DirectWire>(decodeStoredWire(stored->wire));
        EXPECT_EQ(wire.payload, before.payload) << "kept for the next re-seal";
        EXPECT_EQ(wire.addressedTo, before.addressedTo);
        EXPECT_EQ(wire.change, before.change);
        std::vector<Target> addressed;
        for (const auto& r : wire.recipients) addressed.emplace_back(r.userId, r.deviceId);
        EXPECT_EQ(addressed, c.expected);
        EXPECT_EQ(stored->recipientIds, recipientIdsJson(directRecipientIds(wire.recipients)));
        EXPECT_EQ(statusOf(id), c.status ? std::optional<int64_t>(messages::MessageStatus::sending) : std::nullopt);
        for (const auto& r : wire.recipients) {
            SCOPED_TRACE(r.userId.toStdString() + "/" + std::to_string(r.deviceId));
            EXPECT_EQ(openDirect(r), payload);
        }
    }
}

const std::string kGroupA = "11111111-2222-4333-8444-555555555501";
const std::string kGroupB = "11111111-2222-4333-8444-555555555502";
const std::string kGroupC = "11111111-2222-4333-8444-555555555503";
const std::string kGroupD = "11111111-2222-4333-8444-555555555504";
const std::string kGroupE = "11111111-2222-4333-8444-555555555505";

TEST_F(OutboxKeysTest, GroupSendKeepsItsLockedMessageAndHandsTheKeyToNewDevices) {
    struct Expected {
        QString user;
        int64_t device;
        bool added;  // a new target with a fresh hand-out; otherwise kept exactly as it was
    };
    struct Case {
        const char* name;
        std::string scope;
        int earlier;  // messages of the scope the targets already opened
        std::vector<std::pair<std::string, Json>> named;
        std::vector<Expected> expected;
        bool holdersKept;  // every earlier holder is still a target
    };
    const std::vector<Case> cases = {
        {"first message, Bob added a device",
         kGroupA,
         0,
         {{kBobId, Json::array({1, 2})}},
         {{kCarol, 3, false}, {kBob, 1, false}, {kBob, 2, true}},
         true},
        {"a later message, the targets hold the key already",
         kGroupB,
         1,
         {{kBobId, Json::array({1, 2})}},
         {{kCarol, 3, false}, {kBob, 1, false}, {kBob, 2, true}},
         true},
        {"the own account added a device",
         kGroupC,
         0,
         {{kAliceId, Json::array({1, 2})}},
         {{kBob, 1, false}, {kCarol, 3, false}, {kAlice, 2, true}},
         true},
        {"Bob's first device is gone, a new one came (ids as the service may write them)",
         kGroupD,
         1,
         {{kBobId, Json::array({2.0})}, {kCarolId, Json::array({3})}},
         {{kCarol, 3, false}, {kBob, 2, true}},
         false},
    };
    devices.lists = {{kBobId, {1, 2}}, {kCarolId, {3}}, {kAliceId, {1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addGroup(c.scope);
        const std::vector<DeviceAddress> first = {{kBob, 1}, {kCarol, 3}};
        for (int i = 0; i < c.earlier; ++i) {
            const QString id = QString("e%1-%2").arg(QString::fromStdString(c.scope)).arg(i);
            const SenderKeyWire earlier = locked(c.scope, MessagePayload::encodeText("earlier", false, nullptr), first);
            for (const auto& t : earlier.targets)
                openGroup(member(t.userId, t.deviceId), c.scope, earlier, id, t.keyHandOut);
        }
        const QString id = QString("g-%1").arg(QString::fromStdString(c.scope));
        const Bytes payload = MessagePayload::encodeText(c.name, false, nullptr);
        const SenderKeyWire before = locked(c.scope, payload, first);
        const OutboxRow row = stage(id, QString::fromStdString(c.scope), before, distinctUserIds(before.targets), 2,
                                    messages::MessageStatus::sent);

        reAddress(row, before, mismatch(id, c.named));

        const auto stored = runTask(store->row(id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->retryCount, 2);
        const auto wire = std::get<SenderKeyWire>(decodeStoredWire(stored->wire));
        EXPECT_EQ(wire.ciphertext, before.ciphertext) << "the locked message stays";
        EXPECT_EQ(wire.keyHandOut, before.keyHandOut);
        EXPECT_EQ(wire.secret, before.secret);
        EXPECT_EQ(wire.change, before.change);
        ASSERT_EQ(wire.targets.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Expected& e = c.expected[i];
            const SenderKeyTarget& t = wire.targets[i];
            SCOPED_TRACE(e.user.toStdString() + "/" + std::to_string(e.device));
            EXPECT_EQ(t.userId, e.user);
            EXPECT_EQ(t.deviceId, e.device);
            if (e.added) {
                ASSERT_TRUE(t.keyHandOut) << "a new device gets the key with the message";
            } else {
                const auto was = std::find_if(
                    before.targets.begin(), before.targets.end(),
                    [&](const SenderKeyTarget& b) { return b.userId == e.user && b.deviceId == e.device; });
                ASSERT_NE(was, before.targets.end());
                EXPECT_EQ(t, *was) << "an existing target keeps its hand-out (or its lack of one)";
            }
            EXPECT_EQ(openGroup(member(t.userId, t.deviceId), c.scope, wire, id, t.keyHandOut), payload);
        }
        EXPECT_EQ(stored->recipientIds, recipientIdsJson(distinctUserIds(wire.targets)));
        EXPECT_EQ(statusOf(id), messages::MessageStatus::sending);

        if (c.holdersKept) {
            // The new device's hand-out was recorded with the row: the next
            // message to the same devices hands the key to nobody.
            std::vector<DeviceAddress> now;
            for (const auto& t : wire.targets) now.push_back(t.address());
            const SenderKeyWire next = locked(c.scope, MessagePayload::encodeText("next", false, nullptr), now);
            for (const auto& t : next.targets)
                EXPECT_FALSE(t.keyHandOut) << t.userId.toStdString() << "/" << t.deviceId;
            EXPECT_EQ(crypto::senderKeyIdOf(fromBase64Text(next.ciphertext)),
                      crypto::senderKeyIdOf(fromBase64Text(before.ciphertext)));
        }
    }
}

TEST_F(OutboxKeysTest, RefusedGroupReAddressWritesNothing) {
    addGroup(kGroupE);
    devices.lists = {{kBobId, {1, 2, 9}}, {kCarolId, {3}}, {kAliceId, {1}}, {kDaveId, {1}}};
    const Bytes payload = MessagePayload::encodeText("hello group", false, nullptr);
    const SenderKeyWire kept = locked(kGroupE, payload, {{kBob, 1}, {kCarol, 3}});
    // The message shows as sent so that any status write would show.
    const OutboxRow row = stage("g1", QString::fromStdString(kGroupE), kept, distinctUserIds(kept.targets), 2,
                                messages::MessageStatus::sent);

    struct Case {
        const char* name;
        Json mismatch;
        std::function<void(SenderKeyWire&)> spoil;  // the stored wire as read back, when set
        bool refuseWrite;
        std::string error;
    };
    const auto bob = [](Json ids) { return mismatch("g1", {{kBobId, std::move(ids)}}); };
    const std::vector<Case> cases = {
        {"a device id in quotes", bob(Json::array({1, "2"})), {}, false, "not a number"},
        {"a boolean device id", bob(Json::array({1, true})), {}, false, "not a number"},
        {"a null device id", bob(Json::array({1, nullptr})), {}, false, "not a number"},
        {"a negative device id", bob(Json::array({1, -2})), {}, false, "out of range"},
        {"a device id beyond 32 bits", bob(Json::array({1, 4294967298LL})), {}, false, "out of range"},
        {"an unsigned device id beyond 32 bits", bob(Json::array({1, 4294967298ULL})), {}, false, "out of range"},
        {"a huge fractional device id", bob(Json::array({1, 1e20})), {}, false, "out of range"},
        {"a negative fractional device id", bob(Json::array({1, -2.5})), {}, false, "out of range"},
        {"devices as a number", bob(Json(2)), {}, false, "not a list"},
        {"devices as a text", bob(Json("1,2")), {}, false, "not a list"},
        {"devices as an object", bob(Json::object({{"id", 2}})), {}, false, "not a list"},
        {"a user outside the group", mismatch("g1", {{kDaveId, Json::array({1})}}), {}, false, "not members"},
        {"a device the device list lacks", bob(Json::array({1, 5})), {}, false, "device list lacks"},
        {"a listed device without keys", bob(Json::array({1, 9})), {}, false, "DeviceGone"},
        {"the stored hand-out is not base64", bob(Json::array({1, 2})), [](SenderKeyWire& w) { w.keyHandOut = "%%%"; },
         false, "not base64"},
        {"the status write is refused", bob(Json::array({1, 2})), {}, true, "status write refused"},
    };
    const auto before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SenderKeyWire wire = kept;
        if (c.spoil) c.spoil(wire);
        if (c.refuseWrite) refuseStatusWrite("g1");
        const std::string error = failureOf([&] { reAddress(row, wire, c.mismatch); });
        allowStatusWrites();
        EXPECT_NE(error.find(c.error), std::string::npos) << "failed with: \"" << error << "\"";
        EXPECT_TRUE(dump() == before) << "something was written";
        EXPECT_EQ(statusOf("g1"), messages::MessageStatus::sent);
    }

    // Nothing half-done stands in the way: the same send re-addressed
    // properly reaches the new device (and the dump sees those writes).
    reAddress(row, kept, mismatch("g1", {{kBobId, Json::array({1, 2})}}));
    const auto after = dump();
    for (const char* table : {"outbox", "messages", "ratchet_sessions", "sender_key_handed_to"})
        EXPECT_NE(after.at(table), before.at(table)) << table;
    const auto wire = std::get<SenderKeyWire>(decodeStoredWire(runTask(store->row("g1"))->wire));
    ASSERT_EQ(wire.targets.size(), 3u);
    EXPECT_EQ(wire.targets[2].deviceId, 2);
    EXPECT_EQ(openGroup(bob2, kGroupE, wire, "g1", wire.targets[2].keyHandOut), payload);
    EXPECT_EQ(statusOf("g1"), messages::MessageStatus::sending);
}

TEST_F(OutboxKeysTest, RefusedDirectReAddressWritesNothing) {
    const Bytes payload = directPayload("hello");
    const DirectWire kept = sealedForBob1(payload);
    const OutboxRow row =
        stage("m1", "d1", kept, directRecipientIds(kept.recipients), 2, messages::MessageStatus::sent);

    struct Case {
        const char* name;
        std::vector<uint32_t> bobDevices;
        std::function<void(DirectWire&)> spoil;
        bool refuseWrite;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no kept payload", {1, 2}, [](DirectWire& w) { w.payload.reset(); }, false, "nothing kept"},
        {"no addressee", {1, 2}, [](DirectWire& w) { w.addressedTo.clear(); }, false, "nothing kept"},
        {"two addressees", {1, 2}, [](DirectWire& w) { w.addressedTo.push_back(kCarol); }, false, "one peer"},
        {"the peer has no devices left", {}, {}, false, "NoActiveDevice"},
        {"a listed device without keys", {1, 9}, {}, false, "DeviceGone"},
        {"the status write is refused", {1, 2}, {}, true, "status write refused"},
    };
    const auto before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices.lists[kBobId] = c.bobDevices;
        keys->forgetDevicesOf(kBob);
        DirectWire wire = kept;
        if (c.spoil) c.spoil(wire);
        if (c.refuseWrite) refuseStatusWrite("m1");
        const std::string error = failureOf([&] {
            reAddress(row, wire, mismatch("m1", {{kBobId, Json(c.bobDevices)}}));
        });
        allowStatusWrites();
        EXPECT_NE(error.find(c.error), std::string::npos) << "failed with: \"" << error << "\"";
        EXPECT_TRUE(dump() == before) << "something was written";
        EXPECT_EQ(statusOf("m1"), messages::MessageStatus::sent);
    }

    devices.lists[kBobId] = {1, 2};
    keys->forgetDevicesOf(kBob);
    reAddress(row, kept, mismatch("m1", {{kBobId, Json::array({1, 2})}}));
    const auto after = dump();
    for (const char* table : {"outbox", "messages", "ratchet_sessions"})
        EXPECT_NE(after.at(table), before.at(table)) << table << ": the dump sees the writes";
    const auto wire = std::get<DirectWire>(decodeStoredWire(runTask(store->row("m1"))->wire));
    ASSERT_EQ(wire.recipients.size(), 2u);
    for (const auto& r : wire.recipients) EXPECT_EQ(openDirect(r), payload) << "device " << r.deviceId;
}

TEST_F(OutboxKeysTest, RenewalMarksAndDeviceListForgettingReachTheSenderKeys) {
    addGroup(kGroupA);
    const std::vector<DeviceAddress> to = {{kBob, 1}, {kCarol, 3}};
    const SenderKeyWire first = locked(kGroupA, MessagePayload::encodeText("one", false, nullptr), to);
    const SenderKeyWire second = locked(kGroupA, MessagePayload::encodeText("two", false, nullptr), to);
    for (const auto& t : second.targets) EXPECT_FALSE(t.keyHandOut) << "the key is held already";
    runTask(keys->mustRenew(QString::fromStdString(kGroupA)));
    const SenderKeyWire third = locked(kGroupA, MessagePayload::encodeText("three", false, nullptr), to);
    EXPECT_NE(crypto::senderKeyIdOf(fromBase64Text(third.ciphertext)),
              crypto::senderKeyIdOf(fromBase64Text(first.ciphertext)));
    for (const auto& t : third.targets) EXPECT_TRUE(t.keyHandOut) << "a renewed key goes to every device";

    devices.lists[kBobId] = {1};
    EXPECT_EQ(runTask(manager->buildDirectSendTargets(kBobId)).size(), 1u);
    devices.lists[kBobId] = {1, 2};
    EXPECT_EQ(runTask(manager->buildDirectSendTargets(kBobId)).size(), 1u) << "the cached list";
    keys->forgetDevicesOf(kBob);
    EXPECT_EQ(runTask(manager->buildDirectSendTargets(kBobId)).size(), 2u);
}

}  // namespace
}  // namespace kavru::sync
