// The channel side of attachments: what a channel message keeps of an
// upload, committed into the attachment store by the send that carries it,
// and the copy a forward makes.
#include "service.h"

namespace kavru::devservice {

// Reads the attachment object of a channel send. The keys stay with the
// service (grants hand them out to viewers); the message shows the rest.
Json Service::commitChannelAttachment(const ChannelRef& channel, const std::string& userId, const Json& a) {
    const std::string storageKey = reqString(a, "storage_key", 512);
    if (storageKey.empty()) throw validationError("attachment", "needs a storage key");
    const std::string key = reqString(a, "key", 256);
    if (!fromBase64(key)) throw validationError("attachment", "the key must be standard base64");
    const std::string kind = optString(a, "kind", 16).value_or("file");
    if (kind != "image" && kind != "video" && kind != "file")
        throw validationError("attachment", "kind must be image, video or file");
    Json shown = Json::object();
    shown["kind"] = kind;
    shown["storage_key"] = storageKey;
    Json fields = Json::object();
    fields["storage_key"] = storageKey;
    fields["attachment_key"] = key;
    if (auto thumb = optString(a, "thumb_storage_key", 512)) {
        const std::string thumbKey = reqString(a, "thumb_key", 256);
        if (!fromBase64(thumbKey)) throw validationError("attachment", "the thumbnail key must be standard base64");
        shown["thumb_storage_key"] = *thumb;
        fields["thumb_storage_key"] = *thumb;
        fields["thumb_key"] = thumbKey;
    }
    shown["filename"] = optString(a, "filename", 1024).value_or("");
    shown["size"] = optInt(a, "size", 0, INT64_MAX).value_or(0);
    if (auto w = optInt(a, "width", 0, 100000)) shown["width"] = *w;
    if (auto h = optInt(a, "height", 0, 100000)) shown["height"] = *h;
    if (auto b = optString(a, "blurhash", 256)) shown["blurhash"] = *b;
    if (auto d = optInt(a, "duration_ms", 0, INT64_MAX)) shown["duration_ms"] = *d;
    // The store checks the upload (the minter, "com" in this server, its size) and keeps it for grants.
    shown["expires_at"] = isoTime(commitChannelUpload(userId, channel.serverId, channel.id, a));
    fields["attachment"] = shown;
    return fields;
}

std::optional<std::string> Service::copyChannelBlob(const std::string& storageKey, const std::string& userId,
                                                    const std::string& channelId) {
    auto copied = copyStoredBlob(storageKey, "com", userId);
    if (copied) store_->run("UPDATE blobs SET channel_id = ? WHERE storage_key = ?", channelId, *copied);
    return copied;
}

}  // namespace kavru::devservice
