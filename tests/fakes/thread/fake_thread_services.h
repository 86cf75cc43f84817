#pragma once

// Fakes of the thread's faces: media whose downloads the test finishes by
// hand (and counts), and link targets that record what was opened.

// moc cannot read the standard concepts these headers pull in.
#ifndef Q_MOC_RUN
#include "base/async/completer.h"
#include "core/media/attachment_download.h"
#include "core/media/transfer_failure.h"
#include "shared/thread/thread_ports.h"
#endif

#include <QObject>
#include <QStringList>

#include <map>
#include <vector>

namespace kavru::thread::test {

class FakeAttachmentMedia : public QObject, public AttachmentMedia {
    Q_OBJECT
    Q_PROPERTY(int downloadsStarted READ downloadsStarted NOTIFY recorded)
    Q_PROPERTY(QStringList opened MEMBER opened NOTIFY recorded)
public:
    struct Running {
        QString storageKey;
        MediaOwner owner;
        Progress onProgress;
        Completer<void> done;
    };

    // Files by "key|owner".
    std::map<QString, QString> files;
    std::optional<QString> thumbnailAnswer;
    std::optional<bool> autoDownload;  // none: no policy
    std::vector<std::shared_ptr<Running>> downloads;
    int thumbnailCalls = 0;
    QStringList opened;
    QStringList savedAs;
    QStringList shownInFolder;
    bool holdsCopies = false;
    std::vector<Completer<void>> copyHolds;

    static QString keyOf(const QString& key, const MediaOwner& owner) { return key + u'|' + owner.toString(); }
    int downloadsStarted() const { return static_cast<int>(downloads.size()); }

    std::optional<QString> storedFile(const QString& storageKey, const MediaOwner& owner) override {
        const auto it = files.find(keyOf(storageKey, owner));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    QCoro::Task<std::optional<QString>> openableFile(QString filename, MediaOwner owner, QString storageKey) override {
        if (holdsCopies) {
            Completer<void> hold;
            copyHolds.push_back(hold);
            auto waiting = hold.future();
            co_await std::move(waiting);
        }
        if (!storedFile(storageKey, owner)) co_return std::nullopt;
        co_return QStringLiteral("/open/") + filename;
    }
    // Readable copies wait until released (a large file being copied).
    Q_INVOKABLE void holdCopies(bool hold) { holdsCopies = hold; }
    Q_INVOKABLE void releaseCopies() {
        const auto holds = std::move(copyHolds);
        copyHolds.clear();
        for (auto hold : holds) hold.complete();
    }
    QCoro::Task<std::optional<QString>> thumbnail(ThreadAttachment, MediaOwner) override {
        ++thumbnailCalls;
        co_return thumbnailAnswer;
    }
    QCoro::Task<void> download(ThreadAttachment attachment, MediaOwner owner, Progress onProgress) override {
        auto running = std::make_shared<Running>();
        running->storageKey = attachment.storageKey;
        running->owner = owner;
        running->onProgress = std::move(onProgress);
        downloads.push_back(running);
        emit recorded();
        auto waiting = running->done.future();
        co_await std::move(waiting);
    }
    bool hasAutoDownload() const override { return autoDownload.has_value(); }
    QCoro::Task<bool> shouldAutoDownload() override { co_return autoDownload.value_or(false); }
    QCoro::Task<void> openWithOs(QString path) override {
        opened << path;
        emit recorded();
        co_return;
    }
    QCoro::Task<void> saveAs(QString path, QString) override {
        savedAs << path;
        co_return;
    }
    QCoro::Task<void> showInFolder(QString path) override {
        shownInFolder << path;
        co_return;
    }

    // Finishing the last download.
    Q_INVOKABLE void progressLast(double received, double total) {
        downloads.back()->onProgress(static_cast<int64_t>(received), static_cast<int64_t>(total));
    }
    Q_INVOKABLE void finishLast(const QString& file) {
        const auto& last = downloads.back();
        files[keyOf(last->storageKey, last->owner)] = file;
        last->done.complete();
    }
    void failLast(std::exception_ptr error) { downloads.back()->done.fail(std::move(error)); }
    Q_INVOKABLE void failLastPlainly() { failLast(std::make_exception_ptr(std::runtime_error("network"))); }
    Q_INVOKABLE void failLastUnavailable() {
        failLast(std::make_exception_ptr(media::AttachmentTransferFailure::of(media::AttachmentProblem::unavailable)));
    }
    Q_INVOKABLE void pauseLast() { failLast(std::make_exception_ptr(media::DownloadPausedException())); }

signals:
    void recorded();
};

class FakeLinkTargets : public QObject, public LinkTargets {
    Q_OBJECT
    Q_PROPERTY(QStringList external MEMBER external NOTIFY recorded)
    Q_PROPERTY(QStringList appLinks MEMBER appLinks NOTIFY recorded)
    // The confirming account of each app link ("" for none).
    Q_PROPERTY(QStringList confirmations MEMBER confirmations NOTIFY recorded)
public:
    QStringList external;
    QStringList appLinks;
    QStringList confirmations;
    std::optional<QString> account = QStringLiteral("me");
    // The failure callback of the latest app link.
    std::function<void(QString)> failLast;

    QString webHost() const override { return QStringLiteral("kavru.app"); }
    void openExternally(const QUrl& url) override {
        external << url.toString();
        emit recorded();
    }
    void openAppLink(const QUrl& url, std::optional<QString> confirmedBy,
                     std::function<void(QString)> onFailure) override {
        appLinks << url.toString();
        confirmations << confirmedBy.value_or(QString());
        failLast = std::move(onFailure);
        emit recorded();
    }
    std::optional<QString> signedInAccount() const override { return account; }

signals:
    void recorded();
};

}  // namespace kavru::thread::test
