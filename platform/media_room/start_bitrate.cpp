#include "platform/media_room/start_bitrate.h"

#include <cctype>
#include <set>
#include <string_view>
#include <vector>

namespace kavru::media_room {

namespace {

// The payload type after `prefix` when it is digits followed by `after`.
bool startBitratePayloadType(std::string_view line, std::string_view prefix, char after, std::string* type) {
    if (!line.starts_with(prefix)) return false;
    std::size_t i = prefix.size();
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == prefix.size() || i >= line.size() || line[i] != after) return false;
    *type = std::string(line.substr(prefix.size(), i - prefix.size()));
    return true;
}

bool startBitrateCompanion(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "rtx" || name == "red" || name == "ulpfec" || name == "flexfec-03";
}

void rewriteVideoSection(std::vector<std::string>& out, const std::vector<std::string>& lines, std::size_t from,
                         std::size_t to) {
    const std::string value = std::to_string(kVideoStartBitrateKbps);
    std::set<std::string> primary;
    std::set<std::string> withFormat;
    std::string type;
    for (std::size_t i = from; i < to; ++i) {
        const std::string_view line = lines[i];
        if (startBitratePayloadType(line, "a=rtpmap:", ' ', &type)) {
            const std::string_view rest = line.substr(9 + type.size() + 1);
            const std::size_t slash = rest.find('/');
            if (slash != std::string_view::npos && slash > 0 &&
                !startBitrateCompanion(std::string(rest.substr(0, slash))))
                primary.insert(type);
        } else if (startBitratePayloadType(line, "a=fmtp:", ' ', &type)) {
            withFormat.insert(type);
        }
    }
    for (std::size_t i = from; i < to; ++i) {
        const std::string& line = lines[i];
        if (startBitratePayloadType(line, "a=fmtp:", ' ', &type)) {
            if (primary.count(type) && line.find("x-google-start-bitrate") == std::string::npos)
                out.push_back(line + ";x-google-start-bitrate=" + value);
            else
                out.push_back(line);
            continue;
        }
        out.push_back(line);
        if (startBitratePayloadType(line, "a=rtpmap:", ' ', &type) && primary.count(type) && !withFormat.count(type))
            out.push_back("a=fmtp:" + type + " x-google-start-bitrate=" + value);
    }
}

}  // namespace

std::string withVideoStartBitrate(const std::string& sdp) {
    const std::string separator = sdp.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = sdp.find(separator, start);
        if (end == std::string::npos) {
            lines.push_back(sdp.substr(start));
            break;
        }
        lines.push_back(sdp.substr(start, end - start));
        start = end + separator.size();
    }
    std::vector<std::string> out;
    out.reserve(lines.size() + 4);
    std::size_t section = 0;
    const auto flush = [&](std::size_t end) {
        if (section < end && lines[section].starts_with("m=video")) {
            rewriteVideoSection(out, lines, section, end);
        } else {
            for (std::size_t i = section; i < end; ++i) out.push_back(lines[i]);
        }
        section = end;
    };
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].starts_with("m=")) flush(i);
    flush(lines.size());
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i) joined += separator;
        joined += out[i];
    }
    return joined;
}

}  // namespace kavru::media_room
