/*
 * Plays attachments through libmpv and takes poster frames from videos. A player is created with
 * confining options, confined again and checked in openAttachment, and only then given its file.
 * For a poster, takePosterFrame sends the blocking work to a pool thread, where takePosterFrameNow
 * loads, seeks and captures, while a timer on the caller's loop bounds the wait. Worker and timer
 * meet in one shared Race object, which is touched on that loop only, so it needs no lock.
 */
#include "platform/media/attachment_player.h"

#include "base/async/completer.h"
#include "base/async/event_loop.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QStringList>
#include <QMetaObject>
#include <QThreadPool>

#include <mpv/client.h>

#include <algorithm>

namespace kavru::media {

namespace {

// The properties confineToLocalFile forces to "no" and then reads back; a name added here is both
// set and checked.
constexpr const char* kConfining[] = {"access-references", "load-unsafe-playlists", "autoload-files"};

// Waits for one of the wanted events; false on an end of file, a shutdown or
// the deadline.
bool waitFor(mpv_handle* h, mpv_event_id wanted, const QDeadlineTimer& deadline) {
    for (;;) {
        const int64_t left = deadline.remainingTime();
        if (left <= 0) return false;
        // Sleeps for the time left, but at most a quarter of a second: 8000 ms left waits 0.25 s,
        // 100 ms left waits 0.1 s. A timeout yields an event of another kind, so the loop goes
        // round and checks the deadline again. Other events are consumed and lost, so callers must
        // wait for events in the order they arrive.
        const mpv_event* e = mpv_wait_event(h, std::min<double>(static_cast<double>(left) / 1000.0, 0.25));
        if (e->event_id == wanted) return true;
        if (e->event_id == MPV_EVENT_END_FILE || e->event_id == MPV_EVENT_SHUTDOWN) return false;
    }
}

// Asks mpv for the raw pixels of the current frame and encodes them as JPEG. The reply is a map
// whose entries may come in any order, so the fields are collected first and judged together; an
// entry of an unexpected type is ignored and leaves its default, which the check below turns down.
std::optional<Bytes> screenshotJpeg(mpv_handle* h) {
    const char* cmd[] = {"screenshot-raw", "video", nullptr};
    mpv_node result;
    if (mpv_command_ret(h, cmd, &result) < 0) return std::nullopt;
    std::optional<Bytes> out;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        int64_t w = 0, hgt = 0, stride = 0;
        QString format;
        const mpv_byte_array* data = nullptr;
        for (int i = 0; i < result.u.list->num; ++i) {
            const char* key = result.u.list->keys[i];
            const mpv_node& v = result.u.list->values[i];
            if (!qstrcmp(key, "w") && v.format == MPV_FORMAT_INT64)
                w = v.u.int64;
            else if (!qstrcmp(key, "h") && v.format == MPV_FORMAT_INT64)
                hgt = v.u.int64;
            else if (!qstrcmp(key, "stride") && v.format == MPV_FORMAT_INT64)
                stride = v.u.int64;
            else if (!qstrcmp(key, "format") && v.format == MPV_FORMAT_STRING)
                format = QString::fromUtf8(v.u.string);
            else if (!qstrcmp(key, "data") && v.format == MPV_FORMAT_BYTE_ARRAY)
                data = v.u.ba;
        }
        // QImage reads the buffer without a copy or a size check of its own, so the dimensions
        // must be proven against the data first. A 1920 x 1080 frame needs a stride of at least
        // 7680 and, at that stride, 8294400 bytes.
        if (format == QLatin1String("bgr0") && w > 0 && hgt > 0 && stride >= w * 4 && data &&
            static_cast<int64_t>(data->size) >= stride * hgt) {
            // bgr0 bytes are Format_RGB32 on little-endian machines.
            const QImage frame(static_cast<const uchar*>(data->data), static_cast<int>(w), static_cast<int>(hgt),
                               static_cast<qsizetype>(stride), QImage::Format_RGB32);
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            if (frame.save(&buffer, "JPEG", 90) && !jpeg.isEmpty()) out = Bytes(jpeg.begin(), jpeg.end());
        }
    }
    // Frees the pixels too, so it must come after the encoding; the image above only points into
    // them.
    mpv_free_node_contents(&result);
    return out;
}

}  // namespace

// Accepts two signs: a fatal line from "vo" or a part of it such as "vo/gpu", or an error line
// from any prefix with the GPU context message. The slash in the test keeps out other prefixes
// that merely begin with "vo". Case is ignored for prefix and level, not for the text.
bool isVideoOutputFailure(const PlayerLogLine& line) {
    const QString prefix = line.prefix.toLower();
    const QString level = line.level.toLower();
    if ((prefix == QLatin1String("vo") || prefix.startsWith(QLatin1String("vo/"))) && level == QLatin1String("fatal"))
        return true;
    return level == QLatin1String("error") &&
           line.text.contains(QLatin1String("Failed initializing any suitable GPU context"));
}

// Splits the option list at commas and wants exactly one whitelist entry, equal to "file". A comma
// inside a value splits as well, so "protocol_whitelist=file,http" gives "file" followed by a bare
// "http". The item after the whitelist must therefore hold a "=", which shows that it starts a new
// option. A second whitelist entry is refused, whatever it says.
bool allowsOnlyTheFileProtocol(const QString& demuxerOptions) {
    const QStringList items = demuxerOptions.split(u',');
    int at = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (!items[i].startsWith(QLatin1String("protocol_whitelist="))) continue;
        if (at >= 0) return false;
        at = i;
    }
    if (at < 0 || items[at] != QLatin1String("protocol_whitelist=file")) return false;
    return at == items.size() - 1 || items[at + 1].contains(u'=');
}

bool confineToLocalFile(PlayerProperties& player) {
    for (const char* name : kConfining)
        if (!player.setText(name, QStringLiteral("no"))) return false;
    // A successful set is not taken as proof: what counts is the value the player reports
    // afterwards, and a property that cannot be read fails here too.
    for (const char* name : kConfining)
        if (player.text(name) != QStringLiteral("no")) return false;
    const auto options = player.text("demuxer-lavf-o");
    return options && allowsOnlyTheFileProtocol(*options);
}

std::unique_ptr<MpvPlayer> MpvPlayer::create(bool headless) {
    mpv_handle* h = mpv_create();
    if (!h) return nullptr;
    // The wrapper takes ownership at once, so each early return below also destroys the mpv
    // handle.
    std::unique_ptr<MpvPlayer> player(new MpvPlayer(h));
    // Set before mpv_initialize, which would otherwise already have read the user's config and
    // loaded scripts. "idle" keeps the player alive while it has no file.
    const std::pair<const char*, const char*> options[] = {
        {"demuxer-lavf-o", kAttachmentDemuxerOptions},
        {"idle", "yes"},
        {"pause", "yes"},
        {"terminal", "no"},
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"input-default-bindings", "no"},
        {"hr-seek", "yes"},
        {"cache", "no"},
    };
    for (const auto& [name, value] : options)
        if (mpv_set_option_string(h, name, value) < 0) return nullptr;
    if (headless) {
        mpv_set_option_string(h, "vo", "null");
        mpv_set_option_string(h, "ao", "null");
        mpv_set_option_string(h, "audio", "no");
    }
    if (mpv_initialize(h) < 0) return nullptr;
    mpv_request_log_messages(h, "error");
    return player;
}

MpvPlayer::~MpvPlayer() {
    if (handle_) mpv_terminate_destroy(handle_);
}

bool MpvPlayer::setText(const char* name, const QString& value) {
    return mpv_set_property_string(handle_, name, value.toUtf8().constData()) >= 0;
}

std::optional<QString> MpvPlayer::text(const char* name) {
    char* value = mpv_get_property_string(handle_, name);
    if (!value) return std::nullopt;
    const QString out = QString::fromUtf8(value);
    // mpv allocated the string, so it must be released with mpv_free, after the copy has been
    // made.
    mpv_free(value);
    return out;
}

// "append" only queues the file; loading starts when playlist-pos is set. Confinement therefore
// has to hold before the first command. Position 0 is the first entry, so the player must come
// with an empty playlist for it to be this file.
bool openAttachment(MpvPlayer& player, const QString& path, bool play) {
    if (!confineToLocalFile(player)) return false;
    const QByteArray file = path.toUtf8();
    const char* append[] = {"loadfile", file.constData(), "append", nullptr};
    if (mpv_command(player.handle(), append) < 0) return false;
    if (play) {
        if (!player.setText("pause", QStringLiteral("no"))) return false;
        return player.setText("playlist-pos", QStringLiteral("0"));
    }
    return player.setText("playlist-pos", QStringLiteral("0"));
}

// One deadline covers the whole sequence, so time spent loading is taken from the wait after the
// seek. A missing duration does not spoil the poster; it is just left empty.
std::optional<VideoPoster> takePosterFrameNow(MpvPlayer& player, const QString& path) {
    const QDeadlineTimer deadline(kPosterDeadlineMs);
    mpv_handle* h = player.handle();
    if (!openAttachment(player, path, false)) return std::nullopt;
    if (!waitFor(h, MPV_EVENT_FILE_LOADED, deadline)) return std::nullopt;
    const QByteArray at = QByteArray::number(kPosterAtSeconds);
    // "exact" asks for the given time itself rather than a nearby keyframe.
    const char* seek[] = {"seek", at.constData(), "absolute+exact", nullptr};
    if (mpv_command(h, seek) < 0) return std::nullopt;
    if (!waitFor(h, MPV_EVENT_PLAYBACK_RESTART, deadline)) return std::nullopt;
    auto jpeg = screenshotJpeg(h);
    if (!jpeg || jpeg->empty()) return std::nullopt;
    VideoPoster poster{std::move(*jpeg), std::nullopt};
    double seconds = 0;
    if (mpv_get_property(h, "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0 && seconds > 0)
        poster.durationMs = static_cast<int64_t>(seconds * 1000.0);
    return poster;
}

namespace {

class MpvPosterPlayer : public AttachmentPosterPlayer {
public:
    explicit MpvPosterPlayer(std::unique_ptr<MpvPlayer> player) : player_(std::move(player)) {}
    // The player's own waits are bounded on the monotonic time of its
    // thread; the caller's deadline is the one that counts.
    std::optional<VideoPoster> take(const QString& path) override {
        return player_ ? takePosterFrameNow(*player_, path) : std::nullopt;
    }
    void dispose() override { player_.reset(); }

private:
    std::unique_ptr<MpvPlayer> player_;
};

// Used from timer and queued callbacks, where an exception must not escape into Qt's event loop.
// An empty function is allowed and does nothing.
void runQuietly(const std::function<void()>& action) {
    if (!action) return;
    try {
        action();
    } catch (...) {}
}

}  // namespace

std::unique_ptr<AttachmentPosterPlayer> createPosterPlayer() {
    auto player = MpvPlayer::create(true);
    if (!player) return nullptr;
    return std::make_unique<MpvPosterPlayer>(std::move(player));
}

// Both stages, taking and disposal, are awaited, and the deadline ends whichever is still open. If
// the frame arrives after 3 s but the disposal hangs, the caller gets the poster at 10 s. If the
// taking itself hangs, the caller gets none at 10 s, and a frame arriving at 12 s is dropped.
QCoro::Task<std::optional<VideoPoster>> takePosterFrame(std::unique_ptr<AttachmentPosterPlayer> player, QString path,
                                                        std::function<void()> cleanup, Clock& clock) {
    // Everything below is touched on this loop only; the worker reports
    // through queued calls.
    struct Race {
        Completer<void> taken;     // the taking ended, or the deadline passed
        Completer<void> released;  // the disposal ended, or the deadline passed
        std::optional<VideoPoster> poster;
        bool takingEnded = false;
        bool deadlinePassed = false;
        bool disposed = false;
        bool cleanupWhenDisposed = false;
        std::function<void()> cleanup;
    };
    auto race = std::make_shared<Race>();
    race->cleanup = std::move(cleanup);
    TimerHandle deadline = clock.singleShot(kPosterDeadlineMs, [race] {
        race->deadlinePassed = true;
        // A poster that was already delivered survives the deadline; only the disposal was late
        // then.
        if (!race->takingEnded) race->poster.reset();
        runQuietly(race->cleanup);
        race->taken.complete();
        race->released.complete();
    });

    QObject* loop = detail::threadContext();
    // The pool stores its task as a std::function, which must be copyable, so the unique_ptr
    // becomes a shared one. This coroutine keeps a copy as well, so the worker frees the player
    // through dispose() and does not count on the destructor.
    std::shared_ptr<AttachmentPosterPlayer> held(std::move(player));
    QThreadPool::globalInstance()->start([held, path, race, loop]() mutable {
        std::optional<VideoPoster> poster;
        try {
            if (held) poster = held->take(path);
        } catch (...) {
            poster.reset();
        }
        // Posted before the disposal starts, so that a slow disposal cannot hold the frame back
        // past the deadline.
        QMetaObject::invokeMethod(
            loop,
            [race, poster = std::move(poster)]() mutable {
                race->takingEnded = true;
                if (!race->deadlinePassed) race->poster = std::move(poster);
                race->taken.complete();
            },
            Qt::QueuedConnection);
        try {
            if (held) held->dispose();
        } catch (...) {}
        held.reset();
        QMetaObject::invokeMethod(
            loop,
            [race] {
                race->disposed = true;
                race->released.complete();
                // Reached with the flag set when the coroutine has already gone on without the
                // disposal; the player may have kept the file in use until now.
                if (race->cleanupWhenDisposed) runQuietly(race->cleanup);
            },
            Qt::QueuedConnection);
    });

    co_await race->taken.future();
    co_await race->released.future();
    deadline.cancel();
    runQuietly(race->cleanup);
    // Both this flag and `disposed` are touched on the loop only, so the late disposal cannot slip
    // in between the check and the assignment.
    if (!race->disposed) race->cleanupWhenDisposed = true;
    co_return std::move(race->poster);
}

}  // namespace kavru::media
