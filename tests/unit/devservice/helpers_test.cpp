// The development service's helpers: version order, ids, base64, key shapes
// the fixed-window limits and the names the bucket stores.
#include "bucket.h"
#include "common.h"
#include "keys.h"
#include "rate_limits.h"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace kavru::devservice;

namespace {

TEST(DevServiceHelpers, VersionsCompareNumerically) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.0.9", "1.0.10", -1}, {"1.0.10", "1.0.9", 1}, {"1.0.9", "1.0.9", 0},      {"1.0", "1.0.0", 0},
        {"2.0.0", "1.99.99", 1}, {"0.0.0", "1.0.9", -1}, {"1.0.9-beta", "1.0.9", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(DevServiceHelpers, UuidsAndBase64) {
    ASSERT_EQ(sodium_init() >= 0, true);
    const std::string id = newUuid();
    EXPECT_TRUE(isUuid(id));
    EXPECT_EQ(id[14], '4') << "version 4";
    EXPECT_NE(newUuid(), id);
    for (const char* bad : {"", "not-a-uuid", "123e4567-e89b-12d3-a456-42661417400",
                            "123e4567+e89b-12d3-a456-426614174000", "123e4567-e89b-12d3-a456-42661417400g"})
        EXPECT_FALSE(isUuid(bad)) << bad;
    EXPECT_TRUE(isUuid("123E4567-E89B-12D3-A456-426614174000"));
    EXPECT_EQ(uuidBytes("00010203-0405-0607-0809-0a0b0c0d0e0f").size(), 16u);
    EXPECT_EQ(uuidBytes("00010203-0405-0607-0809-0a0b0c0d0e0f")[10], 10);

    EXPECT_EQ(fromBase64("aGk=")->size(), 2u);
    EXPECT_FALSE(fromBase64("aGk"));   // padding required
    EXPECT_FALSE(fromBase64("a-_k"));  // the URL alphabet is not standard base64
    EXPECT_FALSE(fromBase64("aGk= junk"));
    EXPECT_EQ(toBase64({104, 105}), "aGk=");
}

TEST(DevServiceHelpers, PrekeyShapesAreChecked) {
    auto key = [](uint8_t type, size_t len) {
        std::vector<uint8_t> b(len + 1, 7);
        b[0] = type;
        return toBase64(b);
    };
    const std::string sig = toBase64(std::vector<uint8_t>(64, 1));
    struct Case {
        const char* what;
        Json value;
        KeyKind kind;
        bool signatureRequired;
        bool ok;
    };
    const Case cases[] = {
        {"classic one-time without signature", Json{{"id", 1}, {"public_key", key(1, 32)}}, KeyKind::X25519, false,
         true},
        {"post-quantum with signature", Json{{"id", 2}, {"public_key", key(16, 1184)}, {"signature", sig}},
         KeyKind::MlKem768, true, true},
        {"post-quantum without signature", Json{{"id", 2}, {"public_key", key(16, 1184)}}, KeyKind::MlKem768, true,
         false},
        {"wrong type byte", Json{{"id", 3}, {"public_key", key(2, 32)}}, KeyKind::X25519, false, false},
        {"short key", Json{{"id", 3}, {"public_key", key(1, 31)}}, KeyKind::X25519, false, false},
        {"id zero", Json{{"id", 0}, {"public_key", key(1, 32)}}, KeyKind::X25519, false, false},
        {"id past 2^32-1", Json{{"id", 4294967296LL}, {"public_key", key(1, 32)}}, KeyKind::X25519, false, false},
        {"id as text", Json{{"id", "5"}, {"public_key", key(1, 32)}}, KeyKind::X25519, false, false},
        {"id as float", Json{{"id", 5.0}, {"public_key", key(1, 32)}}, KeyKind::X25519, false, false},
        {"63-byte signature",
         Json{{"id", 6}, {"public_key", key(1, 32)}, {"signature", toBase64(std::vector<uint8_t>(63, 1))}},
         KeyKind::X25519, true, false},
        {"not an object", Json::array(), KeyKind::X25519, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ok) {
            EXPECT_NO_THROW(checkPrekey(c.value, "prekey", c.kind, c.signatureRequired));
        } else {
            try {
                checkPrekey(c.value, "prekey", c.kind, c.signatureRequired);
                ADD_FAILURE() << "accepted";
            } catch (const ApiError& e) {
                EXPECT_EQ(e.status, 400);
                EXPECT_EQ(e.code, "VALIDATION_FAILED");
                EXPECT_TRUE(e.details["fields"].contains("prekey"));
            }
        }
    }
}

TEST(DevServiceHelpers, FixedWindowLimitsCountAndReportTheWait) {
    RateLimits limits;
    ASSERT_TRUE(limits.setPolicy("send", {3, 1000}));
    EXPECT_FALSE(limits.setPolicy("no_such_limit", {1, 1000}));
    const int64_t t0 = 1'000'000;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(limits.hit("send", "device-1", t0 + i));
    auto wait = limits.hit("send", "device-1", t0 + 10);
    ASSERT_TRUE(wait);
    EXPECT_EQ(*wait, 1);  // 990 ms left, rounded up to a second
    EXPECT_TRUE(limits.blocked("send", "device-1", t0 + 500));
    EXPECT_FALSE(limits.hit("send", "device-2", t0 + 10)) << "keys count apart";
    EXPECT_FALSE(limits.hit("send", "device-1", t0 + 1000)) << "a new window starts";
    limits.clear("send", "device-1");
    EXPECT_FALSE(limits.blocked("send", "device-1", t0 + 1001));
    ASSERT_TRUE(limits.setPolicy("send", {0, 1000}));
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(limits.hit("send", "device-1", t0 + 2000)) << "a limit of 0 is off";
}

TEST(DevServiceHelpers, TheBucketStoresOnlyItsOwnNames) {
    const std::string id = "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
    struct Case {
        std::string object;
        bool valid;
    };
    const Case cases[] = {
        {"dm/" + id, true},
        {"com/" + id, true},
        {"upload/" + id + "/1", true},
        {"upload/" + id + "/10000", true},
        {"upload/" + id + "/10001", false},
        {"upload/" + id + "/0", false},
        {"upload/" + id + "/01", false},
        {"upload/" + id + "/1/2", false},
        {"dm/" + std::string("0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B"), false},
        {"dm/../" + id, false},
        {"dm/" + id + "/", false},
        {"web/" + id, false},
        {"dm", false},
        {"", false},
        {"/dm/" + id, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Bucket::validObject(c.object), c.valid) << c.object;
}

}  // namespace
