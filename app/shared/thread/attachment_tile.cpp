/*
 * Drives one attachment tile: it keeps the stored file, thumbnail, transfer progress and last
 * failure, and hands them as facts to the attachment rules. `start()` does the first lookup once
 * the inputs are ready, and later input changes go through `inputsMoved()`. Downloads run on the
 * shared `TransferBoard` under a key made of storage key and owner, and its signals come back to
 * `transferProgressed()` and `transferFinished()`, which filter by that key. The thumbnail and
 * auto-download coroutines check the tile's state again after waiting, since it may have changed
 * meanwhile.
 */
#include "shared/thread/attachment_tile.h"

#include "shared/design/engine_services.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/text/time_formats.h"
#include "shared/thread/thread_services.h"
#include "shared/thread/thread_texts.h"

#include <chrono>

namespace kavru::thread {

AttachmentTile::AttachmentTile(QObject* parent) : QObject(parent) {}

AttachmentTile::~AttachmentTile() = default;

void AttachmentTile::classBegin() {
    // QML calls `classBegin()` before it sets the properties, so the services are in place when
    // the inputs arrive.
    setServices(&EngineServices::of<ThreadServices>(this));
}

void AttachmentTile::componentComplete() {
    complete_ = true;
    if (ready()) start();
}

void AttachmentTile::setServices(ThreadServices* services) {
    if (services_ == services) return;
    services_ = services;
    emit inputsChanged();
    // `started_` keeps a later change of services from running `start()` a second time.
    if (ready() && !started_) start();
}

QVariant AttachmentTile::descriptor() const {
    return attachment_ ? QVariant::fromValue(*attachment_) : QVariant();
}

void AttachmentTile::setDescriptor(const QVariant& descriptor) {
    std::optional<ThreadAttachment> next;
    // A value that does not convert, such as null from QML, clears the attachment.
    if (descriptor.canConvert<ThreadAttachment>()) next = descriptor.value<ThreadAttachment>();
    if (next == attachment_) return;
    const auto before = attachment_;
    attachment_ = std::move(next);
    emit inputsChanged();
    inputsMoved(before, owner());
}

void AttachmentTile::setSurface(const QString& v) {
    if (v == surface_) return;
    // The owner is read before the field changes, so that `inputsMoved()` can tell whether it is
    // still the same one.
    const auto before = owner();
    surface_ = v;
    emit inputsChanged();
    inputsMoved(attachment_, before);
}

void AttachmentTile::setScopeId(const QString& v) {
    if (v == scopeId_) return;
    const auto before = owner();
    scopeId_ = v;
    emit inputsChanged();
    inputsMoved(attachment_, before);
}

void AttachmentTile::setMessageId(const QString& v) {
    if (v == messageId_) return;
    const auto before = owner();
    messageId_ = v;
    emit inputsChanged();
    inputsMoved(attachment_, before);
}

double AttachmentTile::aspect() const {
    return attachment_ ? tileAspect(attachment_->width, attachment_->height) : 4.0 / 3.0;
}

QString AttachmentTile::durationText() const {
    if (!attachment_ || attachment_->durationMs < 1) return {};
    return formatDuration(std::chrono::milliseconds(static_cast<int64_t>(attachment_->durationMs)));
}

TileFacts AttachmentTile::facts() const {
    TileFacts f;
    f.video = isVideo();
    f.file = isFile();
    f.hasFile = file_.has_value();
    f.pastWindow = pastWindow();
    f.failure = failure_;
    f.retryable = retryable_;
    f.uploading = uploading_;
    f.uploadsAhead = uploadsAhead_;
    f.cancellable = cancellable_;
    // Having a value is what counts as downloading, so a progress of 0.0 is a running download.
    f.downloading = progress_.has_value();
    return f;
}

QString AttachmentTile::spokenLabelText() const {
    return spokenLabel(facts(), fileName(), language_);
}

QString AttachmentTile::detailLine() const {
    return attachment_ ? fileDetailLine(facts(), attachment_->size, attachment_->filename, language_) : QString();
}

QString AttachmentTile::queueText() const {
    return queueChipText(uploadsAhead_, language_);
}

// `expiresAt` is in seconds and the clock in milliseconds: an expiry of 100 closes the window at
// 100000 ms exactly. A stored file has no window, nor does an attachment with an expiry of 0 or
// less.
bool AttachmentTile::pastWindow() const {
    if (file_ || !attachment_ || attachment_->expiresAt <= 0 || !services_) return false;
    return services_->clock().nowMs() >= attachment_->expiresAt * 1000;
}

// Tiles with the same storage key and owner get the same board key, so they show the same
// transfer.
QString AttachmentTile::boardKey() const {
    return TransferBoard::keyOf(attachment_ ? attachment_->storageKey : QString(), owner().toString());
}

void AttachmentTile::lookUpFile() {
    // Cleared first, so an attachment with no storage key does not keep the path of the one
    // before.
    file_.reset();
    if (services_ && attachment_ && !attachment_->storageKey.isEmpty())
        file_ = services_->media().storedFile(attachment_->storageKey, owner());
}

void AttachmentTile::follow() {
    // Dropping the old connections first keeps a repeated call from delivering each signal twice.
    disconnect(progressing_);
    disconnect(finishing_);
    if (!services_) return;
    TransferBoard& board = services_->transfers();
    progressing_ = connect(&board, &TransferBoard::progressed, this, &AttachmentTile::transferProgressed);
    finishing_ = connect(&board, &TransferBoard::finished, this, &AttachmentTile::transferFinished);
    // A download of this key and owner already runs (this view was made
    // again while it ran): follow it.
    if (!file_ && attachment_ && !attachment_->storageKey.isEmpty() && board.running(boardKey()))
        progress_ = board.progress(boardKey());
}

// Call only when `ready()` holds, as the callers check. The file lookup comes before `follow()`,
// which picks up a running transfer only when no file is stored.
void AttachmentTile::start() {
    // Set before `changed()` goes out, so an input changed by a handler is compared in
    // `inputsMoved()` and does not start the tile again.
    started_ = true;
    lookUpFile();
    follow();
    emit changed();
    // A stored file needs no thumbnail, and past the window nothing is fetched.
    if (file_ || pastWindow()) return;
    thumbnail_.reset();
    if (!attachment_->thumbStorageKey.isEmpty())
        thumbnail_ = services_->media().storedFile(attachment_->thumbStorageKey, owner());
    if (!thumbnail_) spawn(fetchThumbnail(), "attachment thumbnail");
    spawn(autoDownload(), "attachment auto-download");
    emit changed();
}

void AttachmentTile::inputsMoved(const std::optional<ThreadAttachment>& before, const MediaOwner& ownerBefore) {
    if (!ready()) return;
    if (!started_) {
        start();
        return;
    }
    const bool sameKeys = before && attachment_ && before->storageKey == attachment_->storageKey &&
                          before->thumbStorageKey == attachment_->thumbStorageKey;
    // The same keys and owner mean the same media, for example when only the file name changed, so
    // the file, thumbnail and download state are kept.
    if (sameKeys && ownerBefore == owner()) {
        emit changed();
        return;
    }
    lookUpFile();
    thumbnail_.reset();
    if (!file_ && !attachment_->thumbStorageKey.isEmpty())
        thumbnail_ = services_->media().storedFile(attachment_->thumbStorageKey, owner());
    // Progress and failure belong to the old key. They must be cleared before `follow()`, which
    // may set the progress of a transfer already running for the new one.
    progress_.reset();
    failure_.reset();
    follow();
    emit changed();
    if (file_ || pastWindow()) return;
    if (!thumbnail_) spawn(fetchThumbnail(), "attachment thumbnail");
    spawn(autoDownload(), "attachment auto-download");
}

QCoro::Task<void> AttachmentTile::fetchThumbnail() {
    if (!attachment_ || attachment_->isFile() || !services_) co_return;
    const QString thumbKey = attachment_->thumbStorageKey;
    // The key and owner are noted before the wait, to compare with the tile's own afterwards.
    const MediaOwner began = owner();
    auto loading = guarded(lifetime_, services_->media().thumbnail(*attachment_, began));
    const std::optional<QString> found = co_await std::move(loading);
    if (!found || file_ || !attachment_) co_return;
    // The tile has moved to other media while the thumbnail loaded, so the late result is dropped.
    if (attachment_->thumbStorageKey != thumbKey || owner() != began) co_return;
    thumbnail_ = found;
    emit changed();
}

QCoro::Task<void> AttachmentTile::autoDownload() {
    if (!services_ || !services_->media().hasAutoDownload()) co_return;
    // Any recorded failure stops this, so a download marked as failed waits for a click.
    if (!facts().canDownloadNow()) co_return;
    auto asking = guarded(lifetime_, services_->media().shouldAutoDownload());
    const bool yes = co_await std::move(asking);
    if (!yes) co_return;
    // A click while the policy was asked wins.
    if (facts().canDownloadNow()) startDownload(false);
}

// `asked` marks a click by the user. `transferFinished()` uses it to report low storage or a plain
// failure, which an automatic download passes over in silence.
void AttachmentTile::startDownload(bool asked) {
    AttachmentMedia* media = services_ ? &services_->media() : nullptr;
    if (!media || !attachment_) return;
    // Set before the board starts, because the signal handlers ignore a tile without progress.
    progress_ = 0.0;
    failure_.reset();
    asked_ = asked;
    TransferBoard& board = services_->transfers();
    const QString key = boardKey();
    // The attachment and owner are captured as copies, so the transfer keeps its inputs if the
    // tile moves on; `media` is a bare pointer and must outlive the call. If `start()` returns
    // false, the progress the board holds for this key replaces the 0.0.
    if (!board.start(key, [media, attachment = *attachment_, owner = owner()](TransferBoard::Progress onProgress) {
            return media->download(attachment, owner, std::move(onProgress));
        }))
        progress_ = board.progress(key);
    emit changed();
}

void AttachmentTile::transferProgressed(const QString& key, double fraction) {
    // The board's signals cover other tiles' transfers too, and one for this key is also ignored
    // while the tile shows no download.
    if (key != boardKey() || !progress_) return;
    progress_ = fraction;
    emit changed();
}

void AttachmentTile::transferFinished(const QString& key, TransferEnd end, std::optional<TileFailure> failure) {
    if (key != boardKey() || !progress_) return;
    progress_.reset();
    switch (end) {
    case TransferEnd::done:
        // The path is not part of the signal, so it is looked up again.
        lookUpFile();
        break;
    case TransferEnd::paused:
        if (asked_) emit toast(texts::kStorageLow.pick(language_), true);
        break;
    case TransferEnd::failed:
        // An unavailable or unreadable result is recorded in either case, a plain failure only
        // after a click. An automatic download that just failed therefore leaves the ordinary
        // download control, and a failure with no stated kind counts as `failed`.
        if ((failure && *failure != TileFailure::failed) || asked_) failure_ = failure.value_or(TileFailure::failed);
        break;
    }
    asked_ = false;
    emit changed();
}

// Returns the name of the action for the caller to carry out; only a download is begun here. An
// empty string means there is nothing to do.
QString AttachmentTile::click() {
    const TileFacts f = facts();
    switch (clickOf(f)) {
    case TileClick::retry:
        return QStringLiteral("retry");
    case TileClick::open:
        if (f.file) return QStringLiteral("openFile");
        return f.video ? QStringLiteral("openVideo") : QStringLiteral("openPhoto");
    case TileClick::download:
        if (!services_) return {};
        startDownload(true);
        return QStringLiteral("download");
    case TileClick::nothing:
        break;
    }
    return {};
}

void AttachmentTile::pictureFailed() {
    // A repeated report of the same broken picture sends no further signal.
    if (failure_ == TileFailure::unreadable) return;
    failure_ = TileFailure::unreadable;
    emit changed();
}

void AttachmentTile::withOpenableFile(const QJSValue& then) {
    spawn(copyForOpening(then), "copy attachment for opening");
}

// `then` is taken by value so that it survives the suspension. It receives an empty string when no
// file is stored or no copy could be made.
QCoro::Task<void> AttachmentTile::copyForOpening(QJSValue then) {
    std::optional<QString> path;
    if (services_ && attachment_ && file_) {
        auto copying = guarded(
            lifetime_, services_->media().openableFile(attachment_->filename, owner(), attachment_->storageKey));
        path = co_await std::move(copying);
    }
    if (!then.isCallable()) co_return;
    then.call({path.value_or(QString())});
}

void AttachmentTile::saveAs(const QString& path) {
    if (!services_ || path.isEmpty()) return;
    // Spawned without the `lifetime_` guard that `copyForOpening()` uses, as nothing in the tile
    // is touched once the save ends.
    spawn(services_->media().saveAs(path, attachment_ ? attachment_->filename : QString()), "save attachment");
}

void AttachmentTile::showInFolder(const QString& path) {
    if (!services_ || path.isEmpty()) return;
    spawn(services_->media().showInFolder(path), "show attachment in folder");
}

}  // namespace kavru::thread
