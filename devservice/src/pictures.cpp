// Pictures: the own avatar, group icons, and the storage that server and bot
// pictures share. A picture is a JPEG, PNG or still WebP of at most 1 MiB
// and 4096 pixels a side; its stamp (the ETag) changes with its bytes.
#include "ladder.h"
#include "service.h"

#include <QBuffer>
#include <QImageReader>

#include <functional>

namespace kavru::devservice {

namespace {

constexpr qsizetype kMaxPictureBytes = 1024 * 1024;
constexpr int kMaxSide = 4096;
// Bodies up to this size are read so that a large one gets the picture's own
// refusal rather than the generic one.
constexpr size_t kMaxPictureBody = 16 * 1024 * 1024;

ApiError badFormat() {
    return ApiError(415, "AVATAR_BAD_FORMAT", "the picture is not a JPEG, PNG or still WebP");
}

ApiError tooLarge() {
    return ApiError(413, "AVATAR_TOO_LARGE", "a picture may hold at most 1 MiB and 4096 pixels a side",
                    Json{{"max_bytes", kMaxPictureBytes}, {"max_side", kMaxSide}});
}

uint32_t le(const QByteArray& b, qsizetype at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

// Width and height of a still WebP from its RIFF header; none for anything
// else (an animation included).
std::optional<std::pair<int, int>> stillWebpSize(const QByteArray& b) {
    if (b.size() < 30 || !b.startsWith("RIFF") || b.mid(8, 4) != "WEBP") return std::nullopt;
    if (le(b, 4, 4) + 8 != static_cast<uint32_t>(b.size())) return std::nullopt;
    const QByteArray chunk = b.mid(12, 4);
    if (chunk == "VP8X") {
        const uint8_t flags = static_cast<uint8_t>(b[20]);
        if (flags & 0x02) return std::nullopt;  // animated
        return std::make_pair(static_cast<int>(le(b, 24, 3)) + 1, static_cast<int>(le(b, 27, 3)) + 1);
    }
    if (chunk == "VP8 ") {
        // Frame tag (3 bytes), start code 9d 01 2a, then 14-bit width and height.
        if (static_cast<uint8_t>(b[23]) != 0x9d || static_cast<uint8_t>(b[24]) != 0x01 ||
            static_cast<uint8_t>(b[25]) != 0x2a)
            return std::nullopt;
        return std::make_pair(static_cast<int>(le(b, 26, 2) & 0x3fff), static_cast<int>(le(b, 28, 2) & 0x3fff));
    }
    if (chunk == "VP8L") {
        if (static_cast<uint8_t>(b[20]) != 0x2f) return std::nullopt;
        const uint32_t bits = le(b, 21, 4);
        return std::make_pair(static_cast<int>(bits & 0x3fff) + 1, static_cast<int>((bits >> 14) & 0x3fff) + 1);
    }
    return std::nullopt;
}

// Refuses anything but a whole JPEG, PNG or still WebP within the limits.
void checkPicture(const QByteArray& bytes) {
    if (bytes.size() > kMaxPictureBytes) throw tooLarge();
    QByteArray format;
    if (bytes.startsWith("\xff\xd8\xff"))
        format = "jpeg";
    else if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        format = "png";
    else if (bytes.startsWith("RIFF"))
        format = "webp";
    else
        throw badFormat();
    if (format == "webp") {
        const auto size = stillWebpSize(bytes);
        if (!size || size->first < 1 || size->second < 1) throw badFormat();
        if (size->first > kMaxSide || size->second > kMaxSide) throw tooLarge();
        if (!QImageReader::supportedImageFormats().contains("webp")) return;  // the header is all this machine can read
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid()) throw badFormat();
    if (size.width() > kMaxSide || size.height() > kMaxSide) throw tooLarge();
    if (reader.supportsAnimation() && reader.imageCount() > 1) throw badFormat();
    if (reader.read().isNull()) throw badFormat();
}

}  // namespace

void createPictureSchema(Store& store) {
    store.exec(R"SQL(
CREATE TABLE IF NOT EXISTS pictures(
  kind TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  stamp TEXT NOT NULL,
  content_type TEXT NOT NULL,
  bytes TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(kind, owner_id));
)SQL");
}

std::string Service::storePicture(const std::string& kind, const std::string& ownerId, const QByteArray& bytes,
                                  const std::string& byUser) {
    checkPicture(bytes);
    checkRateLimit("picture_uploads", byUser, "AVATAR_RATE_LIMITED", 429);
    const std::string stamp =
        sha256Hex(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))).substr(0, 32);
    const char* type = bytes.startsWith("\xff\xd8")  ? "image/jpeg"
                       : bytes.startsWith("\x89PNG") ? "image/png"
                                                     : "image/webp";
    store_->run(
        "INSERT OR REPLACE INTO pictures(kind, owner_id, stamp, content_type, bytes, updated_at) VALUES (?, ?, ?, ?, "
        "?, ?)",
        kind, ownerId, stamp, type, bytes.toStdString(), now());
    return stamp;
}

void Service::dropPicture(const std::string& kind, const std::string& ownerId) {
    store_->run("DELETE FROM pictures WHERE kind = ? AND owner_id = ?", kind, ownerId);
}

HttpResponse Service::pictureResponse(const std::string& kind, const std::string& ownerId, const HttpRequest& req) {
    auto p =
        store_->one("SELECT stamp, content_type, bytes FROM pictures WHERE kind = ? AND owner_id = ?", kind, ownerId);
    if (!p) throw notFound("no picture");
    HttpResponse r;
    const std::string etag = "\"" + p->str(0) + "\"";
    r.headers.push_back({"ETag", etag});
    r.raw = QByteArray();
    const std::string known = req.header("if-none-match");
    if (known == etag || known == p->str(0)) {
        r.status = 304;
        return r;
    }
    const std::string bytes = p->str(2);
    r.raw = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    r.contentType = p->str(1);
    return r;
}

void Service::registerPictureRoutes() {
    auto ownProfileChanged = [this](const Caller& me) {
        Json payload = Json::object();
        payload["message_id"] = newUuid();
        for (int64_t d : activeDevices(me.userId))
            if (d != me.deviceId) emitDurable(d, "own_profile_changed", payload);
    };

    addRawRoute(
        "PUT", "/v1/users/me/avatar", Access::User,
        [this, ownProfileChanged](Ctx& c) -> std::optional<Json> {
            const std::string stamp = storePicture("user", c.me().userId, c.req.body, c.me().userId);
            store_->run("UPDATE users SET avatar = ? WHERE id = ?", stamp, c.me().userId);
            ownProfileChanged(c.me());
            return std::nullopt;
        },
        kMaxPictureBody);

    addRoute("DELETE", "/v1/users/me/avatar", Access::User, [this, ownProfileChanged](Ctx& c) -> std::optional<Json> {
        dropPicture("user", c.me().userId);
        store_->run("UPDATE users SET avatar = NULL WHERE id = ?", c.me().userId);
        ownProfileChanged(c.me());
        return std::nullopt;
    });

    addRoute("GET", "/v1/users/*/avatar", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string me = c.me().userId;
        const std::string userId = c.caps[0] == "me" ? me : lower(c.caps[0]);
        if (!isUuid(userId)) throw notFound("no such user");
        // The same picture the user object names: none for a deleted
        // account, across a block, or when only friends may see it.
        auto u = userRow(userId);
        if (!u || userObject(userId, me)["avatar"].is_null() || (userId != me && eitherBlocked(userId, me)))
            throw notFound("no picture");
        c.answer = pictureResponse("user", userId, c.req);
        return std::nullopt;
    });

    // PUT, DELETE and GET of one kind of icon: `ownerOf(segment, user,
    // toChange)` names the owner or refuses; `changed(owner, stamp or none)`
    // records and announces a new picture or its removal.
    using OwnerOf = std::function<std::string(const std::string&, const std::string&, bool)>;
    using Changed = std::function<void(const std::string&, const std::optional<std::string>&)>;
    auto iconRoutes = [this](const char* path, const std::string& kind, OwnerOf ownerOf, Changed changed) {
        addRawRoute(
            "PUT", path, Access::User,
            [this, kind, ownerOf, changed](Ctx& c) -> std::optional<Json> {
                const std::string id = ownerOf(c.caps[0], c.me().userId, true);
                changed(id, storePicture(kind, id, c.req.body, c.me().userId));
                return std::nullopt;
            },
            kMaxPictureBody);
        addRoute("DELETE", path, Access::User, [this, kind, ownerOf, changed](Ctx& c) -> std::optional<Json> {
            const std::string id = ownerOf(c.caps[0], c.me().userId, true);
            dropPicture(kind, id);
            changed(id, std::nullopt);
            return std::nullopt;
        });
        addRoute("GET", path, Access::User, [this, kind, ownerOf](Ctx& c) -> std::optional<Json> {
            c.answer = pictureResponse(kind, ownerOf(c.caps[0], c.me().userId, false), c.req);
            return std::nullopt;
        });
    };

    // Group icons: members see them; the admin sets and removes them.
    auto groupOf = [this](const std::string& segment, const std::string& userId, bool asAdmin) {
        if (!isUuid(segment)) throw notFound("no such conversation");
        const std::string id = lower(segment);
        auto conv = store_->one("SELECT kind, admin_id FROM conversations WHERE id = ?", id);
        if (!conv || !isMember(id, userId)) throw notFound("no such conversation");
        if (conv->str(0) != "group") throw ApiError(400, "NOT_A_GROUP", "only a group has a picture");
        if (asAdmin && conv->str(1) != userId) throw forbidden("only the group's admin changes its picture");
        return id;
    };
    auto iconChanged = [this](const std::string& id, const std::optional<std::string>& stamp) {
        store_->run("UPDATE conversations SET icon = ? WHERE id = ?", stamp, id);
        Json payload = Json::object();
        payload["conversation_id"] = id;
        payload["icon"] = stamp ? Json(*stamp) : Json(nullptr);
        payload["message_id"] = newUuid();
        for (const std::string& u : membersOf(id))
            for (int64_t d : activeDevices(u)) emitDurable(d, "group_updated", payload);
    };

    iconRoutes("/v1/conversations/*/icon", "group", groupOf, iconChanged);

    // Server icons: members see them; manage_server sets and removes them.
    // Members re-read the server on the permissions nudge.
    auto serverOf = [this](const std::string& segment, const std::string& userId, bool toChange) {
        const std::string id = memberServer(segment, userId);
        if (toChange) {
            if (takenDown(id)) throw forbidden("this server was taken down");
            requirePermission(serverPermissionsOf(id, userId), perm::ManageServer);
        }
        return id;
    };
    auto serverIconChanged = [this](const std::string& id, const std::optional<std::string>& stamp) {
        store_->run("UPDATE servers SET icon = ? WHERE id = ?", stamp, id);
        serverPermissionsNudge(id);
    };

    iconRoutes("/v1/servers/*/icon", "server", serverOf, serverIconChanged);

    // A bot's picture is set by its maker and read like any user's avatar
    // (bots show it to everyone).
    addRawRoute(
        "PUT", "/v1/users/me/bots/*/avatar", Access::User,
        [this](Ctx& c) -> std::optional<Json> {
            const std::string id = ownBot(c.caps[0], c.me().userId);
            const std::string stamp = storePicture("user", id, c.req.body, c.me().userId);
            store_->run("UPDATE users SET avatar = ? WHERE id = ?", stamp, id);
            return std::nullopt;
        },
        kMaxPictureBody);
}

}  // namespace kavru::devservice
