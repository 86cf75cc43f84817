#pragma once

// Media and link targets that hold nothing and open nothing, for the views a
// test draws without the thread's own fakes: no attachment is stored or
// fetched, and links go nowhere.

#include "shared/thread/thread_ports.h"

namespace kavru::thread::test {

class NoAttachmentMedia final : public AttachmentMedia {
public:
    std::optional<QString> storedFile(const QString&, const MediaOwner&) override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> openableFile(QString, MediaOwner, QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> thumbnail(ThreadAttachment, MediaOwner) override { co_return std::nullopt; }
    QCoro::Task<void> download(ThreadAttachment, MediaOwner, Progress) override { co_return; }
    bool hasAutoDownload() const override { return false; }
    QCoro::Task<bool> shouldAutoDownload() override { co_return false; }
    QCoro::Task<void> openWithOs(QString) override { co_return; }
    QCoro::Task<void> saveAs(QString, QString) override { co_return; }
    QCoro::Task<void> showInFolder(QString) override { co_return; }
};

class NoLinkTargets final : public LinkTargets {
public:
    QString webHost() const override { return QStringLiteral("kavru.app"); }
    void openExternally(const QUrl&) override {}
    void openAppLink(const QUrl&, std::optional<QString>, std::function<void(QString)>) override {}
    std::optional<QString> signedInAccount() const override { return std::nullopt; }
};

}  // namespace kavru::thread::test
