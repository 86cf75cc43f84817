#include "shared/thread/transfer_board.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/media/attachment_download.h"
#include "core/media/transfer_failure.h"

namespace kavru::thread {

TransferBoard::~TransferBoard() = default;

QString TransferBoard::keyOf(const QString& storageKey, const QString& ownerText) {
    return storageKey + u'|' + ownerText;
}

double TransferBoard::progress(const QString& key) const {
    const auto it = running_.find(key);
    return it == running_.end() ? 0.0 : it->second;
}

bool TransferBoard::start(const QString& key, Transfer transfer) {
    if (running(key)) return false;
    running_[key] = 0.0;
    spawn(run(key, std::move(transfer)), "attachment transfer");
    return true;
}

QCoro::Task<void> TransferBoard::run(QString key, Transfer transfer) {
    const auto guard = lifetime_.guard();
    TransferEnd end = TransferEnd::done;
    std::optional<TileFailure> failure;
    Progress onProgress = [this, guard, key](int64_t received, int64_t total) {
        if (!guard.alive() || total <= 0) return;
        const auto it = running_.find(key);
        if (it == running_.end()) return;
        it->second = static_cast<double>(received) / static_cast<double>(total);
        emit progressed(key, it->second);
    };
    try {
        auto transferring = guarded(guard, transfer(std::move(onProgress)));
        co_await std::move(transferring);
    } catch (const OwnerGone&) {
        throw;
    } catch (const media::DownloadPausedException&) {
        end = TransferEnd::paused;
    } catch (const media::AttachmentTransferFailure& f) {
        end = TransferEnd::failed;
        switch (f.kind()) {
        case media::AttachmentFailureKind::failed:
            failure = TileFailure::failed;
            break;
        case media::AttachmentFailureKind::unavailable:
            failure = TileFailure::unavailable;
            break;
        case media::AttachmentFailureKind::unreadable:
            failure = TileFailure::unreadable;
            break;
        }
    } catch (...) {
        end = TransferEnd::failed;
    }
    running_.erase(key);
    emit finished(key, end, failure);
}

}  // namespace kavru::thread
