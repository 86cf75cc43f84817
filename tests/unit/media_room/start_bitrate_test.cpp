/*
 * Runs a rewrite of session description text over a table of inputs and expected outputs. In a
 * video section a primary codec gets a start rate of 3000, either appended to its format line or
 * in a new format line below its codec line. Audio and data sections, the part before the first
 * media line, and repair or redundancy codecs have to come back unchanged.
 */
#include "platform/media_room/start_bitrate.h"

#include <gtest/gtest.h>

#include <string>

using namespace kavru::media_room;

// Whether a payload type is primary follows from the codec name on its rtpmap line: 96 is VP8 and
// changes, 97 is rtx and does not. ULPFEC stands in upper case, so knowing only the lower-case
// name would fail that row.
TEST(VideoStartBitrate, RewritesPrimaryVideoPayloadTypesOnly) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"format line of the primary codec gains the rate, rtx stays",
         "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96 97\r\na=rtpmap:96 VP8/90000\r\na=fmtp:96 max-fs=12288\r\n"
         "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n",
         "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96 97\r\na=rtpmap:96 VP8/90000\r\n"
         "a=fmtp:96 max-fs=12288;x-google-start-bitrate=3000\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"},
        {"a primary codec without a format line gets one below its codec line",
         "m=video 9 RTP/AVP 98\r\na=rtpmap:98 VP9/90000\r\na=mid:1\r\n",
         "m=video 9 RTP/AVP 98\r\na=rtpmap:98 VP9/90000\r\na=fmtp:98 x-google-start-bitrate=3000\r\na=mid:1\r\n"},
        {"a rate already named stays",
         "m=video 9 RTP/AVP 96\na=rtpmap:96 VP8/90000\na=fmtp:96 x-google-start-bitrate=50\n",
         "m=video 9 RTP/AVP 96\na=rtpmap:96 VP8/90000\na=fmtp:96 x-google-start-bitrate=50\n"},
        {"\\n line ends are kept", "m=video 9 RTP/AVP 96\na=rtpmap:96 VP8/90000\n",
         "m=video 9 RTP/AVP 96\na=rtpmap:96 VP8/90000\na=fmtp:96 x-google-start-bitrate=3000\n"},
        {"audio, data and the session part stay",
         "v=0\r\na=fmtp:96 x\r\nm=audio 9 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10\r\n"
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=rtpmap:5 foo/1\r\n",
         "v=0\r\na=fmtp:96 x\r\nm=audio 9 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10\r\n"
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=rtpmap:5 foo/1\r\n"},
        {"red, ulpfec and flexfec format lines stay",
         "m=video 9 RTP/AVP 100 101 102\r\na=rtpmap:100 red/90000\r\na=fmtp:100 96/96\r\na=rtpmap:101 ULPFEC/90000\r\n"
         "a=fmtp:101 x=1\r\na=rtpmap:102 flexfec-03/90000\r\na=fmtp:102 repair-window=10000000",
         "m=video 9 RTP/AVP 100 101 102\r\na=rtpmap:100 red/90000\r\na=fmtp:100 96/96\r\na=rtpmap:101 ULPFEC/90000\r\n"
         "a=fmtp:101 x=1\r\na=rtpmap:102 flexfec-03/90000\r\na=fmtp:102 repair-window=10000000"},
        {"text that is no description passes", "not a description", "not a description"},
        {"empty", "", ""},
    };
    // Comparing whole strings also pins the line ends, including the row whose last line has none
    // and must not gain one.
    for (const Case& c : cases) EXPECT_EQ(withVideoStartBitrate(c.in), c.out) << c.what;
}
