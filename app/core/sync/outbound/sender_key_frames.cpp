#include "core/sync/outbound/sender_key_frames.h"

#include <map>

namespace kavru::sync {

std::vector<SenderKeyFrame> framesOf(const QString& messageId, const QString& scopeId, const SenderKeyWire& wire) {
    // Group by lower-cased user id, in ascending key order, keeping each
    // user's targets in stored order.
    std::map<QString, std::vector<SenderKeyTarget>> byUser;
    for (const auto& t : wire.targets) byUser[t.userId.toLower()].push_back(t);

    SenderKeyFrame shape;
    shape.secret = wire.secret;
    shape.scopeId = scopeId;
    shape.messageId = messageId;
    shape.ciphertext = wire.ciphertext;

    QString longest;
    for (const auto& [key, _] : byUser) {
        if (key.size() > longest.size()) longest = key;
    }
    SenderKeyFrame baseFrame = shape;
    baseFrame.slice = WsFrameSlice{longest, longest};
    const size_t base = baseFrame.bytes();

    struct Chunk {
        std::vector<SenderKeyTarget> targets;
        QString lastKey;
    };
    std::vector<Chunk> chunks;
    Chunk open;
    size_t running = base;
    for (auto& [key, targets] : byUser) {
        size_t s = 0;
        for (const auto& t : targets) s += t.toJson().dump().size() + 1;
        if (!open.targets.empty() &&
            (open.targets.size() + targets.size() > kFrameMaxTargets || running + s >= kFrameByteLimit)) {
            chunks.push_back(std::move(open));
            open = Chunk{};
            running = base;
        }
        open.targets.insert(open.targets.end(), targets.begin(), targets.end());
        running += s;
        open.lastKey = key;
    }
    chunks.push_back(std::move(open));

    std::vector<SenderKeyFrame> frames;
    if (chunks.size() == 1) {
        SenderKeyFrame f = shape;
        f.targets = std::move(chunks.front().targets);
        frames.push_back(std::move(f));
        return frames;
    }
    for (size_t i = 0; i < chunks.size(); ++i) {
        SenderKeyFrame f = shape;
        f.targets = std::move(chunks[i].targets);
        WsFrameSlice slice;
        if (i > 0) slice.after = chunks[i - 1].lastKey;
        if (i + 1 < chunks.size()) slice.through = chunks[i].lastKey;
        f.slice = slice;
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace kavru::sync
