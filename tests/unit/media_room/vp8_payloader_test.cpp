/*
 * Drives the VP8 payloader through a GStreamer harness, with no real encoder or network. One
 * helper builds a payloader with a given MTU and first picture id, and another pushes a frame and
 * copies out the RTP packets it became. The tests then check the four descriptor bytes, where a
 * frame is cut, how picture ids count on, and that a key frame request travels upstream.
 */
#include "platform/media_room/vp8_payloader.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video-event.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace kavru::media_room;

namespace {

// A copy of what the tests read from a packet, so it stays valid after the buffer is unmapped and
// released.
struct Vp8PayPacket {
    std::vector<uint8_t> payload;
    bool marker = false;
    uint32_t timestamp = 0;
    std::size_t size = 0;  // the whole RTP packet
};

// A harness around a fresh payloader with this MTU.
GstHarness* vp8PayHarness(guint mtu, guint pictureId = 0) {
    GstElement* pay = makeVp8Payloader();
    EXPECT_NE(pay, nullptr);
    g_object_set(pay, "mtu", mtu, "pt", 96, "picture-id", pictureId, nullptr);
    GstHarness* h = gst_harness_new_with_element(pay, "sink", "src");
    // The harness keeps its own reference to the element, so the one from creation is given back
    // here and teardown frees the payloader.
    gst_object_unref(pay);
    gst_harness_set_src_caps_str(h, "video/x-vp8,width=320,height=240,framerate=30/1");
    return h;
}

// Pushes one frame and pulls every packet it became.
std::vector<Vp8PayPacket> vp8PayFrame(GstHarness* h, const std::vector<uint8_t>& frame) {
    GstBuffer* in = gst_buffer_new_allocate(nullptr, frame.size(), nullptr);
    gst_buffer_fill(in, 0, frame.data(), frame.size());
    GST_BUFFER_PTS(in) = 0;
    // The push takes over the buffer and runs the payloader on this thread, so every packet is
    // queued once it returns and the pull loop below need not wait.
    EXPECT_EQ(gst_harness_push(h, in), GST_FLOW_OK);
    std::vector<Vp8PayPacket> out;
    while (GstBuffer* b = gst_harness_try_pull(h)) {
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        EXPECT_TRUE(gst_rtp_buffer_map(b, GST_MAP_READ, &rtp));
        Vp8PayPacket p;
        const auto* data = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
        p.payload.assign(data, data + gst_rtp_buffer_get_payload_len(&rtp));
        p.marker = gst_rtp_buffer_get_marker(&rtp);
        p.timestamp = gst_rtp_buffer_get_timestamp(&rtp);
        p.size = gst_buffer_get_size(b);
        gst_rtp_buffer_unmap(&rtp);
        gst_buffer_unref(b);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<uint8_t> vp8PayBytes(std::size_t size) {
    std::vector<uint8_t> frame(size);
    // The step of 7 makes the values repeat only after 256 bytes, so a lost, doubled or swapped
    // chunk changes the joined frame. The bytes are no valid VP8, which shows that the payloader
    // does not parse them.
    for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(i * 7 + 1);
    return frame;
}

}  // namespace

// The first byte is 0x80, plus 0x10 on a frame's first packet, and the second announces a picture
// id. The id follows in 15 bits under a set top bit: 0x1234 becomes 0x92 0x34.
TEST(Vp8Payloader, WritesTheDescriptorOfEachPacket) {
    struct Case {
        bool start;
        uint16_t pictureId;
        std::array<uint8_t, 4> bytes;
    } cases[] = {
        {true, 0, {0x90, 0x80, 0x80, 0x00}},
        {false, 0, {0x80, 0x80, 0x80, 0x00}},
        {true, 0x1234, {0x90, 0x80, 0x92, 0x34}},
        {false, 0x7fff, {0x80, 0x80, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 4> out{};
        writeVp8Descriptor(out, c.start, c.pictureId);
        EXPECT_EQ(out, c.bytes) << c.start << " " << c.pictureId;
    }
}

TEST(Vp8Payloader, CutsAFrameAtTheMtuAndCarriesItUnread) {
    // An MTU of 100 leaves 88 bytes of RTP payload: 84 of frame behind the descriptor.
    constexpr guint mtu = 100;
    // 100 less the 12 bytes of RTP header and the 4 of descriptor. The sizes sit on both sides of
    // each cut: 84 bytes fit one packet, 85 need two, and 168 still fit two.
    constexpr std::size_t chunk = 84;
    struct Case {
        std::size_t frameSize;
        std::size_t packets;
    } cases[] = {{1, 1}, {chunk - 1, 1}, {chunk, 1}, {chunk + 1, 2}, {2 * chunk, 2}, {2 * chunk + 1, 3}};
    for (const Case& c : cases) {
        // A fresh payloader for each size starts again at picture id 41, so the expected
        // descriptor is the same in every round.
        GstHarness* h = vp8PayHarness(mtu, 41);
        const std::vector<uint8_t> frame = vp8PayBytes(c.frameSize);
        const auto packets = vp8PayFrame(h, frame);
        ASSERT_EQ(packets.size(), c.packets) << c.frameSize;
        std::vector<uint8_t> joined;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const auto& p = packets[i];
            EXPECT_LE(p.size, mtu);
            ASSERT_GT(p.payload.size(), kVp8DescriptorSize);
            std::array<uint8_t, 4> expected{};
            writeVp8Descriptor(expected, i == 0, 41);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.payload.begin())) << c.frameSize << " #" << i;
            // The marker bit ends a frame for the receiver, so only the last packet may carry it;
            // for a one-packet frame that is also the first.
            EXPECT_EQ(p.marker, i + 1 == packets.size()) << c.frameSize << " #" << i;
            EXPECT_EQ(p.timestamp, packets.front().timestamp);
            joined.insert(joined.end(), p.payload.begin() + kVp8DescriptorSize, p.payload.end());
        }
        EXPECT_EQ(joined, frame) << c.frameSize;
        gst_harness_teardown(h);
    }
}

TEST(Vp8Payloader, CountsPictureIdsPerFrameAndWrapsAt15Bits) {
    // Starting at 0x7ffe brings the wrap within three frames. At this MTU a packet carries 1184
    // frame bytes, so 3000 bytes make three packets and the id must not advance between them.
    GstHarness* h = vp8PayHarness(1200, 0x7ffe);
    std::vector<uint16_t> ids;
    for (int i = 0; i < 3; ++i) {
        const auto packets = vp8PayFrame(h, vp8PayBytes(3000));
        ASSERT_FALSE(packets.empty());
        for (const auto& p : packets)
            EXPECT_EQ(p.payload[2] & 0x7f, packets.front().payload[2] & 0x7f);  // one id per frame
        // The top bit of the third byte marks a 15-bit id and is no part of the number, so it is
        // masked off before the two bytes are joined.
        ids.push_back(static_cast<uint16_t>(((packets.front().payload[2] & 0x7f) << 8) | packets.front().payload[3]));
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x7ffe, 0x7fff, 0}));
    gst_harness_teardown(h);
}

TEST(Vp8Payloader, AKeyFrameRequestFromDownstreamReachesTheEncoder) {
    GstHarness* h = vp8PayHarness(1200);
    // One frame gets the stream going. The loop below then discards upstream events raised so far,
    // so a key unit event found later stems from the request.
    vp8PayFrame(h, vp8PayBytes(10));
    while (GstEvent* e = gst_harness_try_pull_upstream_event(h)) gst_event_unref(e);
    ASSERT_TRUE(
        gst_harness_push_upstream_event(h, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 1)));
    bool forced = false;
    // Other upstream events may be queued as well, so all are read and a single match is enough.
    // Each pulled event belongs to the test and is released here.
    while (GstEvent* e = gst_harness_try_pull_upstream_event(h)) {
        forced = forced || gst_video_event_is_force_key_unit(e);
        gst_event_unref(e);
    }
    EXPECT_TRUE(forced);
    gst_harness_teardown(h);
}
