// One device's media layer in a process of its own, so a test can kill it
// at any moment of an upload and start it again over the same folder (its
// database, staging, media store and keychain file).
//
//   kavru_upload_peer <service> <folder> <user id> <device id> <access> <refresh> send <file>
//       stages the file for a direct message ("staged"), uploads it ("done
//       <the sent attachment description, serialised, base64>") and
//       completes it as the send of its message does.
//   kavru_upload_peer <service> <folder> <user id> <device id> <access> <refresh> resume
//       carries every pending upload to its end ("done <description>" or
//       "failed <blob id>"), then "finished".
// The tokens are written to the keychain only when it holds none yet.
#include "core/media/attachment_download.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_service.h"
#include "core/media/attachment_uploads.h"
#include "core/media/blob_transport.h"
#include "core/media/media_store.h"
#include "core/network/api_client.h"
#include "core/network/network_module.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "platform/keychain/file_keychain_store.h"
#include "platform/media/device_media_platform.h"

#include "base/random/random_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

using namespace kavru;
using namespace kavru::media;

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto watch = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = watch(std::move(task));
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

void awaitVoid(QCoro::Task<void> task) {
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    await(wrapped(std::move(task)));
}

QString doneText(const chat::v1::Attachment& sent) {
    return QString::fromLatin1(QByteArray::fromStdString(sent.SerializeAsString()).toBase64());
}

struct UploadPeer {
    UploadPeer(const QString& base, const QString& folder)
        : keychain(QDir(folder).filePath(QStringLiteral("keychain.json"))),
          storage(keychain, [base] { return base; }),
          tokens(std::make_shared<TokenStorageTokens>(storage)),
          http(buildApiHttpClient(
              tokens, [](std::optional<QString>) -> QCoro::Task<> { co_return; }, ApiClientHooks{}, QUrl(base),
              std::make_unique<QtHttpTransport>(15000))),
          api(std::make_shared<ApiClient>(http)),
          platform(nullptr, Clock::system(), QDir(folder).filePath(QStringLiteral("media")),
                   QDir(folder).filePath(QStringLiteral("posters"))),
          db(Clock::system(), keychain, QStringList{},
             [&] {
                 storage::AppDatabaseOptions o;
                 o.folder = QDir(folder).filePath(QStringLiteral("data"));
                 return o;
             }()),
          service(api),
          transport(Clock::system()),
          store(db, platform, Clock::system()),
          uploads(db, service, transport, store, platform, Clock::system(), RandomSource::system()) {}

    FileKeychainStore keychain;
    TokenStorage storage;
    std::shared_ptr<SessionTokens> tokens;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<ApiClient> api;
    DeviceMediaPlatform platform;
    storage::AppDatabase db;
    ApiAttachmentService service;
    HttpBlobTransport transport;
    MediaStore store;
    AttachmentUploadManager uploads;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 8) {
        std::fprintf(stderr,
                     "usage: kavru_upload_peer <service> <folder> <user> <device> <access> <refresh> "
                     "send <file> | resume\n");
        return 2;
    }
    try {
        QDir().mkpath(args[2]);
        UploadPeer peer(args[1], args[2]);
        if (!await(peer.storage.getAccessToken())) {
            awaitVoid(peer.storage.saveTokens(args[5], args[6], args[3], args[4].toLongLong()));
        }
        awaitVoid(peer.db.open());
        awaitVoid(peer.store.ensureReady());
        if (args[7] == QStringLiteral("send") && args.size() >= 9) {
            AttachmentSender sender(peer.platform);
            const QString name = QFileInfo(args[8]).fileName();
            const auto description = await(sender.describeFile(args[8], name));
            const QString blobId =
                await(peer.uploads.stageFile(QStringLiteral("conv"), description, QStringLiteral("m1"), args[8]));
            say(QStringLiteral("staged ") + blobId);
            const auto sent = await(peer.uploads.run(blobId));
            say(QStringLiteral("done ") + doneText(sent));
            // The message that carries it has gone out: the staged copy goes.
            awaitVoid(peer.uploads.complete(blobId));
            return 0;
        }
        if (args[7] == QStringLiteral("resume")) {
            for (const auto& row : await(peer.uploads.pending())) {
                try {
                    const auto sent = await(peer.uploads.run(row.blobId));
                    say(QStringLiteral("done ") + doneText(sent));
                    awaitVoid(peer.uploads.complete(row.blobId));
                } catch (const std::exception& e) {
                    say(QStringLiteral("failed ") + row.blobId);
                    std::fprintf(stderr, "kavru_upload_peer: %s\n", e.what());
                }
            }
            say(QStringLiteral("finished"));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavru_upload_peer: %s\n", e.what());
        return 1;
    }
    return 2;
}
