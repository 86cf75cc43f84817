// Attachments: minting upload addresses, fresh part addresses, commit,
// abandon, download grants and server-side copies, plus what the bucket asks
// of the service. A blob is readable only once committed: a direct-chat
// upload by its commit, a channel upload by the channel message carrying it.
#include "bucket.h"
#include "log.h"
#include "service.h"

#include <QDir>
#include <QTemporaryDir>

namespace kavru::devservice {

namespace {

// The largest encrypted blobs the client makes: 25 MiB of image and 100 MiB
// of anything else, padded and sealed; thumbnails of up to 128 KiB likewise.
constexpr int64_t kImageCap = 27'381'096;
constexpr int64_t kOtherCap = 107'337'387;
constexpr int64_t kThumbCap = 134'234;
// The message in readKeys spells out 100 by hand, so a change here needs the same change there.
constexpr size_t kMaxGrantKeys = 100;

// The surface in front of the slash decides access later: the grant and copy routes look for the
// prefix "dm/" to tell keys that are their own right to read from keys tied to a channel. A new
// surface needs its own answer there.
std::string storageKey(const std::string& surface) {
    return surface + "/" + newUuid();
}

// uploadSlot, uploadLimitNow and uploaded take this name apart by fixed offsets: "upload/" fills 0
// to 6, the 36-character id starts at 7, the slash sits at 43 and the number starts at 44.
// Changing the form here means changing those offsets too.
std::string partObject(const std::string& uploadId, int64_t n) {
    return "upload/" + uploadId + "/" + std::to_string(n);
}

// Rounds up, so a remainder gets a part of its own: 10 bytes in parts of 4 give (10 + 3) / 4 = 3.
// Uploads sent in one request are kept with a part size of 0, which gives 0 here and not a
// division by zero.
int64_t partCount(int64_t size, int64_t partSize) {
    return partSize > 0 ? (size + partSize - 1) / partSize : 0;
}

// Parts count from 1 and the last one holds the remainder: for 10 bytes in parts of 4, part 3 is
// min(4, 10 - 8) = 2 bytes. `n` must lie within 1 to partCount, since past the end the result
// drops to zero or below.
int64_t partLength(int64_t size, int64_t partSize, int64_t n) {
    return std::min(partSize, size - (n - 1) * partSize);
}

// Lets an ETag match whether or not it is written with its quotes; completeUpload passes both
// sides through here. The length test keeps a lone quote character from counting as both the
// opening and the closing one.
std::string unquoted(std::string etag) {
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') return etag.substr(1, etag.size() - 2);
    return etag;
}

// Missing, expired and wrongly addressed blobs share this answer, so the reply does not tell the
// caller which it was. The key goes along because a request may name several.
ApiError unavailable(const std::string& key) {
    return ApiError(404, "ATTACHMENT_UNAVAILABLE", "the service no longer has that attachment",
                    Json{{"storage_key", key}});
}

// For a well-formed request that does not match what has arrived; malformed fields get a
// validation error instead.
ApiError incomplete(const std::string& why) {
    return ApiError(409, "UPLOAD_INCOMPLETE", why);
}

// The storage keys of a grant or copy request, each "dm/<uuid>" or "com/<uuid>".
std::vector<std::string> readKeys(const Json& body, const char* field) {
    const Json& list = reqArray(body, field, kMaxGrantKeys);
    if (list.empty()) throw validationError(field, "must name 1 to 100 storage keys");
    std::vector<std::string> keys;
    for (const Json& k : list) {
        // Type and length are checked here, not the form: a real key has 39 characters ("dm/" and
        // a uuid) or 40 ("com/"). A string of another shape passes and then fails the callers'
        // lookups. The type test has to come first because get_ref needs a string.
        if (!k.is_string() || k.get_ref<const std::string&>().size() > 64)
            throw validationError(field, "must hold storage keys");
        keys.push_back(k.get<std::string>());
    }
    return keys;
}

}  // namespace

// `attachments` has a row for each upload or copy, `blobs` one for each object, and `blob_parts`
// the arrived pieces of multipart uploads not yet joined. An attachment goes from minted to
// committed, abandoned or expired; a blob from pending to uploaded, stored and gone. `minted_size`
// is what was promised and `size` what arrived. `mint_expires_at` ends the time for uploading,
// while `expires_at` ends the time for reading and is set at commit.
void createAttachmentSchema(Store& store) {
    // Existing tables are left as they are, so this can run again on a filled database, but a
    // column added here does not reach a table that is already there.
    store.exec(R"SQL(
CREATE TABLE IF NOT EXISTS attachments(
  id TEXT PRIMARY KEY,
  owner TEXT NOT NULL,
  surface TEXT NOT NULL,
  server_id TEXT,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  thumb_size INTEGER NOT NULL,
  storage_key TEXT NOT NULL,
  thumb_key TEXT,
  upload_id TEXT UNIQUE,
  part_size INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL,
  mint_expires_at INTEGER NOT NULL,
  expires_at INTEGER,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS blobs(
  storage_key TEXT PRIMARY KEY,
  attachment_id TEXT,
  owner TEXT NOT NULL,
  surface TEXT NOT NULL,
  minted_size INTEGER NOT NULL,
  size INTEGER,
  etag TEXT,
  state TEXT NOT NULL,
  expires_at INTEGER,
  channel_id TEXT,
  blob_key TEXT,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS blobs_attachment ON blobs(attachment_id);
CREATE TABLE IF NOT EXISTS blob_parts(
  upload_id TEXT NOT NULL,
  part_number INTEGER NOT NULL,
  size INTEGER NOT NULL,
  etag TEXT NOT NULL,
  PRIMARY KEY(upload_id, part_number));
)SQL");
}

// Needs an open store, and has to run before any route or helper that touches `bucket_`.
void Service::startBucket() {
    QString folder = QString::fromStdString(options_.blobFolder);
    if (folder.isEmpty()) {
        // QTemporaryDir deletes its folder when destroyed, so `blobTemp_` has to live as long as
        // the bucket that works in it. Blobs kept this way do not outlast the service.
        blobTemp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kavru-devservice-blobs-XXXXXX");
        folder = blobTemp_->path();
    }
    // The service hands itself over as the host, through which the bucket asks about upload slots,
    // arrivals, downloads and the time.
    bucket_ = std::make_unique<Bucket>(static_cast<BucketHost&>(*this), folder);
    // Blobs past their window, and uploads nobody finished within the mint's
    // lifetime, go at start.
    for (const Row& r : store_->all(
             "SELECT storage_key FROM blobs WHERE state <> 'gone' AND expires_at IS NOT NULL AND expires_at <= ?",
             now()))
        bucket_->remove(r.str(0));
    // Rows are marked after their files are removed: if the service stops in between, the next
    // start finds the same rows and tries again. Blobs not yet committed have no `expires_at` and
    // are left to the loop below.
    store_->run("UPDATE blobs SET state = 'gone' WHERE state <> 'gone' AND expires_at IS NOT NULL AND expires_at <= ?",
                now());
    for (const Row& r :
         store_->all("SELECT id FROM attachments WHERE state = 'minted' AND mint_expires_at <= ?", now())) {
        // Blobs go before the state changes, for the same reason: an attachment still marked
        // minted is picked up again at the next start.
        dropAttachmentBlobs(r.str(0));
        store_->run("UPDATE attachments SET state = 'expired' WHERE id = ?", r.str(0));
    }
}

// ---- the bucket's questions ----

int64_t Service::bucketNow() const {
    // Address expiries are worked out from this same clock, so the bucket has to judge them by it
    // as well.
    return now();
}

// Tells the bucket how many bytes it may take for `object` and, for a first arrival of a part,
// where they belong in the joined blob. An empty result means the upload is not open. One
// transaction covers the limit and the part lookup, so both see the same state.
std::optional<BucketHost::UploadSlot> Service::uploadSlot(const std::string& object) {
    return inTransaction([&]() -> std::optional<UploadSlot> {
        const std::optional<int64_t> limit = uploadLimitNow(object);
        if (!limit) return std::nullopt;
        UploadSlot slot{*limit, std::nullopt};
        if (object.rfind("upload/", 0) == 0) {
            // A part that has not arrived whole before goes straight to its
            // place in the joined blob.
            const std::string uploadId = object.substr(7, 36);
            const int64_t n = std::stoll(object.substr(44));
            // A part that is already recorded gets no `joinedAt` when it is sent again, so the
            // bucket is not told to write it straight into the joined blob.
            if (!store_->one("SELECT 1 FROM blob_parts WHERE upload_id = ? AND part_number = ?", uploadId, n)) {
                auto a = store_->one("SELECT part_size FROM attachments WHERE upload_id = ?", uploadId);
                // Part 3 with a part size of 4 starts at byte 8. completeUpload works out its
                // offsets with the same formula, and the two have to agree.
                if (a) slot.joinedAt = (n - 1) * a->i64(0);
            }
        }
        return slot;
    });
}

// Opens no transaction of its own, as uploadSlot and uploaded both call it inside theirs. It is
// asked before the bytes are taken and again once they have arrived, so an upload that was
// abandoned or ran out in the meantime is not recorded.
std::optional<int64_t> Service::uploadLimitNow(const std::string& object) {
    if (object.rfind("upload/", 0) == 0) {
        const std::string uploadId = object.substr(7, 36);
        const int64_t n = std::stoll(object.substr(44));
        auto a = store_->one(
            "SELECT size, part_size FROM attachments WHERE upload_id = ? AND state = 'minted' AND mint_expires_at > ?",
            uploadId, now());
        // Part numbers past the end of the minted size have no slot: 10 bytes in parts of 4 allow
        // no part 4.
        if (!a || n > partCount(a->i64(0), a->i64(1))) return std::nullopt;
        return partLength(a->i64(0), a->i64(1), n);
    }
    // The last condition shuts out the main blob of a multipart upload, which has to come in
    // parts, while its thumbnail may still be sent whole. A blob already 'uploaded' stays open, so
    // it can be sent again until the attachment leaves the minted state.
    auto b = store_->one(
        "SELECT b.minted_size FROM blobs b JOIN attachments a ON a.id = b.attachment_id WHERE b.storage_key = ? AND "
        "b.state IN ('pending', 'uploaded') AND a.state = 'minted' AND a.mint_expires_at > ? AND "
        "(a.upload_id IS NULL OR a.storage_key <> b.storage_key)",
        object, now());
    if (!b) return std::nullopt;
    return b->i64(0);
}

// Records what arrived; false means the upload closed in the meantime and nothing was written
// down. The size is not compared with the promise here, which is left to completeUpload and
// storeUpload.
bool Service::uploaded(const std::string& object, int64_t size, const std::string& etag) {
    return inTransaction([&] {
        if (!uploadLimitNow(object)) return false;
        if (object.rfind("upload/", 0) == 0) {
            // Sending a part again replaces its row, so the ETag of the latest arrival is the one
            // a commit has to name.
            store_->run("INSERT OR REPLACE INTO blob_parts(upload_id, part_number, size, etag) VALUES (?, ?, ?, ?)",
                        object.substr(7, 36), std::stoll(object.substr(44)), size, etag);
        } else {
            store_->run("UPDATE blobs SET size = ?, etag = ?, state = 'uploaded' WHERE storage_key = ?", size, etag,
                        object);
        }
        return true;
    });
}

bool Service::downloadable(const std::string& object) {
    // The transaction is opened here and not in blobReadable, so that the grant route can call the
    // bare check directly.
    return inTransaction([&] { return blobReadable(object); });
}

// The window counts as closed at the very millisecond of `expires_at`, which matches the sweep at
// start. Because the time is tested at each call, an expired blob stops being readable even while
// its row still says 'stored'.
bool Service::blobReadable(const std::string& storageKey) {
    return store_
        ->one("SELECT 1 FROM blobs WHERE storage_key = ? AND state = 'stored' AND expires_at > ?", storageKey, now())
        .has_value();
}

// ---- helpers ----

Json Service::mintedBlobJson(const std::string& key, const std::optional<std::string>& uploadId, int64_t size,
                             int64_t partSize, const std::vector<int64_t>& parts, int64_t addressExpiresAt) {
    // One shape serves both ways of uploading. A single request gets an `upload_url`, a null
    // `upload_id`, a part size of 0 and an empty list; a multipart upload gets a null `upload_url`
    // and one address for each number in `parts`. The parts route answers in this form too, naming
    // just the parts asked for.
    Json blob = Json::object();
    blob["storage_key"] = key;
    blob["upload_url"] = uploadId ? Json(nullptr) : Json(bucket_->address("PUT", key, addressExpiresAt));
    blob["upload_id"] = uploadId ? Json(*uploadId) : Json(nullptr);
    blob["part_size"] = uploadId ? partSize : 0;
    Json list = Json::array();
    if (uploadId) {
        for (int64_t n : parts) {
            (void)size;
            list.push_back(
                Json{{"part_number", n}, {"url", bucket_->address("PUT", partObject(*uploadId, n), addressExpiresAt)}});
        }
    }
    blob["parts"] = list;
    return blob;
}

// The minted attachment `id` of the caller; others' and unknown ids are not found.
Row Service::ownAttachment(const std::string& id, const std::string& userId) {
    // The row comes back whatever its state, so callers test column 10, and column 11 for the
    // time, themselves.
    if (!isUuid(id)) throw notFound("no such attachment");
    // Callers read this row by position: 0 id, 1 surface, 2 server_id, 4 size, 5 thumb_size, 6
    // storage_key, 7 thumb_key, 8 upload_id, 9 part_size, 10 state, 11 mint_expires_at, 12
    // expires_at. New columns belong at the end, or those numbers shift.
    auto a = store_->one(
        "SELECT id, surface, server_id, kind, size, thumb_size, storage_key, thumb_key, upload_id, part_size, state, "
        "mint_expires_at, "
        "expires_at FROM attachments WHERE id = ? AND owner = ?",
        lower(id), userId);
    if (!a) throw notFound("no such attachment");
    return *a;
}

// Checks that every part of a multipart upload arrived with the ETag the
// caller names and that together they make the minted size; then joins them.
void Service::completeUpload(const Row& a, const Json& parts) {
    // a: id, surface, server_id, kind, size, thumb_size, storage_key, thumb_key, upload_id, part_size, ...
    const std::string key = a.str(6);
    const int64_t size = a.i64(4);
    // No upload id means the file came in one request. The row must show the full minted size and
    // the bucket must still hold the file, as the row alone does not prove that the bytes are
    // there.
    if (a.isNull(8)) {
        auto b = store_->one("SELECT size, state FROM blobs WHERE storage_key = ?", key);
        if (!b || b->str(1) != "uploaded" || b->i64(0) != size || !bucket_->exists(key))
            throw incomplete("the file has not arrived whole");
    } else {
        const std::string uploadId = a.str(8);
        const int64_t partSize = a.i64(9);
        const int64_t count = partCount(size, partSize);
        // With exactly `count` entries, each between 1 and `count` and none repeated, no part can
        // be missing. The order in which they are named does not matter.
        if (!parts.is_array() || static_cast<int64_t>(parts.size()) != count)
            throw incomplete("name every part once, with its ETag");
        std::set<int64_t> named;
        for (const Json& p : parts) {
            if (!p.is_object()) throw validationError("parts", "must hold {part_number, etag} objects");
            const int64_t n = reqInt(p, "part_number", 1, count);
            const std::string etag = reqString(p, "etag", 200);
            if (!named.insert(n).second) throw incomplete("a part is named twice");
            auto stored =
                store_->one("SELECT size, etag FROM blob_parts WHERE upload_id = ? AND part_number = ?", uploadId, n);
            // The length is checked against the part's place, so a short middle part cannot be
            // hidden by a long last one: for 10 bytes in parts of 4 the sizes must be 4, 4 and 2.
            if (!stored || unquoted(stored->str(1)) != unquoted(etag) ||
                stored->i64(0) != partLength(size, partSize, n))
                throw incomplete("part " + std::to_string(n) + " has not arrived whole or its ETag differs");
        }
        // For 10 bytes in parts of 4 these are 0, 4 and 8, the same places uploadSlot gave out as
        // `joinedAt`.
        std::vector<int64_t> offsets;
        for (int64_t n = 1; n <= count; ++n) offsets.push_back((n - 1) * partSize);
        if (!bucket_->assemble(uploadId, offsets, size, key))
            throw incomplete("the parts are no longer all in the bucket");
        // The part rows go once the join has succeeded; a failed join throws above and leaves them
        // in place. The ETag is cleared because the parts' ETags do not describe the whole blob.
        store_->run("DELETE FROM blob_parts WHERE upload_id = ?", uploadId);
        store_->run("UPDATE blobs SET size = ?, etag = NULL, state = 'uploaded' WHERE storage_key = ?", size, key);
    }
}

// Makes the blob (and its thumbnail, when it arrived whole) readable until the window closes.
int64_t Service::storeUpload(const Row& a) {
    // Expects completeUpload to have passed for the same row, as the main blob is not checked
    // again. The reading window starts at this moment, not at the mint.
    const int64_t expires = now() + attachmentConfig_.windowMs;
    store_->run("UPDATE blobs SET state = 'stored', expires_at = ? WHERE storage_key = ?", expires, a.str(6));
    if (!a.isNull(7)) {
        auto t = store_->one("SELECT size, state FROM blobs WHERE storage_key = ?", a.str(7));
        // A thumbnail is optional to the end: if it is missing or has the wrong size it is marked
        // gone and its file removed, and the commit still succeeds.
        if (t && t->str(1) == "uploaded" && t->i64(0) == a.i64(5) && bucket_->exists(a.str(7))) {
            store_->run("UPDATE blobs SET state = 'stored', expires_at = ? WHERE storage_key = ?", expires, a.str(7));
        } else {
            store_->run("UPDATE blobs SET state = 'gone' WHERE storage_key = ?", a.str(7));
            bucket_->remove(a.str(7));
        }
    }
    // Leaving the minted state also closes the upload: uploadLimitNow finds no slot for this
    // attachment from here on.
    store_->run("UPDATE attachments SET state = 'committed', expires_at = ? WHERE id = ?", expires, a.str(0));
    return expires;
}

// Removes files, part rows and blob states, but leaves the attachment's own state to the caller,
// since a sweep records 'expired' and a user's request 'abandoned'.
void Service::dropAttachmentBlobs(const std::string& attachmentId) {
    for (const Row& b : store_->all("SELECT storage_key FROM blobs WHERE attachment_id = ?", attachmentId))
        bucket_->remove(b.str(0));
    if (auto a =
            store_->one("SELECT upload_id, size, part_size FROM attachments WHERE id = ? AND upload_id IS NOT NULL",
                        attachmentId)) {
        // The count comes from the minted size and not from `blob_parts`, so it covers the full
        // range of part numbers, including those with no recorded arrival.
        bucket_->removeUpload(a->str(0), partCount(a->i64(1), a->i64(2)));
        store_->run("DELETE FROM blob_parts WHERE upload_id = ?", a->str(0));
    }
    store_->run("UPDATE blobs SET state = 'gone' WHERE attachment_id = ?", attachmentId);
}

// ---- what channel messages use ----

int64_t Service::commitChannelUpload(const std::string& userId, const std::string& serverId,
                                     const std::string& channelId, const Json& wire) {
    if (!wire.is_object()) throw validationError("attachment", "must be an object");
    const std::string id = reqString(wire, "attachment_id", 64);
    const std::string key = reqString(wire, "storage_key", 64);
    Row a = ownAttachment(id, userId);
    // The upload has to be a channel upload, minted for this very server, and the message has to
    // name its own storage key.
    if (a.str(1) != "com" || a.str(2) != serverId || a.str(6) != key) throw unavailable(key);
    // Committing again for the same channel returns the expiry already set and changes nothing, so
    // a repeated message does not extend the window. An upload bound to one channel cannot be
    // carried into another.
    if (a.str(10) == "committed") {
        auto b =
            store_->one("SELECT channel_id, expires_at FROM blobs WHERE storage_key = ? AND state = 'stored'", key);
        if (b && b->str(0) == channelId) return b->i64(1);
        throw unavailable(key);
    }
    if (a.str(10) != "minted" || a.i64(11) <= now()) throw unavailable(key);
    // Both keys are checked before completeUpload, so a malformed key is refused while the upload
    // is still untouched and can be committed later. 32 bytes make 44 base64 characters, well
    // within the 64 allowed.
    const auto blobKey = fromBase64(reqString(wire, "key", 64));
    if (!blobKey || blobKey->size() != 32) throw validationError("key", "must be 32 bytes in standard base64");
    std::optional<std::string> thumbKey;
    // An absent or empty thumbnail key is accepted. The thumbnail's row then keeps no `blob_key`,
    // and grantChannelBlobs will refuse to hand it out.
    if (auto thumb = optString(wire, "thumb_storage_key", 64); thumb && !thumb->empty()) {
        if (a.isNull(7) || *thumb != a.str(7)) throw unavailable(*thumb);
        const auto tk = fromBase64(reqString(wire, "thumb_key", 64));
        if (!tk || tk->size() != 32) throw validationError("thumb_key", "must be 32 bytes in standard base64");
        thumbKey = toBase64(*tk);
    }
    completeUpload(a, wire.contains("parts") ? wire["parts"] : Json::array());
    const int64_t expires = storeUpload(a);
    // The channel and the key are what grantChannelBlobs looks up later. The key is encoded afresh
    // from its decoded bytes.
    store_->run("UPDATE blobs SET channel_id = ?, blob_key = ? WHERE storage_key = ?", channelId, toBase64(*blobKey),
                key);
    if (!a.isNull(7))
        store_->run("UPDATE blobs SET channel_id = ?, blob_key = ? WHERE storage_key = ?", channelId, thumbKey,
                    a.str(7));
    return expires;
}

// Takes nothing but a key, so the caller has to settle beforehand whether the reader may see the
// channel.
Json Service::channelBlobAddress(const std::string& key) {
    auto b =
        store_->one("SELECT size FROM blobs WHERE storage_key = ? AND state = 'stored' AND expires_at > ?", key, now());
    if (!b) throw unavailable(key);
    // The blob is known and within its window, but the file's length differs from the recorded
    // one, so this is a 422 and not the 404 of an absent blob.
    if (bucket_->sizeOf(key) != b->i64(0))
        throw ApiError(422, "ATTACHMENT_UNREADABLE", "the service cannot serve that attachment readable",
                       Json{{"storage_key", key}});
    const int64_t expires = now() + attachmentConfig_.downloadAddressMs;
    return Json{{"url", bucket_->address("GET", key, expires)}, {"expires_at", isoTime(expires)}};
}

// All or nothing: the first key that fails ends the request and no addresses are returned. A key
// named twice appears twice in the answer.
Json Service::grantChannelBlobs(const std::string& channelId, const Json& body) {
    const std::vector<std::string> keys = readKeys(body, "storage_keys");
    const int64_t expires = now() + attachmentConfig_.downloadAddressMs;
    Json blobs = Json::array();
    for (const std::string& key : keys) {
        // The channel is part of the lookup, so a key carried by another channel's message is
        // refused just like an unknown one.
        auto b = store_->one(
            "SELECT blob_key, size FROM blobs WHERE storage_key = ? AND channel_id = ? AND state = 'stored' AND "
            "expires_at > ?",
            key, channelId, now());
        if (!b) throw unavailable(key);
        if (b->isNull(0) || bucket_->sizeOf(key) != b->i64(1))
            throw ApiError(422, "ATTACHMENT_UNREADABLE", "the service cannot serve that attachment readable",
                           Json{{"storage_key", key}});
        blobs.push_back(Json{{"storage_key", key},
                             {"url", bucket_->address("GET", key, expires)},
                             {"key", b->str(0)},
                             {"expires_at", isoTime(expires)}});
    }
    return Json{{"blobs", blobs}};
}

// Refuses unless `bytes` more fit within what one user may keep: stored blobs
// still in their window and uploads still open count.
void Service::requireAttachmentRoom(const std::string& userId, int64_t bytes) {
    // Read once, so stored blobs and open uploads are judged at the same instant.
    const int64_t t = now();
    // Open uploads count with their promised size, so room is taken at the mint and not at
    // arrival. The join is a LEFT one because a fresh copy has no attachment yet and still has to
    // count.
    const int64_t used =
        store_
            ->one(
                "SELECT COALESCE(SUM(CASE WHEN b.state = 'stored' THEN COALESCE(b.size, b.minted_size) "
                "ELSE b.minted_size END), 0) FROM blobs b LEFT JOIN attachments a ON a.id = b.attachment_id "
                "WHERE b.owner = ? AND ((b.state = 'stored' AND b.expires_at > ?) OR "
                "(b.state IN ('pending', 'uploaded') AND a.state = 'minted' AND a.mint_expires_at > ?))",
                userId, t, t)
            ->i64(0);
    const int64_t cap = options_.attachmentBytesPerUser;
    // With a cap of 100 and 70 used, 30 more bytes fit and 31 do not. If the cap was lowered below
    // what is kept, the difference is negative and any further upload is refused.
    if (bytes > cap - used)
        throw ApiError(409, "ATTACHMENT_STORAGE_FULL", "you keep as many attachment bytes as you may",
                       Json{{"max_bytes", cap}, {"used_bytes", used}});
}

// Copies the bytes under a new key owned by `userId`, with a fresh window and the source's
// `blob_key`. Empty when the source cannot be read or copied; it throws when the user has no room.
// The right to read the source is the caller's to check.
std::optional<std::string> Service::copyStoredBlob(const std::string& sourceKey, const std::string& surface,
                                                   const std::string& userId) {
    auto b =
        store_->one("SELECT size, blob_key FROM blobs WHERE storage_key = ? AND state = 'stored' AND expires_at > ?",
                    sourceKey, now());
    if (!b || !bucket_->exists(sourceKey)) return std::nullopt;
    requireAttachmentRoom(userId, b->i64(0));
    const std::string key = storageKey(surface);
    // The bytes are copied before the row is written, so no row claims 'stored' for a copy that
    // failed.
    if (!bucket_->copy(sourceKey, key)) return std::nullopt;
    // `attachment_id` stays NULL until the copy route has made the attachment and links it.
    store_->run(
        "INSERT INTO blobs(storage_key, attachment_id, owner, surface, minted_size, size, state, expires_at, blob_key, "
        "created_at) "
        "VALUES (?, NULL, ?, ?, ?, ?, 'stored', ?, ?, ?)",
        key, userId, surface, b->i64(0), b->i64(0), now() + attachmentConfig_.windowMs, b->optStr(1), now());
    return key;
}

// ---- routes ----

void Service::registerAttachmentRoutes() {
    addRoute("POST", "/v1/attachments/mint", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string surface = reqString(c.body, "surface", 8);
        if (surface != "dm" && surface != "com") throw validationError("surface", "must be \"dm\" or \"com\"");
        const std::string kind = reqString(c.body, "kind", 8);
        if (kind != "image" && kind != "video" && kind != "file")
            throw validationError("kind", "must be \"image\", \"video\" or \"file\"");
        const int64_t size = reqInt(c.body, "size", 1, kind == "image" ? kImageCap : kOtherCap);
        // Leaving the field out and sending 0 both mean that there is no thumbnail.
        const int64_t thumbSize = optInt(c.body, "thumb_size", 0, kThumbCap).value_or(0);
        std::optional<std::string> serverId;
        if (surface == "com") {
            serverId = reqString(c.body, "server_id", 64);
            if (!canAttachIn(c.me().userId, *serverId))
                throw ApiError(403, "FORBIDDEN", "you may not attach files in that server");
        }
        requireAttachmentRoom(c.me().userId, size + thumbSize);
        const AttachmentConfig& cfg = attachmentConfig_;
        const std::string id = newUuid();
        const std::string key = storageKey(surface);
        const int64_t mintExpires = now() + cfg.mintMs;
        // An address does not outlive the mint: with 60 minutes of mint and 15 of address it lasts
        // 15, with a mint of 10 minutes it lasts 10.
        const int64_t addressExpires = std::min(mintExpires, now() + cfg.uploadAddressMs);
        std::optional<std::string> uploadId;
        // A file of exactly `multipartAbove` bytes still goes in one request. Thumbnails go in one
        // request whatever their size.
        if (size > cfg.multipartAbove) uploadId = newUuid();
        std::optional<std::string> thumbKey;
        if (thumbSize > 0) thumbKey = storageKey(surface);
        store_->run(
            "INSERT INTO attachments(id, owner, surface, server_id, kind, size, thumb_size, storage_key, thumb_key, "
            "upload_id, part_size, "
            "state, mint_expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'minted', ?, ?)",
            id, c.me().userId, surface, serverId, kind, size, thumbSize, key, thumbKey, uploadId,
            uploadId ? cfg.partSize : 0, mintExpires, now());
        // The pending rows have to exist before anything is sent, because uploadLimitNow finds the
        // slots through them and requireAttachmentRoom counts them.
        const char* insertBlob =
            "INSERT INTO blobs(storage_key, attachment_id, owner, surface, minted_size, state, created_at) VALUES (?, "
            "?, ?, ?, ?, 'pending', ?)";
        store_->run(insertBlob, key, id, c.me().userId, surface, size, now());
        if (thumbKey) store_->run(insertBlob, *thumbKey, id, c.me().userId, surface, thumbSize, now());
        std::vector<int64_t> parts;
        if (uploadId)
            for (int64_t n = 1; n <= partCount(size, cfg.partSize); ++n) parts.push_back(n);
        Json out = Json::object();
        out["attachment_id"] = id;
        out["expires_at"] = isoTime(mintExpires);
        out["original"] = mintedBlobJson(key, uploadId, size, cfg.partSize, parts, addressExpires);
        out["thumbnail"] =
            thumbKey ? mintedBlobJson(*thumbKey, std::nullopt, thumbSize, 0, {}, addressExpires) : Json(nullptr);
        return out;
    });

    // Hands out new addresses for chosen parts of an open upload, for instance when the first ones
    // ran out. It changes nothing in the store.
    addRoute("POST", "/v1/attachments/*/parts", Access::User, [this](Ctx& c) -> std::optional<Json> {
        Row a = ownAttachment(c.caps[0], c.me().userId);
        if (a.str(10) != "minted" || a.i64(11) <= now()) throw notFound("that upload is finished or has expired");
        if (a.isNull(8)) throw validationError("parts", "this upload goes in one request");
        const int64_t count = partCount(a.i64(4), a.i64(9));
        const Json& list = reqArray(c.body, "parts", 10000);
        std::vector<int64_t> parts;
        std::set<int64_t> seen;
        for (const Json& n : list) {
            if (!n.is_number_integer() || n.get<int64_t>() < 1 || n.get<int64_t>() > count)
                throw validationError("parts", "must hold part numbers from 1 to " + std::to_string(count));
            // Repeats are dropped and the order asked for is kept: 2, 1, 2 gives addresses for 2
            // and 1.
            if (seen.insert(n.get<int64_t>()).second) parts.push_back(n.get<int64_t>());
        }
        // Still bounded by the original mint, so asking again does not prolong the upload.
        const int64_t addressExpires = std::min(a.i64(11), now() + attachmentConfig_.uploadAddressMs);
        return mintedBlobJson(a.str(6), a.str(8), a.i64(4), a.i64(9), parts, addressExpires);
    });

    addRoute("POST", "/v1/attachments/*/commit", Access::User, [this](Ctx& c) -> std::optional<Json> {
        Row a = ownAttachment(c.caps[0], c.me().userId);
        if (a.str(1) != "dm")
            throw ApiError(403, "FORBIDDEN", "a channel upload is completed by the message that carries it");
        // A repeated commit gets the expiry set the first time, so a client that lost the answer
        // can simply ask again.
        if (a.str(10) == "committed") return Json{{"expires_at", isoTime(a.i64(12))}};
        if (a.str(10) != "minted" || a.i64(11) <= now()) throw notFound("that upload was abandoned or has expired");
        // This throws unless the file arrived whole, so storeUpload below makes nothing readable
        // before that is settled.
        completeUpload(a, c.body.contains("parts") ? c.body["parts"] : Json::array());
        return Json{{"expires_at", isoTime(storeUpload(a))}};
    });

    addRoute("POST", "/v1/attachments/*/abandon", Access::User, [this](Ctx& c) -> std::optional<Json> {
        Row a = ownAttachment(c.caps[0], c.me().userId);
        // A second call does nothing. A committed upload can be abandoned as well, which removes
        // its blobs and frees the room they took.
        if (a.str(10) != "abandoned") {
            dropAttachmentBlobs(a.str(0));
            store_->run("UPDATE attachments SET state = 'abandoned' WHERE id = ?", a.str(0));
        }
        return std::nullopt;
    });

    addRoute("POST", "/v1/attachments/grant", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::vector<std::string> keys = readKeys(c.body, "storage_keys");
        const int64_t expires = now() + attachmentConfig_.downloadAddressMs;
        Json blobs = Json::array();
        // Channel keys are refused here even while they are readable; their addresses come from
        // grantChannelBlobs, which checks the channel. One bad key fails the whole request.
        for (const std::string& key : keys) {
            // Direct-chat keys are unguessable: holding one is the right to read it.
            if (key.rfind("dm/", 0) != 0 || !blobReadable(key)) throw unavailable(key);
            blobs.push_back(Json{{"storage_key", key},
                                 {"url", bucket_->address("GET", key, expires)},
                                 {"expires_at", isoTime(expires)}});
        }
        return Json{{"blobs", blobs}};
    });

    addRoute("POST", "/v1/attachments/copy", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string source = reqString(c.body, "source_key", 64);
        const std::string sourceThumb = optString(c.body, "source_thumb_key", 64).value_or("");
        // Judges the right to read, not whether the blob still exists, which copyStoredBlob finds
        // out. A channel key needs a channel on its row, so an upload no message has carried yet
        // cannot be copied.
        auto readable = [&](const std::string& key) {
            if (key.rfind("dm/", 0) == 0) return true;
            auto b = store_->one("SELECT channel_id FROM blobs WHERE storage_key = ?", key);
            return b && !b->isNull(0) && canViewChannelOf(c.me().userId, b->str(0));
        };
        if (!readable(source)) throw unavailable(source);
        auto key = copyStoredBlob(source, "dm", c.me().userId);
        if (!key) throw unavailable(source);
        std::optional<std::string> thumb;
        // A thumbnail that is unreadable or gone does not fail the copy, and the answer then has a
        // null thumbnail key.
        if (!sourceThumb.empty() && readable(sourceThumb)) thumb = copyStoredBlob(sourceThumb, "dm", c.me().userId);
        const std::string id = newUuid();
        const int64_t expires = now() + attachmentConfig_.windowMs;
        auto size = store_->one("SELECT size FROM blobs WHERE storage_key = ?", *key);
        // The copy is born committed, with no upload id and the default part size of 0.
        // `mint_expires_at` may not be NULL and so repeats the expiry; with this state it opens no
        // upload.
        store_->run(
            "INSERT INTO attachments(id, owner, surface, kind, size, thumb_size, storage_key, thumb_key, state, "
            "mint_expires_at, expires_at, "
            "created_at) VALUES (?, ?, 'dm', 'file', ?, 0, ?, ?, 'committed', ?, ?, ?)",
            id, c.me().userId, size->i64(0), *key, thumb, expires, expires, now());
        // The attachment's id did not exist when the blobs were copied, so they are linked now.
        // Without the link, abandoning the copy would not find its blobs.
        store_->run("UPDATE blobs SET attachment_id = ? WHERE storage_key IN (?, ?)", id, *key, thumb.value_or(""));
        Json out = Json::object();
        out["attachment_id"] = id;
        out["expires_at"] = isoTime(expires);
        out["storage_key"] = *key;
        out["thumb_storage_key"] = thumb ? Json(*thumb) : Json(nullptr);
        return out;
    });

    // Without this option the test routes are not registered at all.
    if (options_.testControl) registerAttachmentTestRoutes();
}

void Service::registerAttachmentTestRoutes() {
    addRoute("POST", "/_test/attachments/config", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        // Changes the live settings; fields left out keep their value and the answer lists the
        // resulting ones. Uploads already minted keep the part size stored in their row, so a new
        // one applies to later mints.
        AttachmentConfig& cfg = attachmentConfig_;
        if (auto v = optInt(c.body, "part_size", 1, kOtherCap)) cfg.partSize = *v;
        // 0 sends each file in parts, since a minted size is at least 1.
        if (auto v = optInt(c.body, "multipart_above", 0, kOtherCap)) cfg.multipartAbove = *v;
        if (auto v = optInt(c.body, "upload_address_seconds", 1, 30LL * 86400)) cfg.uploadAddressMs = *v * 1000;
        if (auto v = optInt(c.body, "download_address_seconds", 1, 30LL * 86400)) cfg.downloadAddressMs = *v * 1000;
        if (auto v = optInt(c.body, "mint_seconds", 1, 30LL * 86400)) cfg.mintMs = *v * 1000;
        if (auto v = optInt(c.body, "window_seconds", 1, 365LL * 86400)) cfg.windowMs = *v * 1000;
        Json out = Json::object();
        out["part_size"] = cfg.partSize;
        out["multipart_above"] = cfg.multipartAbove;
        out["upload_address_seconds"] = cfg.uploadAddressMs / 1000;
        out["download_address_seconds"] = cfg.downloadAddressMs / 1000;
        out["mint_seconds"] = cfg.mintMs / 1000;
        out["window_seconds"] = cfg.windowMs / 1000;
        return out;
    });

    addRoute("POST", "/_test/attachments/expire-addresses", Access::TestControl, [this](Ctx&) -> std::optional<Json> {
        bucket_->expireAllAddresses();
        return std::nullopt;
    });

    // The later routes capture this helper by value because they run long after this function has
    // returned.
    auto knownBlob = [this](const Json& body) {
        const std::string key = reqString(body, "storage_key", 64);
        if (!Bucket::validObject(key) || !store_->one("SELECT 1 FROM blobs WHERE storage_key = ?", key))
            throw notFound("no such blob");
        return key;
    };

    // The row is left alone, so the service goes on treating the blob as it did before.
    addRoute("POST", "/_test/blobs/corrupt", Access::TestControl, [this, knownBlob](Ctx& c) -> std::optional<Json> {
        if (!bucket_->corrupt(knownBlob(c.body))) throw notFound("the blob has no bytes to corrupt");
        return std::nullopt;
    });

    addRoute("POST", "/_test/blobs/delete", Access::TestControl, [this, knownBlob](Ctx& c) -> std::optional<Json> {
        const std::string key = knownBlob(c.body);
        bucket_->remove(key);
        // The attachment keeps its state; marking the blob gone is what makes grants and downloads
        // refuse it.
        store_->run("UPDATE blobs SET state = 'gone' WHERE storage_key = ?", key);
        return std::nullopt;
    });

    addRoute("POST", "/_test/blobs/stall", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const int64_t after = reqInt(c.body, "after_bytes", 0, INT64_MAX);
        // One download is stalled unless the request names another number.
        const int64_t count = optInt(c.body, "count", 0, 1000).value_or(1);
        bucket_->stallGets(after, count, optString(c.body, "storage_key", 64).value_or(""));
        return std::nullopt;
    });

    addRoute("GET", "/_test/blobs/state", Access::TestControl, [this](Ctx& c) -> std::optional<Json> {
        const std::string key = c.req.query.queryItemValue("storage_key", QUrl::FullyDecoded).toStdString();
        // No filter on state or expiry, so a blob that is gone can still be inspected. The key
        // itself is not read out, just whether there is one.
        auto b = store_->one(
            "SELECT attachment_id, owner, surface, minted_size, size, etag, state, expires_at, channel_id, blob_key IS "
            "NOT NULL FROM blobs "
            "WHERE storage_key = ?",
            key);
        if (!b) throw notFound("no such blob");
        Json out = Json::object();
        out["storage_key"] = key;
        out["attachment_id"] = b->isNull(0) ? Json(nullptr) : Json(b->str(0));
        out["owner"] = b->str(1);
        out["surface"] = b->str(2);
        out["state"] = b->str(6);
        out["minted_size"] = b->i64(3);
        out["size"] = b->isNull(4) ? Json(nullptr) : Json(b->i64(4));
        // Asked of the bucket, so a test can compare it with the `size` the row records.
        out["bytes_on_disk"] = bucket_->sizeOf(key);
        out["expires_at"] = b->isNull(7) ? Json(nullptr) : Json(isoTime(b->i64(7)));
        out["channel_id"] = b->isNull(8) ? Json(nullptr) : Json(b->str(8));
        out["has_key"] = b->i64(9) != 0;
        // Present for multipart uploads alone. It falls back to 0 after a commit, because
        // completeUpload deletes the part rows once they are joined.
        if (auto a = store_->one("SELECT upload_id FROM attachments WHERE id = ? AND upload_id IS NOT NULL", b->str(0)))
            out["parts_uploaded"] =
                store_->one("SELECT COUNT(*) FROM blob_parts WHERE upload_id = ?", a->str(0))->i64(0);
        return out;
    });
}

}  // namespace kavru::devservice
