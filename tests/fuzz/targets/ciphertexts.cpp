// Opening ciphertexts from fuzzed bytes against fixed keys: a first message,
// a ratchet message, a sender-key message (with and without a key hand-out),
// a bot seal, and an attachment blob whole and streamed. Every door
// answers with a typed refusal; none may crash, and none may answer a
// plaintext for bytes other than the genuine seeds made here. The keys are
// fixed: the random source is a seeded stream, so every run makes the same
// devices. A failed opening leaves the stored state as it was; the state is
// put back after every input all the same, so the seeds open every time.
//
// KAVRU_FUZZ_WRITE_SEEDS=<folder> writes the genuine seeds there.

#include "tests/fuzz/support/fuzz_support.h"

#include "base/bytes/encoding.h"
#include "core/crypto/attachment_blob.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/crypto/sender_key_manager.h"
#include "core/crypto/wire_formats.h"
#include "tests/unit/crypto/crypto_world.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

#include <cstring>
#include <set>

namespace kavru::crypto::test {
namespace {

// ------------------------------------------------ a seeded random source

uint64_t& fuzzRandomCounter() {
    static uint64_t counter = 0;
    return counter;
}

void fuzzRandomBuf(void* out, size_t n) {
    unsigned char seed[randombytes_SEEDBYTES] = {'k', 'a', 'v', 'r', 'u', '-', 'f', 'u', 'z', 'z'};
    const uint64_t c = fuzzRandomCounter()++;
    std::memcpy(seed + 16, &c, sizeof c);
    randombytes_buf_deterministic(out, n, seed);
}

uint32_t fuzzRandomWord() {
    uint32_t v = 0;
    fuzzRandomBuf(&v, sizeof v);
    return v;
}

const char* fuzzRandomName() {
    return "kavru-fuzz";
}

randombytes_implementation fuzzRandom = {fuzzRandomName, fuzzRandomWord, nullptr, nullptr, fuzzRandomBuf, nullptr};

// Before anything starts libsodium.
const bool fuzzRandomSet = [] {
    randombytes_set_implementation(&fuzzRandom);
    return sodium_init() >= 0;
}();

// ------------------------------------------------ the devices

const std::string kFuzzGroup = "11111111-2222-4333-8444-555555555555";
const std::string kFuzzChannel = "22222222-3333-4444-8555-666666666666";
const std::string kFuzzBot = "dddddddd-0000-4000-8000-000000000004";

struct FuzzScopes : ScopeResolver {
    std::optional<ScopeKind> kindOf(const std::string& id) override {
        if (id == kFuzzGroup) return ScopeKind::group;
        return std::nullopt;
    }
};

struct FuzzDevices : DeviceApi {
    explicit FuzzDevices(Clock& clock) : DeviceApi(clock) {}
    QCoro::Task<std::vector<DeviceEntry>> listDevices(QString) const override { co_return {}; }
};

struct FuzzMember {
    Device d;
    FuzzScopes scopes;
    FuzzDevices devices;
    SenderKeyCrypto keys;
    SenderKeyManager manager;
    FuzzMember(const std::string& user, uint32_t device, FakeKeyApi& api)
        : d(user, device, api),
          devices(d.clock),
          keys(d.db, d.signedIn, scopes, d.chat, d.clock),
          manager(d.signedIn, d.chat, keys, devices, d.clock) {}
};

enum Mode : uint8_t { firstMessage, ratchetMessage, senderKeyMessage, senderKeyHandOut, botSeal, attachment, modes };

Bytes inputOf(Mode mode, const Bytes& body) {
    Bytes out{uint8_t(mode)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct CipherWorld {
    FakeKeyApi api;
    FuzzMember alice{kAliceId, 1, api};
    FuzzMember bob{kBobId, 2, api};
    FuzzMember carol{kCarolId, 3, api};
    Bytes attachmentKey = Bytes(32, 7);
    std::set<Bytes> genuine;
    std::vector<std::pair<std::string, Bytes>> seeds;

    CipherWorld() {
        alice.d.publish(api);
        bob.d.publish(api);
        carol.d.publish(api);
        // Alice and Bob talk, so Bob holds a session with Alice.
        bob.d.open(alice.d, alice.d.sealTo(bob.d, PayloadKind::directMessage, bytesOf("hello")));
        alice.d.open(bob.d, bob.d.sealTo(alice.d, PayloadKind::directMessage, bytesOf("hi")));
        keep("ratchet", ratchetMessage, alice.d.sealTo(bob.d, PayloadKind::directMessage, bytesOf("ratchet")));
        // Carol's first message Bob has not opened yet.
        keep("first", firstMessage, carol.d.sealTo(bob.d, PayloadKind::directMessage, bytesOf("first")));
        // Alice's sender key reaches Bob with her first group message.
        openSenderKey(alice, lockFor(alice, bytesOf("group one")));
        keep("senderkey", senderKeyMessage, lockFor(alice, bytesOf("group two")).second);
        // Carol's first group message, with the hand-out Bob has not seen.
        const auto carols = lockFor(carol, bytesOf("group three"));
        Bytes handOutAndMessage{uint8_t(carols.first.size() >> 8), uint8_t(carols.first.size())};
        append(handOutAndMessage, carols.first);
        append(handOutAndMessage, carols.second);
        keep("handout", senderKeyHandOut, handOutAndMessage);
        const AttachmentBlob blob = sealAttachmentBlob(padAttachmentPlaintext(bytesOf("picture")), attachmentKey);
        keep("attachment", attachment, Bytes(blob.begin(), blob.end()));
        Bytes seal(kBotSealLength, 0);
        seal[0] = 13;
        seeds.emplace_back("botseal", inputOf(botSeal, seal));
    }

    // A group message to Bob and, when he is handed the key with it, his hand-out.
    std::pair<Bytes, Bytes> lockFor(FuzzMember& from, const Bytes& payload) {
        const std::vector<DeviceAddress> to{DeviceAddress{QString::fromStdString(bob.d.userId), bob.d.deviceId}};
        return sync(from.manager.lockForSend<std::pair<Bytes, Bytes>>(
            ScopeKind::group, kFuzzGroup, payload, to,
            [](CryptoTables&, const Bytes&, const Bytes& message, const std::vector<SenderKeyTarget>& targets) {
                Bytes sealedHandOut;
                for (const auto& t : targets) {
                    if (t.keyHandOut) sealedHandOut = fromBase64(t.keyHandOut->toStdString()).value_or(Bytes{});
                }
                return std::make_pair(sealedHandOut, message);
            }));
    }

    Bytes openSenderKey(const FuzzMember& from, const std::pair<Bytes, Bytes>& handOutAndMessage) {
        return openSenderKey(from, handOutAndMessage.second, handOutAndMessage.first, "m-setup");
    }

    Bytes openSenderKey(const FuzzMember& from, const Bytes& message, std::optional<Bytes> handOut,
                        const char* messageId = "m-fuzz") {
        ScopeDelivery d{ScopeKind::group, kFuzzGroup, from.d.userId, from.d.deviceId, 12};
        return sync(bob.keys.open(d, message, std::string(messageId), std::move(handOut)));
    }

    void keep(const char* name, Mode mode, const Bytes& body) {
        const Bytes input = inputOf(mode, body);
        genuine.insert(input);
        seeds.emplace_back(name, input);
    }

    void writeSeeds(const QString& folder) const {
        QDir().mkpath(folder);
        for (const auto& [name, bytes] : seeds) {
            QFile f(folder + "/" + QString::fromStdString(name));
            if (!f.open(QIODevice::WriteOnly)) fuzz::broken("cannot write a seed");
            f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        }
    }
};

// Opens one input; answers the plaintext when a door opened.
std::optional<Bytes> openFuzzed(CipherWorld& w, Mode mode, const Bytes& body) {
    switch (mode) {
    case firstMessage:
        return w.bob.d.open(w.carol.d, body);
    case ratchetMessage:
        return w.bob.d.open(w.alice.d, body);
    case senderKeyMessage:
        (void)senderKeyIdOf(body);
        return w.openSenderKey(w.alice, body, std::nullopt);
    case senderKeyHandOut: {
        if (body.size() < 2) return std::nullopt;
        const std::size_t n = std::min<std::size_t>((std::size_t(body[0]) << 8) | body[1], body.size() - 2);
        const Bytes handOut(body.begin() + 2, body.begin() + 2 + long(n));
        const Bytes message(body.begin() + 2 + long(n), body.end());
        return w.openSenderKey(w.carol, message, handOut);
    }
    case botSeal: {
        Delivery d;
        d.door = Door::voiceKey;
        d.fromUser = kFuzzBot;
        d.fromDevice = 1;
        d.msgType = 13;
        d.senderIsBot = true;
        d.channelId = kFuzzChannel;
        d.keyVersion = 1;
        return sync(w.bob.d.chat.decryptToBytes(d, body));
    }
    case attachment: {
        Bytes whole = openAttachmentBlob(body, w.attachmentKey);
        std::size_t at = 0;
        Bytes streamed;
        openAttachmentStream(
            [&](uint8_t* out, std::size_t max) {
                // Chunks of uneven sizes, as a slow download hands them over.
                const std::size_t n = std::min({max, body.size() - at, std::size_t(1 + at % 97)});
                std::memcpy(out, body.data() + at, n);
                at += n;
                return n;
            },
            [&](const uint8_t* data, std::size_t n) { streamed.insert(streamed.end(), data, data + n); },
            w.attachmentKey);
        if (streamed != whole) fuzz::broken("an attachment opened whole and streamed differ");
        return whole;
    }
    case modes:
        break;
    }
    return std::nullopt;
}

}  // namespace
}  // namespace kavru::crypto::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru::crypto;
    using namespace kavru::crypto::test;
    static CipherWorld world;
    static const bool wrote = [] {
        const QByteArray folder = qgetenv("KAVRU_FUZZ_WRITE_SEEDS");
        if (!folder.isEmpty()) world.writeSeeds(QString::fromLocal8Bit(folder));
        return true;
    }();
    (void)wrote;
    if (size < 1) return 0;
    const auto mode = Mode(data[0] % modes);
    const kavru::Bytes body(data + 1, data + size);
    // Many first bytes pick one mode: a seed whose first byte the fuzzer
    // changed to another of them is still the genuine message.
    const kavru::Bytes input = inputOf(mode, body);
    // The wire readers on their own.
    for (auto read : {+[](ByteView b) { (void)FirstMessage::read(b); }, +[](ByteView b) { (void)BotSeal::read(b); },
                      +[](ByteView b) { (void)RatchetHeader::read(b, 1); }}) {
        try {
            read(body);
        } catch (const StrictCheckRefused&) {
        } catch (const FormatError&) {}
    }
    State bobState = world.bob.d.db.state.clone();
    std::optional<kavru::Bytes> plaintext;
    try {
        plaintext = openFuzzed(world, mode, body);
    } catch (const StrictCheckRefused&) {
    } catch (const FormatError&) {
    } catch (const ArgumentError&) {
    } catch (const CryptoStateError&) {
    } catch (const AttachmentBlobException&) {}
    world.bob.d.db.state = std::move(bobState);
    if (plaintext && !world.genuine.contains(input)) kavru::fuzz::broken("a plaintext from forged bytes");
    if (!plaintext && world.genuine.contains(input)) kavru::fuzz::broken("a genuine message did not open");
    return 0;
}
