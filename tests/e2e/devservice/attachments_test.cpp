// Attachments through the bucket: minting, parts, signed addresses that
// expire or are altered, commit, grants, copies and the test-control knobs.
#include "harness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace kavru::devtest;

namespace {

// Equals 5 × 1024 × 1024, the part size the tests expect from a service left at its defaults.
// Being int64_t, it makes offsets such as (n - 1) * kPart 64-bit even where n is an int.
constexpr int64_t kPart = 5'242'880;
// The key a channel attachment's frame carries (the service only stores it).
const std::string kChannelFileKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// The buffer is left uninitialized because randombytes_buf overwrites all n bytes straight away.
// Random content makes it practically impossible for two bodies to match by chance, which the ETag
// and read-back checks count on.
QByteArray randomBytes(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    randombytes_buf(out.data(), static_cast<size_t>(n));
    return out;
}

// The double quotes belong to the tag. The tests compare this string with the etag header as
// received and send it back in a commit, so dropping the quotes would break both uses.
std::string etagOf(const QByteArray& bytes) {
    return "\"" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString() + "\"";
}

// Posts an uploaded file (notes.txt, 3990 bytes) to a text channel;
// the frame's client id.
std::string sendChannelFile(WsClient& ws, const std::string& channelId, const Json& attachmentId,
                            const std::string& storageKey) {
    // The id is made here and returned so that the caller can pick out the channel_ack for this
    // very frame. The 3990 in the frame is separate from the 4000 bytes that both callers mint and
    // upload; the read-back checks compare against the latter.
    const std::string clientId = newUuid();
    ws.send("channel_send", Json{{"channel_id", channelId},
                                 {"client_msg_id", clientId},
                                 {"text", ""},
                                 {"attachment",
                                  {{"attachment_id", attachmentId},
                                   {"kind", "file"},
                                   {"storage_key", storageKey},
                                   {"key", kChannelFileKey},
                                   {"filename", "notes.txt"},
                                   {"size", 3990}}}});
    return clientId;
}

// Gives each test its own service process with two fresh accounts. Alice mints and uploads; Bob is
// the other user, who reads through grants or is refused.
class Attachments : public ::testing::Test {
protected:
    void SetUp() override {
        // Access tokens are stretched to 30 days before anyone signs up, because the tests move
        // the service's clock by minutes, hours or weeks and the tokens must outlast that. A test
        // that passes the 30-day mark has to sign in again.
        ASSERT_EQ(http.post("/_test/config", Json{{"access_ttl_seconds", 30LL * 86400}}).status, 204);
        alice = signUp(http, uniqueName("ada"));
        bob = signUp(http, uniqueName("bert"));
    }
    HttpResult mint(const Json& body, const Account& who) {
        return http.post("/v1/attachments/mint", body, who.access);
    }
    // Mints and uploads a direct-chat file in one request, then commits it.
    std::string storedFile(const QByteArray& bytes) {
        // The size has to stay within one part, kPart by default: above that the answer has a null
        // upload_url and the PUT below has no address. EXPECT is used rather than ASSERT because
        // gtest's fatal checks need a function returning void.
        HttpResult m =
            mint(Json{{"surface", "dm"}, {"kind", "file"}, {"size", bytes.size()}, {"thumb_size", 0}}, alice);
        EXPECT_EQ(m.status, 200) << m.raw.toStdString();
        EXPECT_EQ(http.sendTo("PUT", m.body["original"]["upload_url"], bytes).status, 200);
        // An upload made with a single PUT has no parts to list, so its commit carries an empty
        // array.
        EXPECT_EQ(http.post("/v1/attachments/" + m.body["attachment_id"].get<std::string>() + "/commit",
                            Json{{"parts", Json::array()}}, alice.access)
                      .status,
                  200);
        return m.body["original"]["storage_key"];
    }
    HttpResult grant(const std::vector<std::string>& keys, const Account& who) {
        return http.post("/v1/attachments/grant", Json{{"storage_keys", keys}}, who.access);
    }
    // Moves the service's clock forward without waiting. The ASSERT leaves only this helper when
    // it fails; the calling test goes on, with the failure recorded.
    void advance(int64_t ms) { ASSERT_EQ(http.post("/_test/clock", Json{{"advance_ms", ms}}).status, 200); }

    // The service must be declared before http, since members are initialised in declaration order
    // and http takes its base address from the running service.
    ServiceProcess service;
    Http http{service.base()};
    Account alice, bob;
};

// Follows one large upload from mint to download. 12 MiB is 12,582,912 bytes, so it splits into
// parts of 5, 5 and 2 MiB, while the 3000-byte thumbnail goes up in one PUT with its own address
// and storage key.
TEST_F(Attachments, TwelveMiBInThreePartsSurvivesAnExpiredAddressAndReadsBackWhole) {
    const QByteArray file = randomBytes(12 * 1024 * 1024);
    const QByteArray thumb = randomBytes(3000);
    HttpResult m =
        mint(Json{{"surface", "dm"}, {"kind", "image"}, {"size", file.size()}, {"thumb_size", thumb.size()}}, alice);
    ASSERT_EQ(m.status, 200) << m.raw.toStdString();
    const std::string id = m.body["attachment_id"];
    const Json original = m.body["original"];
    EXPECT_TRUE(original["upload_url"].is_null());
    EXPECT_EQ(original["part_size"], kPart);
    ASSERT_EQ(original["parts"].size(), 3u) << "every part address comes at once";
    EXPECT_FALSE(m.body["thumbnail"]["upload_url"].is_null());
    const std::string key = original["storage_key"], thumbKey = m.body["thumbnail"]["storage_key"];
    EXPECT_EQ(key.substr(0, 3), "dm/");

    // Part numbers start at 1, hence n - 1. mid() stops at the end of the data, so slice(3) starts
    // at 10,485,760 and returns the remaining 2,097,152 bytes instead of a full part.
    auto slice = [&](int n) { return file.mid((n - 1) * kPart, kPart); };
    HttpResult put = http.sendTo("PUT", m.body["thumbnail"]["upload_url"], thumb);
    ASSERT_EQ(put.status, 200);
    EXPECT_EQ(put.headers["etag"], etagOf(thumb)) << "the ETag is the quoted SHA-256 of the body";
    std::map<int, std::string> etags;
    put = http.sendTo("PUT", original["parts"][0]["url"], slice(1));
    ASSERT_EQ(put.status, 200);
    etags[1] = put.headers["etag"];

    // One second past an hour. Part 1 was stored before the jump and is not sent again, so the
    // later commit also shows that a stored part outlives the address it came through.
    advance(3601LL * 1000);
    EXPECT_EQ(http.sendTo("PUT", original["parts"][1]["url"], slice(2)).status, 403) << "the part address has expired";
    HttpResult fresh = http.post("/v1/attachments/" + id + "/parts", Json{{"parts", {2, 3}}}, alice.access);
    ASSERT_EQ(fresh.status, 200) << fresh.raw.toStdString();
    ASSERT_EQ(fresh.body["parts"].size(), 2u);
    // The upload id must be unchanged: new addresses continue the same upload, and only then does
    // the tag kept for part 1 still count at commit.
    EXPECT_EQ(fresh.body["upload_id"], original["upload_id"]);
    for (const Json& p : fresh.body["parts"]) {
        // The number comes from the answer, so the bytes sent match the address whatever order the
        // parts are listed in.
        const int n = p["part_number"];
        put = http.sendTo("PUT", p["url"], slice(n));
        ASSERT_EQ(put.status, 200) << "part " << n;
        etags[n] = put.headers["etag"];
    }
    EXPECT_EQ(slice(3).size(), 2 * 1024 * 1024) << "the last part holds the rest";

    auto commit = [&](const Json& parts) {
        return http.post("/v1/attachments/" + id + "/commit", Json{{"parts", parts}}, alice.access);
    };
    // Three commit lists from the same tags: right has all three, wrongTag gives part 2 the tag of
    // part 1, and missing leaves out part 3.
    Json right = Json::array(), wrongTag = Json::array(), missing = Json::array();
    for (int n = 1; n <= 3; ++n) {
        right.push_back(Json{{"part_number", n}, {"etag", etags[n]}});
        wrongTag.push_back(Json{{"part_number", n}, {"etag", n == 2 ? etags[1] : etags[n]}});
        if (n != 3) missing.push_back(Json{{"part_number", n}, {"etag", etags[n]}});
    }
    // The refusals are checked before the good commit on purpose. They show that a failed commit
    // leaves the upload open, since commit(right) must still succeed afterwards.
    EXPECT_EQ(grant({key}, bob).code(), "ATTACHMENT_UNAVAILABLE") << "nothing is readable before the commit";
    EXPECT_EQ(commit(wrongTag).code(), "UPLOAD_INCOMPLETE");
    EXPECT_EQ(commit(missing).code(), "UPLOAD_INCOMPLETE");
    EXPECT_EQ(http.post("/v1/attachments/" + id + "/commit", Json{{"parts", right}}, bob.access).status, 404)
        << "only the minter commits";
    HttpResult done = commit(right);
    ASSERT_EQ(done.status, 200) << done.raw.toStdString();
    // The clock has not been moved between the two commits by the test, so the comparison relies
    // on the service keeping the first commit's expiry, not on a fixed clock reading.
    EXPECT_EQ(commit(right).body["expires_at"], done.body["expires_at"]) << "a repeated commit answers the same window";

    // Bob has had no contact with Alice in this test; for a direct-chat blob, holding the storage
    // key is enough to be granted an address. The blobs are read by index below, in the order the
    // keys were asked for.
    HttpResult g = grant({key, thumbKey}, bob);
    ASSERT_EQ(g.status, 200) << g.raw.toStdString();
    ASSERT_EQ(g.body["blobs"].size(), 2u);
    EXPECT_EQ(g.body["blobs"][0]["storage_key"], key);
    HttpResult got = http.sendTo("GET", g.body["blobs"][0]["url"]);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.headers["content-length"], std::to_string(file.size()));
    // Compared with == inside EXPECT_TRUE so that a mismatch does not make gtest print 12 MiB of
    // bytes.
    EXPECT_TRUE(got.raw == file) << "the same bytes come back";
    EXPECT_TRUE(http.sendTo("GET", g.body["blobs"][1]["url"]).raw == thumb);

    // 901 seconds, one past the 15 minutes. Only the address runs out: the blob is still there, as
    // the fresh grant on the same key shows.
    advance(15LL * 60 * 1000 + 1000);
    EXPECT_EQ(http.sendTo("GET", g.body["blobs"][0]["url"]).status, 403) << "a grant lasts 15 minutes";
    EXPECT_EQ(http.sendTo("GET", grant({key}, bob).body["blobs"][0]["url"]).status, 200) << "a fresh grant reads again";
}

// Takes one working download address and changes one aspect at a time, so that each refusal points
// to a single thing the signature must cover: expiry, object and method.
TEST_F(Attachments, AlteredAddressesAreRefused) {
    const QByteArray bytes = randomBytes(70'000);
    const std::string key = storedFile(bytes);
    const std::string url = grant({key}, bob).body["blobs"][0]["url"];
    // The untouched address has to work first; otherwise the 403s below could come from something
    // other than the changes.
    ASSERT_EQ(http.sendTo("GET", url).status, 200);
    const QUrl parsed(QString::fromStdString(url));
    const std::string sig = QUrlQuery(parsed).queryItemValue("sig").toStdString();
    const std::string exp = QUrlQuery(parsed).queryItemValue("exp").toStdString();
    std::string flipped = sig;
    // Picks a character that differs from the present one: an 'a' becomes 'b' and anything else
    // becomes 'a'. Writing a fixed letter would leave the signature intact whenever it already
    // stood there.
    flipped[5] = flipped[5] == 'a' ? 'b' : 'a';
    const std::string base = url.substr(0, url.find('?'));
    const std::string otherKey = storedFile(randomBytes(10));
    // "/_bucket/" is 9 characters long, so the prefix kept ends just after its last slash and the
    // other key takes the place of the first. The other object really exists, so a 403 cannot be
    // explained by a missing blob.
    const std::string otherBase = base.substr(0, base.find("/_bucket/") + 9) + otherKey;
    const std::vector<std::pair<std::string, std::string>> altered = {
        {"signature changed", base + "?exp=" + exp + "&sig=" + flipped},
        {"expiry moved", base + "?exp=" + std::to_string(std::stoll(exp) + 3600) + "&sig=" + sig},
        {"no signature", base + "?exp=" + exp},
        {"another object", otherBase + "?exp=" + exp + "&sig=" + sig},
    };
    for (const auto& [what, address] : altered) EXPECT_EQ(http.sendTo("GET", address).status, 403) << what;
    // The address is still valid for GET here, and the body is the very content already stored;
    // the method alone is what gets it refused.
    EXPECT_EQ(http.sendTo("PUT", url, bytes).status, 403) << "a download address does not take uploads";
    // Must come after the other checks, since from here on url is refused even unaltered.
    ASSERT_EQ(http.post("/_test/attachments/expire-addresses", Json::object()).status, 204);
    EXPECT_EQ(http.sendTo("GET", url).status, 403) << "test control expired every address";
}

TEST_F(Attachments, MintLimitsAndUploadRefusals) {
    struct Case {
        const char* what;
        Json body;
        int status;
    };
    // Limits are tested in pairs, the largest size accepted and one byte more. The file limit is
    // shared by kind "video", which the "one byte over" case uses. Cases without thumb_size show
    // that it may be left out.
    const std::vector<Case> cases = {
        {"largest image", Json{{"surface", "dm"}, {"kind", "image"}, {"size", 27'381'096}}, 200},
        {"image one byte over", Json{{"surface", "dm"}, {"kind", "image"}, {"size", 27'381'097}}, 400},
        {"largest file", Json{{"surface", "dm"}, {"kind", "file"}, {"size", 107'337'387}}, 200},
        {"file one byte over", Json{{"surface", "dm"}, {"kind", "video"}, {"size", 107'337'388}}, 400},
        {"largest thumbnail", Json{{"surface", "dm"}, {"kind", "video"}, {"size", 10}, {"thumb_size", 134'234}}, 200},
        {"thumbnail one byte over", Json{{"surface", "dm"}, {"kind", "video"}, {"size", 10}, {"thumb_size", 134'235}},
         400},
        {"empty file", Json{{"surface", "dm"}, {"kind", "file"}, {"size", 0}}, 400},
        {"unknown kind", Json{{"surface", "dm"}, {"kind", "audio"}, {"size", 10}}, 400},
        {"unknown surface", Json{{"surface", "web"}, {"kind", "file"}, {"size", 10}}, 400},
        {"server upload outside any server",
         Json{{"surface", "com"}, {"kind", "file"}, {"size", 10}, {"server_id", newUuid()}}, 403},
    };
    // EXPECT keeps the loop going after a wrong status, and c.what names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(mint(c.body, alice).status, c.status) << c.what;

    HttpResult m = mint(Json{{"surface", "dm"}, {"kind", "file"}, {"size", 1000}}, alice);
    const std::string id = m.body["attachment_id"], url = m.body["original"]["upload_url"],
                      key = m.body["original"]["storage_key"];
    // A body that is too long is refused at the PUT and does not count as an upload: the commit
    // that follows still finds the upload incomplete.
    EXPECT_EQ(http.sendTo("PUT", url, randomBytes(1001)).status, 413) << "longer than minted";
    EXPECT_EQ(http.post("/v1/attachments/" + id + "/commit", Json{{"parts", Json::array()}}, alice.access).code(),
              "UPLOAD_INCOMPLETE");
    // A body that is too short is accepted by the PUT and only caught by the commit, which
    // compares it with the minted size: 999 against 1000.
    EXPECT_EQ(http.sendTo("PUT", url, randomBytes(999)).status, 200);
    EXPECT_EQ(http.post("/v1/attachments/" + id + "/commit", Json{{"parts", Json::array()}}, alice.access).code(),
              "UPLOAD_INCOMPLETE")
        << "shorter than minted";
    EXPECT_EQ(http.post("/v1/attachments/" + id + "/abandon", Json::object(), bob.access).status, 404)
        << "only the minter abandons";
    EXPECT_EQ(http.post("/v1/attachments/" + id + "/abandon", Json::object(), alice.access).status, 204);
    EXPECT_EQ(http.post("/v1/attachments/" + id + "/abandon", Json::object(), alice.access).status, 204)
        << "abandon is idempotent";
    // This body has exactly the minted 1000 bytes, so length is not the reason for the refusal.
    // The answer is 404 rather than the 403 of a bad address, because the upload behind it is
    // gone.
    EXPECT_EQ(http.sendTo("PUT", url, randomBytes(1000)).status, 404) << "nothing waits at an abandoned address";
    EXPECT_EQ(http.get("/_test/blobs/state?storage_key=" + key).body["state"], "gone");

    const std::string kept = storedFile(randomBytes(100));
    // The good key comes first, so the refusal shows that the rest of the list is looked at too.
    // The details name the key that failed, not the first one asked for.
    HttpResult mixed = grant({kept, key}, bob);
    EXPECT_EQ(mixed.code(), "ATTACHMENT_UNAVAILABLE") << "one gone key refuses the whole grant";
    EXPECT_EQ(mixed.body["details"]["storage_key"], key);
    EXPECT_EQ(http.post("/v1/attachments/grant", Json{{"storage_keys", Json::array()}}, bob.access).status, 400);
}

// Bob copies a blob that Alice uploaded and Alice reads the copy, so neither step is tied to the
// account that made the blob.
TEST_F(Attachments, CopiesAndTheThirtyDayWindow) {
    const QByteArray bytes = randomBytes(200'000);
    const std::string key = storedFile(bytes);
    HttpResult copy =
        http.post("/v1/attachments/copy", Json{{"source_key", key}, {"source_thumb_key", ""}}, bob.access);
    ASSERT_EQ(copy.status, 200) << copy.raw.toStdString();
    EXPECT_NE(copy.body["storage_key"], key);
    EXPECT_TRUE(copy.body["thumb_storage_key"].is_null());
    // 36 characters is the length of a UUID written with hyphens.
    EXPECT_EQ(copy.body["attachment_id"].get<std::string>().size(), 36u);
    HttpResult g = grant({copy.body["storage_key"]}, alice);
    ASSERT_EQ(g.status, 200);
    EXPECT_TRUE(http.sendTo("GET", g.body["blobs"][0]["url"]).raw == bytes);
    // The key has the right shape but a freshly made id, so the copy fails for want of a source
    // blob rather than for a malformed key.
    EXPECT_EQ(
        http.post("/v1/attachments/copy", Json{{"source_key", "dm/" + newUuid()}, {"source_thumb_key", ""}}, bob.access)
            .code(),
        "ATTACHMENT_UNAVAILABLE");

    // Stops 60 seconds short of 30 days, where the grant still works. The next 61 seconds bring
    // the total to 30 days and one second, just past the window.
    advance(30LL * 86'400'000 - 60'000);
    EXPECT_EQ(grant({key}, bob).status, 200);
    advance(61'000);
    // Bob's token also lasts 30 days and has run out by now. Without a new sign-in the grant would
    // be refused for the token and would say nothing about the blob.
    const Account bobAgain = signIn(http, bob);
    EXPECT_EQ(grant({key}, bobAgain).code(), "ATTACHMENT_UNAVAILABLE") << "blobs last 30 days";
}

// Reads a GET by hand: the head and whatever body arrives within `waitMs`.
QByteArray rawGet(const std::string& url, int waitMs) {
    // A plain socket is used because the stalled answer announces more bytes than it sends; the
    // caller wants to see what arrived without waiting for a complete response. A failed
    // connection gives an empty array.
    const QUrl u(QString::fromStdString(url));
    QTcpSocket socket;
    socket.connectToHost(u.host(), static_cast<quint16>(u.port()));
    if (!socket.waitForConnected(3000)) return {};
    // Path and query are sent in encoded form. The request asks for no connection close, so the
    // loop below usually ends by its timer when the server keeps the connection open.
    socket.write("GET " + u.path(QUrl::FullyEncoded).toUtf8() + "?" + u.query(QUrl::FullyEncoded).toUtf8() +
                 " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray got;
    QEventLoop loop;
    // The loop ends after waitMs or on disconnection, whichever comes first. Socket signals are
    // delivered only while it runs.
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { got += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    loop.exec();
    // Picks up bytes that were buffered but not yet handed over by readyRead when the loop ended.
    got += socket.readAll();
    return got;
}

TEST_F(Attachments, TestControlCorruptsDeletesAndStallsBlobs) {
    const QByteArray bytes = randomBytes(600'000);
    const std::string key = storedFile(bytes);
    HttpResult state = http.get("/_test/blobs/state?storage_key=" + key);
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(state.body["state"], "stored");
    EXPECT_EQ(state.body["bytes_on_disk"], bytes.size());

    // The stall is armed for the next GET of this key only, so it has to be set right before the
    // raw read.
    ASSERT_EQ(http.post("/_test/blobs/stall", Json{{"after_bytes", 1000}, {"storage_key", key}}).status, 204);
    const QByteArray stalled = rawGet(grant({key}, bob).body["blobs"][0]["url"], 400);
    const qsizetype headEnd = stalled.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    EXPECT_TRUE(stalled.contains("Content-Length: 600000"));
    // What is left after the head and the 4 characters of the blank line is the body received:
    // 1000 bytes, although the head announces 600,000.
    EXPECT_EQ(stalled.size() - headEnd - 4, 1000)
        << "the body stops after the given bytes and the connection stays open";
    EXPECT_TRUE(http.sendTo("GET", grant({key}, bob).body["blobs"][0]["url"]).raw == bytes)
        << "the stall was for one GET";

    ASSERT_EQ(http.post("/_test/blobs/corrupt", Json{{"storage_key", key}}).status, 204);
    const QByteArray corrupted = http.sendTo("GET", grant({key}, bob).body["blobs"][0]["url"]).raw;
    // Corruption keeps the length and changes the content, so a reader cannot notice it by
    // counting bytes.
    EXPECT_EQ(corrupted.size(), bytes.size());
    EXPECT_FALSE(corrupted == bytes);

    ASSERT_EQ(http.post("/_test/blobs/delete", Json{{"storage_key", key}}).status, 204);
    EXPECT_EQ(grant({key}, bob).code(), "ATTACHMENT_UNAVAILABLE");
    // The state can still be asked after the deletion; -1 stands for no file on disk and is
    // distinct from a file of 0 bytes.
    EXPECT_EQ(http.get("/_test/blobs/state?storage_key=" + key).body["bytes_on_disk"], -1);
}

// Out of the box one request carries up to one part's worth; a byte more goes
// in two parts, both addresses at once, the second holding that byte.
TEST_F(Attachments, SingleUploadsStopAtOnePartsSize) {
    struct Case {
        int64_t size;
        size_t parts;  // 0: one upload address
    };
    // The sizes sit on both sides of each boundary. 2 * kPart is 10,485,760 and fills exactly two
    // parts; one byte more opens a third. kPart itself still goes in a single upload.
    for (const Case& c : {Case{1, 0}, Case{kPart, 0}, Case{kPart + 1, 2}, Case{2 * kPart, 2}, Case{2 * kPart + 1, 3}}) {
        // Adds the size to each failure message in this round, since the checks below do not
        // mention it.
        SCOPED_TRACE(c.size);
        HttpResult m = mint(Json{{"surface", "dm"}, {"kind", "file"}, {"size", c.size}, {"thumb_size", 0}}, alice);
        ASSERT_EQ(m.status, 200) << m.raw.toStdString();
        const Json original = m.body["original"];
        if (c.parts == 0) {
            EXPECT_FALSE(original["upload_url"].is_null());
            EXPECT_TRUE(original["parts"].empty());
            continue;
        }
        EXPECT_TRUE(original["upload_url"].is_null());
        EXPECT_EQ(original["part_size"], kPart);
        ASSERT_EQ(original["parts"].size(), c.parts);
        for (size_t i = 0; i < c.parts; ++i) {
            EXPECT_EQ(original["parts"][i]["part_number"], i + 1);
            EXPECT_FALSE(original["parts"][i]["url"].get<std::string>().empty());
        }
    }
    HttpResult m = mint(Json{{"surface", "dm"}, {"kind", "file"}, {"size", kPart + 1}, {"thumb_size", 0}}, alice);
    ASSERT_EQ(m.status, 200);
    // kPart + 1 leaves one byte for part 2, so two bytes are too many. The limit belongs to the
    // part and not to kPart. Part 1 has not been sent, so parts may arrive in any order.
    EXPECT_EQ(http.sendTo("PUT", m.body["original"]["parts"][1]["url"], randomBytes(2)).status, 413)
        << "the second part holds the one byte over";
    EXPECT_EQ(http.sendTo("PUT", m.body["original"]["parts"][1]["url"], randomBytes(1)).status, 200);
}

TEST_F(Attachments, ConfigurablePartsAndSingleUploadsBelowTheThreshold) {
    // The two settings are independent: 1500 bytes is more than one part of 1000 but not above the
    // threshold, so it still goes in a single upload. 2001 bytes is above it and splits into 1000,
    // 1000 and 1.
    HttpResult cfg = http.post("/_test/attachments/config", Json{{"part_size", 1000}, {"multipart_above", 1500}});
    ASSERT_EQ(cfg.status, 200);
    EXPECT_EQ(cfg.body["part_size"], 1000);
    EXPECT_FALSE(mint(Json{{"surface", "dm"}, {"kind", "file"}, {"size", 1500}}, alice)
                     .body["original"]["upload_url"]
                     .is_null());
    HttpResult parts = mint(Json{{"surface", "dm"}, {"kind", "file"}, {"size", 2001}}, alice);
    EXPECT_EQ(parts.body["original"]["parts"].size(), 3u);
    // The upload has parts 1 to 3, so part 4 is the first number out of range.
    EXPECT_EQ(http.post("/v1/attachments/" + parts.body["attachment_id"].get<std::string>() + "/parts",
                        Json{{"parts", {4}}}, alice.access)
                  .status,
              400)
        << "only parts of the upload";
    const std::string url = parts.body["original"]["parts"][2]["url"];
    EXPECT_EQ(http.sendTo("PUT", url, randomBytes(2)).status, 413) << "the last part holds one byte";
    EXPECT_EQ(http.sendTo("PUT", url, randomBytes(1)).status, 200);
}

// A "com" upload goes from "uploaded" to "stored" when a channel message naming it is accepted.
// Its own commit call is refused, and reading it goes through the channel's grant, not the
// direct-chat one.
TEST_F(Attachments, AChannelUploadIsCompletedByTheMessageThatCarriesIt) {
    const std::string serverId = http.post("/v1/servers", Json{{"name", "Files"}}, alice.access).body["id"];
    const HttpResult channels = http.get("/v1/servers/" + serverId + "/channels", alice.access);
    // The new server is expected to come with a text channel; if there are several, the last one
    // listed is used. The ASSERT stops the test here rather than sending to an empty channel id.
    std::string text;
    for (const Json& ch : channels.body["channels"])
        if (ch["kind"] == "text") text = ch["id"];
    ASSERT_FALSE(text.empty());
    const QByteArray bytes = randomBytes(4000);
    HttpResult m =
        mint(Json{{"surface", "com"}, {"kind", "file"}, {"size", bytes.size()}, {"server_id", serverId}}, alice);
    ASSERT_EQ(m.status, 200) << m.raw.toStdString();
    const std::string key = m.body["original"]["storage_key"];
    EXPECT_EQ(key.substr(0, 4), "com/");
    ASSERT_EQ(http.sendTo("PUT", m.body["original"]["upload_url"], bytes).status, 200);
    EXPECT_EQ(http.post("/v1/attachments/" + m.body["attachment_id"].get<std::string>() + "/commit",
                        Json{{"parts", Json::array()}}, alice.access)
                  .status,
              403)
        << "a channel upload is not committed by its own call";
    // The refused commit has not moved the upload on or thrown it away; the message below still
    // needs it.
    EXPECT_EQ(http.get("/_test/blobs/state?storage_key=" + key).body["state"], "uploaded");

    WsClient ws;
    ASSERT_TRUE(ws.open(service.port(), alice.access));
    const std::string clientId = sendChannelFile(ws, text, m.body["attachment_id"], key);
    // Matching on the client id keeps another frame's acknowledgement from being taken for this
    // one. The state is read only after the ack, which is when the change to "stored" must be
    // visible.
    ASSERT_TRUE(ws.waitFor("channel_ack", 5000, [&](const Json& p) { return p["client_msg_id"] == clientId; }));
    EXPECT_EQ(http.get("/_test/blobs/state?storage_key=" + key).body["state"], "stored");
    HttpResult g =
        http.post("/v1/channels/" + text + "/attachments/grant", Json{{"storage_keys", {key}}}, alice.access);
    ASSERT_EQ(g.status, 200) << g.raw.toStdString();
    // The channel's grant hands back the file key that the message carried, next to the download
    // address.
    EXPECT_EQ(g.body["blobs"][0]["key"], kChannelFileKey);
    EXPECT_TRUE(http.sendTo("GET", g.body["blobs"][0]["url"]).raw == bytes);
    EXPECT_EQ(
        http.post("/v1/channels/" + text + "/attachments/grant", Json{{"storage_keys", {key}}}, bob.access).status, 404)
        << "not for someone outside the server";
    EXPECT_EQ(grant({key}, bob).code(), "ATTACHMENT_UNAVAILABLE") << "nor through a direct-chat grant";
}

// A PUT written by hand, so that its body can stop part-way or wait.
class HandPut {
public:
    // Sends only the head, with the full length announced, so the server waits for a body that the
    // test feeds in with send(). If the connection fails, nothing is written and status() later
    // gives 0.
    HandPut(const std::string& url, qsizetype length) {
        const QUrl u(QString::fromStdString(url));
        socket_.connectToHost(u.host(), static_cast<quint16>(u.port()));
        if (!socket_.waitForConnected(3000)) return;
        socket_.write("PUT " + u.path(QUrl::FullyEncoded).toUtf8() + "?" + u.query(QUrl::FullyEncoded).toUtf8() +
                      " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n");
    }
    // Waiting for the write means the bytes have left this socket's buffer, not that the service
    // has read them. Tests that depend on the latter call settle() afterwards.
    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.waitForBytesWritten(3000);
    }
    // abort() drops the connection at once, so the server sees a body shorter than announced.
    void cut() { socket_.abort(); }
    // The answer's status, once its head has come (0 when none came).
    int status() {
        QByteArray got;
        // Reads until the blank line after the head, the end of the connection or 5 seconds
        // without data. The readAll after the loop catches what arrived together with a
        // disconnect.
        while (!got.contains("\r\n\r\n") && socket_.state() == QAbstractSocket::ConnectedState &&
               socket_.waitForReadyRead(5000))
            got += socket_.readAll();
        got += socket_.readAll();
        // "HTTP/1.1 " is 9 characters, so the three digits after it are the status: "HTTP/1.1 404
        // ..." gives 404.
        return got.startsWith("HTTP/1.1 ") ? got.mid(9, 3).toInt() : 0;
    }

private:
    QTcpSocket socket_;
};

// The files the bucket keeps for uploads that are not finished.
QStringList uploadLeftovers(const QString& blobFolder) {
    // QDir also gives an empty list when the folder does not exist, so an empty result proves
    // something only where files are known to have been there.
    return QDir(blobFolder).entryList({"upload_*", "tmp-*"}, QDir::Files);
}

// Parts of 1000 bytes in a bucket kept in a folder the test can look into.
class AttachmentParts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        start();
    }
    // Used for the first start and for a restart on the same folder. The new process is created
    // before the old object is released, so a restarting test must call stop() first. The part
    // settings are sent to each new process, and accounts are left to the tests.
    void start() {
        service = std::make_unique<ServiceProcess>(QStringList{"--data", dataDir});
        http = std::make_unique<Http>(service->base());
        ASSERT_EQ(http->post("/_test/attachments/config", Json{{"part_size", 1000}, {"multipart_above", 1500}}).status,
                  200);
    }
    HttpResult mint(int64_t size) {
        return http->post("/v1/attachments/mint", Json{{"surface", "dm"}, {"kind", "file"}, {"size", size}},
                          alice.access);
    }
    // Fresh addresses of the given parts.
    std::map<int, std::string> partAddresses(const std::string& id, const std::vector<int>& parts) {
        std::map<int, std::string> out;
        HttpResult fresh = http->post("/v1/attachments/" + id + "/parts", Json{{"parts", parts}}, alice.access);
        for (const Json& p : fresh.body["parts"]) out[p["part_number"].get<int>()] = p["url"];
        return out;
    }
    HttpResult commit(const std::string& id, const std::map<int, std::string>& etags) {
        Json parts = Json::array();
        // The map is ordered by part number, so the list goes out in ascending order whatever
        // order the parts were uploaded in.
        for (const auto& [n, etag] : etags) parts.push_back(Json{{"part_number", n}, {"etag", etag}});
        return http->post("/v1/attachments/" + id + "/commit", Json{{"parts", parts}}, alice.access);
    }
    QByteArray readBack(const std::string& key) {
        HttpResult g = http->post("/v1/attachments/grant", Json{{"storage_keys", {key}}}, alice.access);
        return http->sendTo("GET", g.body["blobs"][0]["url"]).raw;
    }
    // A request answered after the bytes written so far by hand were read.
    void settle() { http->get("/_test/blobs/state?storage_key=none"); }

    // The folder is declared before the service, so it is removed after the service object is
    // destroyed. dataDir and blobs are built from tmp and must follow it in this order.
    QTemporaryDir tmp;
    QString dataDir = tmp.path() + "/data";
    QString blobs = dataDir + "/blobs";
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<Http> http;
    Account alice;
};

// Each of the first four parts is disturbed in its own way before one commit joins them all. 4500
// bytes make four parts of 1000 and a fifth of 500.
TEST_F(AttachmentParts, EachPartIsJoinedFromItsNewestWholeCopy) {
    alice = signUp(*http, uniqueName("nell"));
    const QByteArray file = randomBytes(4500);
    auto slice = [&](int n) { return file.mid((n - 1) * 1000, 1000); };
    HttpResult m = mint(file.size());
    ASSERT_EQ(m.status, 200) << m.raw.toStdString();
    const std::string id = m.body["attachment_id"], key = m.body["original"]["storage_key"];
    std::map<int, std::string> url = partAddresses(id, {1, 2, 3, 4, 5}), etags;

    // The first part arrives wrong, then again right.
    ASSERT_EQ(http->sendTo("PUT", url[1], randomBytes(1000)).status, 200);
    // The same address is used twice: an address is not spent by its first PUT, and the later body
    // replaces the earlier one.
    HttpResult put = http->sendTo("PUT", url[1], slice(1));
    ASSERT_EQ(put.status, 200);
    etags[1] = put.headers["etag"];

    // The second part's first copy is cut off half-way; the next one arrives whole.
    {
        HandPut cut(url[2], 1000);
        cut.send(randomBytes(400));
        // Makes sure the 400 bytes have been read before the connection is cut. Otherwise the
        // service might see the cut without any body, which is a different case.
        settle();
        cut.cut();
    }
    put = http->sendTo("PUT", url[2], slice(2));
    ASSERT_EQ(put.status, 200);
    etags[2] = put.headers["etag"];

    // Two copies of the third part overlap: the one that ends last is the part.
    HandPut slow(url[3], 1000);
    // The slow copy starts first with 300 bytes, the other copy then arrives whole, and the slow
    // one ends last with its remaining 700. What decides is when a copy ends, not when it began.
    slow.send(slice(3).left(300));
    settle();
    HttpResult overtaking = http->sendTo("PUT", url[3], randomBytes(1000));
    ASSERT_EQ(overtaking.status, 200);
    slow.send(slice(3).mid(300));
    ASSERT_EQ(slow.status(), 200);
    // HandPut returns only the status, so the tag is computed from the content instead of read
    // from the answer's header.
    etags[3] = etagOf(slice(3));

    // A copy of the fourth part is still arriving when another one has completed the
    // part and the upload is completed: the late copy is refused.
    HandPut late(url[4], 1000);
    late.send(randomBytes(500));
    settle();
    put = http->sendTo("PUT", url[4], slice(4));
    ASSERT_EQ(put.status, 200);
    etags[4] = put.headers["etag"];
    put = http->sendTo("PUT", url[5], slice(5));
    ASSERT_EQ(put.status, 200);
    etags[5] = put.headers["etag"];

    // Same tags except for part 3, which gets the tag of the replaced copy. This has to be tried
    // before the good commit, after which the upload is closed.
    std::map<int, std::string> overtaken = etags;
    overtaken[3] = overtaking.headers["etag"];
    EXPECT_EQ(commit(id, overtaken).code(), "UPLOAD_INCOMPLETE") << "the copy that ended first was replaced";
    HttpResult done = commit(id, etags);
    ASSERT_EQ(done.status, 200) << done.raw.toStdString();
    // Brings the late copy to its announced 1000 bytes. Its head was sent while the upload was
    // still open, so the refusal must come from a check made once the body is in.
    late.send(randomBytes(500));
    EXPECT_EQ(late.status(), 404) << "nothing waits for a part once the upload is complete";

    EXPECT_TRUE(readBack(key) == file) << "every part from its newest whole copy, in order";
    // By now the upload has had replaced, cut-off and late copies, so this covers those as well as
    // the parts that were joined.
    EXPECT_EQ(uploadLeftovers(blobs), QStringList()) << "no part is kept beside the blob";
}

// 2600 bytes make parts of 1000, 1000 and 600. Parts 1 and 3 go up before the restart and part 2
// after it, so the service must remember a gap in the middle and not just how far it got.
TEST_F(AttachmentParts, PartsWaitAcrossARestartAndAnAbandonedUploadLeavesNothing) {
    alice = signUp(*http, uniqueName("odo"));
    const QByteArray file = randomBytes(2600);
    auto slice = [&](int n) { return file.mid((n - 1) * 1000, 1000); };
    HttpResult m = mint(file.size());
    ASSERT_EQ(m.status, 200) << m.raw.toStdString();
    const std::string id = m.body["attachment_id"], key = m.body["original"]["storage_key"];
    std::map<int, std::string> url = partAddresses(id, {1, 2, 3}), etags;
    for (int n : {1, 3}) {
        HttpResult put = http->sendTo("PUT", url[n], slice(n));
        ASSERT_EQ(put.status, 200);
        etags[n] = put.headers["etag"];
    }
    // A clean exit is checked first, so that what follows tests a normal restart and not recovery
    // from a crash.
    EXPECT_EQ(service->stop(), 0);
    start();
    alice = signIn(*http, alice);
    // Part 2 takes a new address from the restarted service rather than the one held in url. The
    // tags of parts 1 and 3 are those from before the restart.
    HttpResult put = http->sendTo("PUT", partAddresses(id, {2})[2], slice(2));
    ASSERT_EQ(put.status, 200);
    etags[2] = put.headers["etag"];
    ASSERT_EQ(commit(id, etags).status, 200);
    EXPECT_TRUE(readBack(key) == file) << "parts that arrived before the restart are joined";

    HttpResult other = mint(2600);
    const std::string otherId = other.body["attachment_id"];
    // Builds up the kinds of files an open upload can have: part 1 replaced once, part 2 whole,
    // and part 3 with 100 of its 600 bytes received.
    url = partAddresses(otherId, {1, 2});
    ASSERT_EQ(http->sendTo("PUT", url[1], randomBytes(1000)).status, 200);
    ASSERT_EQ(http->sendTo("PUT", url[1], randomBytes(1000)).status, 200);
    ASSERT_EQ(http->sendTo("PUT", url[2], randomBytes(1000)).status, 200);
    HandPut unfinished(partAddresses(otherId, {3})[3], 600);
    unfinished.send(randomBytes(100));
    settle();
    // Shows that there is something to clean up; without it the empty list at the end could be
    // true from the start.
    EXPECT_NE(uploadLeftovers(blobs), QStringList());
    ASSERT_EQ(http->post("/v1/attachments/" + otherId + "/abandon", Json::object(), alice.access).status, 204);
    // Completes the 600 bytes after the abandon. The late body must be refused and must not leave
    // a new file, which is why the folder is checked only after this answer.
    unfinished.send(randomBytes(500));
    EXPECT_EQ(unfinished.status(), 404);
    EXPECT_EQ(uploadLeftovers(blobs), QStringList()) << "an abandoned upload leaves no part behind";
}

// A channel attachment whose stored body no longer has its length (torn on
// the service's disk) is refused as unreadable by the channel's grant, with
// its storage key; before that the same grant hands it out.
TEST(ChannelAttachments, ATornBodyIsRefusedAsUnreadable) {
    // Declared before the service so that the folder outlives it. The test needs a folder of its
    // own because it changes a stored file behind the service's back.
    QTemporaryDir data;
    ServiceProcess service({QStringLiteral("--data"), data.path()});
    Http http{service.base()};
    ASSERT_EQ(http.post("/_test/config", Json{{"access_ttl_seconds", 30LL * 86400}}).status, 204);
    const Account alice = signUp(http, uniqueName("ada"));
    const std::string serverId = http.post("/v1/servers", Json{{"name", "Files"}}, alice.access).body["id"];
    const HttpResult channels = http.get("/v1/servers/" + serverId + "/channels", alice.access);
    std::string text;
    for (const Json& ch : channels.body["channels"])
        if (ch["kind"] == "text") text = ch["id"];
    ASSERT_FALSE(text.empty());
    const QByteArray bytes = randomBytes(4000);
    HttpResult m = http.post(
        "/v1/attachments/mint",
        Json{{"surface", "com"}, {"kind", "file"}, {"size", bytes.size()}, {"server_id", serverId}}, alice.access);
    ASSERT_EQ(m.status, 200) << m.raw.toStdString();
    const std::string key = m.body["original"]["storage_key"];
    ASSERT_EQ(http.sendTo("PUT", m.body["original"]["upload_url"], bytes).status, 200);
    WsClient ws;
    ASSERT_TRUE(ws.open(service.port(), alice.access));
    const std::string clientId = sendChannelFile(ws, text, m.body["attachment_id"], key);
    ASSERT_TRUE(ws.waitFor("channel_ack", 5000, [&](const Json& p) { return p["client_msg_id"] == clientId; }));
    const auto grant = [&] {
        return http.post("/v1/channels/" + text + "/attachments/grant", Json{{"storage_keys", {key}}}, alice.access);
    };
    // The intact blob must be granted first, so that the later refusal can only come from the
    // shortened file.
    ASSERT_EQ(grant().status, 200);

    QString stored = QString::fromStdString(key);
    // The bucket names a blob's file after its key with slashes turned into underscores: "com/abc"
    // is kept as blobs/com_abc. The test depends on this naming, and the existence check reports
    // the path if it changes.
    stored.replace(u'/', u'_');
    QFile body(QDir(data.path()).filePath(QStringLiteral("blobs/") + stored));
    ASSERT_TRUE(body.exists()) << body.fileName().toStdString();
    // Cuts the file from 4000 to 1000 bytes while the service is running, so the grant has to look
    // at the file's present length and not at one remembered from the upload.
    ASSERT_TRUE(body.resize(1000));
    const HttpResult refused = grant();
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.code(), "ATTACHMENT_UNREADABLE");
    EXPECT_EQ(refused.body["details"]["storage_key"], key);
    EXPECT_EQ(http.get("/_test/blobs/state?storage_key=" + key).body["state"], "stored") << "nothing else changes";
}

// One user keeps at most the configured number of attachment bytes, open
// uploads included; an abandoned upload gives its room back, and each user
// has room of their own.
TEST(AttachmentStorage, OneUsersBytesStopAtTheCap) {
    // A cap of 1000 bytes keeps the sums below easy to follow; only mints are needed, as room is
    // taken when an upload is opened and not when bytes arrive.
    ServiceProcess service(
        {QStringLiteral("--memory"), QStringLiteral("--attachment-bytes-per-user"), QStringLiteral("1000")});
    Http http{service.base()};
    const Account alice = signUp(http, uniqueName("ada"));
    const Account bob = signUp(http, uniqueName("bert"));
    const auto mintOf = [&](const Account& who, int64_t size, int64_t thumb) {
        return http.post("/v1/attachments/mint",
                         Json{{"surface", "dm"}, {"kind", "video"}, {"size", size}, {"thumb_size", thumb}}, who.access);
    };
    const HttpResult first = mintOf(alice, 600, 100);
    ASSERT_EQ(first.status, 200) << first.raw.toStdString();
    // The first mint took 600 + 100 = 700. This one asks for 200 + 101 = 301, which would make
    // 1001, one byte over, so the thumbnail counts as well.
    const HttpResult over = mintOf(alice, 200, 101);
    EXPECT_EQ(over.status, 409);
    EXPECT_EQ(over.code(), "ATTACHMENT_STORAGE_FULL");
    EXPECT_EQ(over.body["details"]["max_bytes"], 1000);
    // Still 700: the refused mint has taken no room.
    EXPECT_EQ(over.body["details"]["used_bytes"], 700);
    // 700 + 300 is exactly 1000, so the cap itself may be reached.
    EXPECT_EQ(mintOf(alice, 200, 100).status, 200) << "exactly at the cap";
    EXPECT_EQ(mintOf(bob, 1000, 0).status, 200) << "another user's room is their own";
    const std::string id = first.body["attachment_id"];
    ASSERT_EQ(http.post("/v1/attachments/" + id + "/abandon", Json::object(), alice.access).status, 204);
    // Giving back the first upload's 700 leaves 300 in use, and 700 more fills the cap again. The
    // abandoned upload never received a byte, so it is the reserved size that is returned.
    EXPECT_EQ(mintOf(alice, 700, 0).status, 200) << "an abandoned upload gives its room back";
}

}  // namespace
