#include "core/sync/outbound/outbox_wire.h"

#include "base/bytes/encoding.h"

#include <QSet>

namespace kavru::sync {
namespace {

std::string s(const QString& q) {
    return q.toStdString();
}
QString q(const std::string& v) {
    return QString::fromStdString(v);
}

[[noreturn]] void fail(const char* what) {
    throw OutboxWireError(what);
}

const Json& memberOr(const Json& obj, const char* key, const char* problem) {
    const auto it = obj.find(key);
    if (it == obj.end()) fail(problem);
    return *it;
}

QString stringMember(const Json& obj, const char* key, const char* problem) {
    const Json& v = memberOr(obj, key, problem);
    if (!v.is_string()) fail(problem);
    return q(v.get<std::string>());
}

// Numbers are truncated to integers.
int64_t numberMember(const Json& obj, const char* key, const char* problem) {
    const std::optional<int64_t> number = countOf(memberOr(obj, key, problem));
    if (!number) fail(problem);
    return *number;
}

DeviceId deviceMember(const Json& obj, const char* problem) {
    const auto id = deviceIdFrom(numberMember(obj, "device_id", problem));
    if (!id) fail(problem);
    return *id;
}

}  // namespace

Bytes encodeStoredWire(const StoredWire& wire) {
    Json o = Json::object();
    if (const auto* d = std::get_if<DirectWire>(&wire)) {
        Json recipients = Json::array();
        for (const auto& r : d->recipients) {
            Json item = Json::object();
            item["user_id"] = s(r.userId);
            item["device_id"] = r.deviceId;
            item["ciphertext"] = s(r.ciphertext);
            item["msg_type"] = r.msgType;
            recipients.push_back(std::move(item));
        }
        o["recipients"] = std::move(recipients);
        if (d->payload) o["payload"] = toBase64(*d->payload);
        Json to = Json::array();
        for (const auto& id : d->addressedTo) to.push_back(s(id));
        o["addressed_to"] = std::move(to);
        if (d->change) o["change"] = true;
    } else {
        const auto& k = std::get<SenderKeyWire>(wire);
        Json sk = Json::object();
        sk["secret"] = k.secret;
        sk["ciphertext"] = s(k.ciphertext);
        sk["key_hand_out"] = s(k.keyHandOut);
        Json targets = Json::array();
        for (const auto& t : k.targets) targets.push_back(t.toJson());
        sk["targets"] = std::move(targets);
        o["sender_key"] = std::move(sk);
        if (k.change) o["change"] = true;
    }
    return bytesOf(o.dump());
}

StoredWire decodeStoredWire(std::span<const uint8_t> bytes) {
    Json o;
    try {
        o = Json::parse(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        fail("outbox payload");
    }
    if (!o.is_object()) fail("outbox payload");
    const auto changeIt = o.find("change");
    const bool change = changeIt != o.end() && changeIt->is_boolean() && changeIt->get<bool>();

    const auto skIt = o.find("sender_key");
    if (skIt != o.end() && skIt->is_object()) {
        const Json& sk = *skIt;
        SenderKeyWire w;
        const auto secretIt = sk.find("secret");
        w.secret = secretIt != sk.end() && secretIt->is_boolean() && secretIt->get<bool>();
        w.ciphertext = stringMember(sk, "ciphertext", "outbox sender key");
        w.keyHandOut = stringMember(sk, "key_hand_out", "outbox sender key");
        const Json& targets = memberOr(sk, "targets", "outbox sender key");
        if (!targets.is_array()) fail("outbox sender key");
        for (const Json& t : targets) {
            if (!t.is_object()) fail("outbox target");
            SenderKeyTarget target;
            target.userId = stringMember(t, "user_id", "outbox target");
            target.deviceId = deviceMember(t, "outbox target");
            const auto h = t.find("key_hand_out");
            if (h != t.end() && !h->is_null()) {
                if (!h->is_string()) fail("outbox target");
                target.keyHandOut = q(h->get<std::string>());
            }
            w.targets.push_back(std::move(target));
        }
        w.change = change;
        return w;
    }

    const auto rIt = o.find("recipients");
    if (rIt == o.end() || !rIt->is_array()) fail("outbox recipients");
    DirectWire w;
    for (const Json& r : *rIt) {
        if (!r.is_object()) fail("outbox recipients");
        WireRecipient rec;
        rec.userId = stringMember(r, "user_id", "outbox recipients");
        rec.deviceId = deviceMember(r, "outbox recipients");
        rec.ciphertext = stringMember(r, "ciphertext", "outbox recipients");
        rec.msgType = numberMember(r, "msg_type", "outbox recipients");
        w.recipients.push_back(std::move(rec));
    }
    const auto pIt = o.find("payload");
    if (pIt != o.end() && pIt->is_string()) {
        auto decoded = fromBase64(pIt->get<std::string>());
        if (!decoded) fail("outbox payload");
        w.payload = std::move(*decoded);
    }
    const auto aIt = o.find("addressed_to");
    if (aIt != o.end() && !aIt->is_null()) {
        if (!aIt->is_array()) fail("outbox addressed_to");
        for (const Json& id : *aIt) {
            if (!id.is_string()) fail("outbox addressed_to");
            w.addressedTo.push_back(q(id.get<std::string>()));
        }
    }
    w.change = change;
    return w;
}

bool isChangeWire(const StoredWire& wire) {
    return std::visit([](const auto& w) { return w.change; }, wire);
}

QStringList directRecipientIds(const std::vector<WireRecipient>& recipients) {
    QStringList ids;
    for (const auto& r : recipients) ids.push_back(r.userId);
    return ids;
}

namespace {
template <class T>
QStringList distinctOf(const std::vector<T>& targets) {
    QStringList ids;
    QSet<QString> seen;
    for (const auto& t : targets) {
        if (seen.contains(t.userId)) continue;
        seen.insert(t.userId);
        ids.push_back(t.userId);
    }
    return ids;
}
}  // namespace

QStringList distinctUserIds(const std::vector<SenderKeyTarget>& targets) {
    return distinctOf(targets);
}
QStringList distinctUserIds(const std::vector<DeviceAddress>& targets) {
    return distinctOf(targets);
}

QString recipientIdsJson(const QStringList& ids) {
    Json a = Json::array();
    for (const auto& id : ids) a.push_back(s(id));
    return q(a.dump());
}

std::vector<WireRecipient> wireRecipientsOf(const std::vector<crypto::SealedFor>& sealed) {
    std::vector<WireRecipient> out;
    out.reserve(sealed.size());
    for (const auto& s : sealed) {
        out.push_back(WireRecipient{q(s.userId), s.deviceId, q(toBase64(s.ciphertext)), int64_t(s.msgType)});
    }
    return out;
}

}  // namespace kavru::sync
