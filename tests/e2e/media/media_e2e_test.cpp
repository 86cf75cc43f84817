// Attachments sent between real clients through the development service
// and its bucket: staging, minting, uploads with thumbnails and parts,
// resumption after a crash, grants, downloads, verification and refusals.

#include "tests/e2e/network/net_rig.h"
#include "tests/fakes/media/test_video.h"
#include "tests/unit/media/problem_of.h"

#include "core/media/attachment_download.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/blurhash.h"
#include "platform/media/device_media_platform.h"
#include "core/media/media_store.h"
#include "core/media/streamed_blobs.h"
#include "core/media/thumbnail_loader.h"
#include "core/media/transfer_failure.h"

#include "base/random/random_source.h"
#include "core/network/invite_api.h"
#include "core/network/server_api.h"
#include "core/network/ws_manager.h"
#include "core/storage/app_database.h"
#include "core/sync/outbound/upload_resumer.h"
#include "core/storage/app_database.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/e2e/small_disk.h"
#include "platform/keychain/file_keychain_store.h"

#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "host/media_channel.h"

#include <QBuffer>
#include <QProcess>
#include <QSet>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>
#include <random>

namespace kavru::nete2e {
namespace {

using namespace kavru::media;
using kavru::media::test::problemOf;

// A transport that can stop the process "dead" after some blob uploads, or
// run a step before each upload; it records the part of every blob upload.
class Interrupting : public BlobTransport {
public:
    explicit Interrupting(BlobTransport& inner) : inner_(inner) {}
    QCoro::Task<QString> put(QString address, Bytes body) override {
        if (beforePut) beforePut();
        auto putting = inner_.put(address, std::move(body));
        co_return co_await std::move(putting);
    }
    QCoro::Task<QString> putFile(QString address, QString path, int64_t offset, int64_t length) override {
        if (beforePut) beforePut();
        if (crashAfterBlobPuts >= 0 && blobPuts_ >= crashAfterBlobPuts) throw std::runtime_error("the process ended");
        ++blobPuts_;
        partsPut.push_back(QUrl(address).path().section(u'/', -1).toLongLong());
        auto putting = inner_.putFile(address, path, offset, length);
        co_return co_await std::move(putting);
    }
    QCoro::Task<Bytes> get(QString address, BlobProgress onProgress, int64_t maxBytes) override {
        auto getting = inner_.get(address, std::move(onProgress), maxBytes);
        co_return co_await std::move(getting);
    }
    QCoro::Task<void> getToFile(QString address, QString path, BlobProgress onProgress, int64_t maxBytes) override {
        auto getting = inner_.getToFile(address, path, std::move(onProgress), maxBytes);
        co_await std::move(getting);
    }
    int crashAfterBlobPuts = -1;
    std::function<void()> beforePut;
    std::vector<int64_t> partsPut;  // the last path segment of each blob upload

private:
    BlobTransport& inner_;
    int blobPuts_ = 0;
};

// One device's media layer over its own database and folders.
struct MediaClient {
    // `host`: the host's end of the media channel (free space), none by default.
    MediaClient(ClientRig& rig, const QString& folder, Clock& clock, const KavruMessenger* host = nullptr)
        : platform(host, Clock::system(), QDir(folder).filePath(QStringLiteral("media")),
                   QDir(folder).filePath(QStringLiteral("posters"))),
          db(Clock::system(), keychain, QStringList{},
             [&] {
                 storage::AppDatabaseOptions o;
                 o.folder = QDir(folder).filePath(QStringLiteral("data"));
                 return o;
             }()),
          service(rig.api),
          transport(clock),
          interrupting(transport),
          store(db, platform, Clock::system()),
          guard(platform),
          uploads(db, service, interrupting, store, platform, Clock::system(), RandomSource::system()),
          downloads(service, transport, store, guard, Clock::system()),
          thumbnails(service, transport, store) {}

    DeviceMediaPlatform platform;  // without a host: nothing excluded, free space unknown
    MemoryKeychainStore keychain;
    storage::AppDatabase db;
    ApiAttachmentService service;
    HttpBlobTransport transport;
    Interrupting interrupting;
    MediaStore store;
    DownloadPauseGuard guard;
    AttachmentUploadManager uploads;
    AttachmentDownloader downloads;
    ThumbnailLoader thumbnails;
};

Bytes jpegOf(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 255);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 80);
    return Bytes(out.begin(), out.end());
}

Bytes randomPayload(std::size_t n) {
    Bytes b(n);
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32*>(b.data()), static_cast<qsizetype>(n / 4));
    return b;
}

class MediaE2E : public NetE2E {
protected:
    void SetUp() override {
        NetE2E::SetUp();
        aliceRig = newClient();
        bobRig = newClient();
        alice = signUp(*aliceRig, QStringLiteral("alice"));
        bob = signUp(*bobRig, QStringLiteral("bob"));
        aliceMedia = std::make_unique<MediaClient>(*aliceRig, dir.filePath("alice"), clock);
        bobMedia = std::make_unique<MediaClient>(*bobRig, dir.filePath("bob"), clock);
        runTask(aliceMedia->db.open());
        runTask(bobMedia->db.open());
        runTask(aliceMedia->store.ensureReady());
        runTask(bobMedia->store.ensureReady());
    }
    void TearDown() override {
        aliceMedia.reset();
        bobMedia.reset();
        NetE2E::TearDown();
    }

    chat::v1::Attachment send(MediaClient& from, const char* name, const Bytes& bytes, const char* message = "m1") {
        AttachmentSender sender(from.platform);
        const auto description = runTask(sender.describe(QString::fromUtf8(name), bytes));
        const QString blobId =
            runTask(from.uploads.stage(QStringLiteral("conv"), description, QString::fromUtf8(message), bytes));
        return runTask(from.uploads.run(blobId));
    }
    MediaOwner bobsOwner() const { return {QStringLiteral("dm"), QStringLiteral("conv"), QStringLiteral("m1")}; }
    // Whether Bob's scratch folder holds nothing: no partial download.
    bool bobsScratchIsEmpty() const {
        const QDir scratch(QFileInfo(bobMedia->platform.mediaDirectoryPath()).absolutePath() +
                           QStringLiteral("/incoming"));
        return scratch.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    QTemporaryDir dir;
    std::unique_ptr<ClientRig> aliceRig, bobRig;
    Account alice, bob;
    std::unique_ptr<MediaClient> aliceMedia, bobMedia;
};

TEST_F(MediaE2E, APhotoWithItsThumbnailReachesBobVerified) {
    const Bytes photo = jpegOf(4000, 3000);
    const auto sent = send(*aliceMedia, "photo.jpg", photo);
    EXPECT_EQ(sent.width(), 4000u);
    EXPECT_FALSE(sent.thumbstoragekey().empty());
    const auto state = control->get("/_test/blobs/state?storage_key=" + sent.storagekey());
    EXPECT_EQ(state.body.value("state", std::string()), "stored");

    const auto grantsBefore = bobRig->sentTo(QStringLiteral("/v1/attachments/grant")).size();
    const auto thumb = runTask(bobMedia->thumbnails.load(sent, bobsOwner()));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(bobRig->sentTo(QStringLiteral("/v1/attachments/grant")).size(), grantsBefore + 1);
    EXPECT_EQ(QImage(*thumb).size(), QSize(512, 384));

    const Bytes got = runTask(bobMedia->downloads.download(sent, bobsOwner()));
    EXPECT_EQ(got, photo);
    const auto file = bobMedia->store.fileSync(QString::fromStdString(sent.storagekey()), bobsOwner());
    ASSERT_TRUE(file);
    EXPECT_EQ(QFileInfo(*file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    const auto placeholder = decodeBlurHash(QString::fromStdString(sent.blurhash()));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->size(), 2304u);
}

// The sync engine's resumer over a restarted client: its manager's sweep
// and pending uploads, and a retry that carries the upload to its end and
// keeps what it answers (the message that would carry it is not the point).
class RestartedUploads final : public sync::UploadResumePorts {
public:
    explicit RestartedUploads(AttachmentUploadManager& uploads) : uploads_(uploads) {}
    Subscription onConnected(std::function<void()>) override { return {}; }
    QCoro::Task<void> sweep() override {
        auto sweeping = uploads_.sweep();
        swept = co_await std::move(sweeping);
    }
    QCoro::Task<QStringList> pendingUploads() override {
        auto listing = uploads_.pending();
        const auto rows = co_await std::move(listing);
        QStringList ids;
        for (const auto& row : rows) ids << row.messageId;
        co_return ids;
    }
    QCoro::Task<sync::MessageSendResult> retryAttachment(QString messageId) override {
        retried << messageId;
        auto finding = uploads_.forMessage(messageId);
        const auto row = co_await std::move(finding);
        if (!row) co_return sync::failure(sync::MessageSendFailureReason::attachmentFailed);
        try {
            auto running = uploads_.run(row->blobId);
            sent = co_await std::move(running);
        } catch (...) {
            failed = true;
            co_return sync::failure(sync::MessageSendFailureReason::attachmentFailed);
        }
        co_return sync::MessageSendSuccess{};
    }

    std::optional<int64_t> swept;
    QStringList retried;
    std::optional<chat::v1::Attachment> sent;
    bool failed = false;

private:
    AttachmentUploadManager& uploads_;
};

// A 30 MiB video goes from its file in seven parts with a poster thumbnail.
// Alice's process ends after part 3: her services and database go. At the
// next start the sync engine's resumer sweeps and retries the pending
// upload; fresh addresses are asked for parts 4 to 7 only, only those are
// sent, and Bob's file matches the digest.
TEST_F(MediaE2E, AVideoCutAfterThreePartsResumesWithTheRest) {
    const QString video = dir.filePath("clip.mkv");
    ASSERT_TRUE(kavru::media::test::writeTestVideo(video));
    {
        // Made up to 30 MiB: players stop at the end of the recording.
        QFile f(video);
        ASSERT_TRUE(f.open(QIODevice::Append));
        const Bytes tail = randomPayload((30u << 20) - static_cast<std::size_t>(f.size()));
        f.write(reinterpret_cast<const char*>(tail.data()), static_cast<qsizetype>(tail.size()));
    }
    ASSERT_EQ(QFileInfo(video).size(), 30 << 20);
    AttachmentSender sender(aliceMedia->platform);
    const auto description = runTask(sender.describeFile(video, QStringLiteral("clip.mkv")), std::chrono::seconds(60));
    EXPECT_EQ(description.kind(), chat::v1::ATTACHMENT_KIND_VIDEO);
    EXPECT_EQ(description.width(), 320u);
    EXPECT_GT(description.duration(), 1500u);
    const QString blobId =
        runTask(aliceMedia->uploads.stageFile(QStringLiteral("conv"), description, QStringLiteral("m1"), video));
    aliceMedia->interrupting.crashAfterBlobPuts = 3;
    EXPECT_THROW(runTask(aliceMedia->uploads.run(blobId), std::chrono::seconds(120)), std::runtime_error);
    EXPECT_EQ(aliceMedia->interrupting.partsPut, (std::vector<int64_t>{1, 2, 3}));

    // The process ends: every service of the first run goes and its database
    // is closed. The next start opens them afresh over the same folders.
    aliceMedia.reset();
    aliceMedia = std::make_unique<MediaClient>(*aliceRig, dir.filePath("alice"), clock);
    runTask(aliceMedia->db.open());
    runTask(aliceMedia->store.ensureReady());
    const auto row = runTask(aliceMedia->uploads.forMessage(QStringLiteral("m1")));
    ASSERT_TRUE(row && row->storageKey);
    EXPECT_EQ(partCountOf(row->cipherSize, row->partSize), 7);
    const auto before = control->get("/_test/blobs/state?storage_key=" + row->storageKey->toStdString());
    EXPECT_EQ(before.body.value("parts_uploaded", Json()).dump(), "3");
    const std::size_t requestsBefore = aliceRig->log->size();

    RestartedUploads ports(aliceMedia->uploads);
    sync::AttachmentUploadResumer resumer(ports);
    runTask(resumer.start());
    ASSERT_TRUE(waitUntil([&] { return ports.sent.has_value() || ports.failed; }, 120000));
    ASSERT_FALSE(ports.failed);
    EXPECT_EQ(ports.swept, 0) << "nothing is old enough to be swept";
    EXPECT_EQ(ports.retried, QStringList{QStringLiteral("m1")});
    resumer.dispose();
    const chat::v1::Attachment sent = *ports.sent;

    std::vector<Json> reminted;
    for (std::size_t i = requestsBefore; i < aliceRig->log->size(); ++i) {
        const Exchange& e = (*aliceRig->log)[i];
        EXPECT_NE(e.path, QStringLiteral("/v1/attachments/mint")) << "the upload keeps its mint";
        if (e.path.endsWith(QLatin1String("/parts")) && e.json) reminted.push_back((*e.json)["parts"]);
    }
    ASSERT_EQ(reminted.size(), 1u) << "one request for fresh addresses";
    EXPECT_EQ(reminted[0], Json::array({4, 5, 6, 7})) << "only for the parts the bucket does not hold";
    EXPECT_EQ(aliceMedia->interrupting.partsPut, (std::vector<int64_t>{4, 5, 6, 7}));
    EXPECT_EQ(aliceRig->sentTo(QStringLiteral("/v1/attachments/mint")).size(), 1u);
    EXPECT_FALSE(sent.thumbstoragekey().empty());

    const auto thumb = runTask(bobMedia->thumbnails.load(sent, bobsOwner()));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(QImage(*thumb).size(), QSize(320, 180));
    const QString kept = runTask(bobMedia->downloads.downloadToStore(sent, bobsOwner()), std::chrono::seconds(120));
    const auto keptDigest = runTask(digestOfFile(kept));
    EXPECT_EQ(keptDigest.length, 30 << 20);
    EXPECT_TRUE(keptDigest.sha256 == Bytes(sent.digest().begin(), sent.digest().end()));
}

// A channel upload is carried but never committed by its sender: the
// channel message that names it completes it, and a member downloads it
// with the key the channel's grant hands out.
TEST_F(MediaE2E, AChannelUploadIsCompletedByItsMessageAndOpensWithTheGrantKey) {
    const ServerApi aliceServers(aliceRig->api);
    const ServerSummary server = runTask(aliceServers.createServer(QStringLiteral("Files")));
    QString channelId;
    for (const auto& ch : runTask(aliceServers.listChannels(server.id)))
        if (ch.kind == ChannelKind::text) channelId = ch.id;
    ASSERT_FALSE(channelId.isEmpty());
    const ServerInviteCode invite = runTask(ServerInviteApi(aliceRig->api).sharedCode(server.id));
    runTask(ServerInviteApi(bobRig->api).redeem(invite.code));

    const QString path = dir.filePath("notes.txt");
    const Bytes notes = randomPayload(9000);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(notes.data()), static_cast<qsizetype>(notes.size()));
    }
    AttachmentSender sender(aliceMedia->platform);
    const auto description = runTask(sender.describeFile(path, QStringLiteral("notes.txt")));
    const QString clientId = QStringLiteral("client-1");
    const QString blobId = runTask(
        aliceMedia->uploads.stageFile(channelId, description, clientId, path, server.id, QStringLiteral("com")));
    const StagedAttachment staged = runTask(aliceMedia->uploads.carry(blobId));
    const std::string key = staged.attachment.storagekey();
    EXPECT_EQ(key.substr(0, 4), "com/");
    EXPECT_EQ(control->get("/_test/blobs/state?storage_key=" + key).body.value("state", std::string()), "uploaded");
    for (const auto& e : *aliceRig->log)
        EXPECT_FALSE(e.path.endsWith(QLatin1String("/commit"))) << e.path.toStdString();

    auto ws = aliceRig->makeWs();
    runTask(ws->start());
    ASSERT_TRUE(waitUntil([&] { return ws->state() == WsConnectionState::connected; }));
    ws->sendChannelMessage(channelId, clientId, QString(), channelAttachmentWire(staged));
    ASSERT_TRUE(waitUntil([&] {
        return control->get("/_test/blobs/state?storage_key=" + key).body.value("state", std::string()) == "stored";
    }));
    runTask(aliceMedia->uploads.complete(blobId));

    ApiChannelAttachmentService bobsGrants(bobRig->api);
    ChannelAttachmentDownloader bobsDownloads(bobsGrants, bobMedia->transport, bobMedia->store, bobMedia->guard);
    const QString kept = runTask(bobsDownloads.downloadToStore(channelId, QStringLiteral("notes.txt"),
                                                               QStringLiteral("1"), 9000, QString::fromStdString(key)));
    const auto got = runTask(digestOfFile(kept));
    EXPECT_EQ(got.length, 9000);
    EXPECT_TRUE(got.sha256 == Bytes(description.digest().begin(), description.digest().end()));
}

TEST_F(MediaE2E, RefusalsOfTheBucketAndTheService) {
    // Addresses that expire before the upload: refused, then a fresh mint.
    const Bytes note = randomPayload(4000);
    AttachmentSender sender(aliceMedia->platform);
    const auto description = runTask(sender.describe(QStringLiteral("note.bin"), note));
    const QString blobId =
        runTask(aliceMedia->uploads.stage(QStringLiteral("conv"), description, QStringLiteral("m1"), note));
    bool expired = false;
    aliceMedia->interrupting.beforePut = [&] {
        if (!expired) control->post("/_test/attachments/expire-addresses");
        expired = true;
    };
    EXPECT_THROW(runTask(aliceMedia->uploads.run(blobId)), BlobUrlExpired);
    const auto sent = runTask(aliceMedia->uploads.run(blobId));
    EXPECT_EQ(aliceRig->sentTo(QStringLiteral("/v1/attachments/mint")).size(), 2u);

    // A corrupted body opens nowhere and nothing is kept.
    control->post("/_test/blobs/corrupt", Json{{"storage_key", sent.storagekey()}});
    EXPECT_EQ(problemOf([&] { runTask(bobMedia->downloads.download(sent, bobsOwner())); }),
              AttachmentProblem::unopenable);
    EXPECT_FALSE(bobMedia->store.fileSync(QString::fromStdString(sent.storagekey()), bobsOwner()));

    // Broken in the middle of a blob of several segments: refused as it
    // arrives, and nothing is left behind.
    const auto large = send(*aliceMedia, "large.bin", randomPayload(3u << 20), "m3");
    control->post("/_test/blobs/corrupt", Json{{"storage_key", large.storagekey()}});
    EXPECT_EQ(problemOf([&] { runTask(bobMedia->downloads.download(large, bobsOwner())); }),
              AttachmentProblem::unopenable);
    EXPECT_FALSE(bobMedia->store.fileSync(QString::fromStdString(large.storagekey()), bobsOwner()));
    EXPECT_TRUE(bobsScratchIsEmpty());

    // A forwarded copy reaches Carol; a deleted body is unavailable.
    const auto other = send(*aliceMedia, "other.bin", note, "m2");
    const auto copy = runTask(aliceMedia->uploads.copyForForward(other));
    auto carolRig = newClient();
    signUp(*carolRig, QStringLiteral("carol"));
    MediaClient carol(*carolRig, dir.filePath("carol"), clock);
    runTask(carol.db.open());
    EXPECT_EQ(
        runTask(carol.downloads.download(copy, {QStringLiteral("dm"), QStringLiteral("c2"), QStringLiteral("m9")})),
        note);
    control->post("/_test/blobs/delete", Json{{"storage_key", other.storagekey()}});
    EXPECT_EQ(problemOf([&] { runTask(bobMedia->downloads.download(other, bobsOwner())); }),
              AttachmentProblem::unavailable);
}

// A part whose address the bucket refuses on its way is sent again, whole, at
// a fresh address of the same upload, and the blob reads back intact.
TEST_F(MediaE2E, ARefusedPartIsSentAgainAtAFreshAddress) {
    control->post("/_test/attachments/config", Json{{"part_size", 1 << 20}, {"multipart_above", 1 << 20}});
    const Bytes payload = randomPayload((3u << 20) + 12345);
    AttachmentSender sender(aliceMedia->platform);
    const auto description = runTask(sender.describe(QStringLiteral("parts.bin"), payload));
    const QString blobId =
        runTask(aliceMedia->uploads.stage(QStringLiteral("conv"), description, QStringLiteral("m1"), payload));
    int puts = 0;
    aliceMedia->interrupting.beforePut = [&] {
        if (++puts == 2) control->post("/_test/attachments/expire-addresses");
    };
    const auto sent = runTask(aliceMedia->uploads.run(blobId), std::chrono::seconds(60));
    const std::vector<int64_t>& parts = aliceMedia->interrupting.partsPut;
    ASSERT_GE(parts.size(), 3u);
    EXPECT_EQ(std::vector<int64_t>(parts.begin(), parts.begin() + 3), (std::vector<int64_t>{1, 2, 2}))
        << "part 2 was refused and sent again";
    EXPECT_EQ(parts.back(), 4);
    EXPECT_EQ(aliceRig->sentTo(QStringLiteral("/v1/attachments/mint")).size(), 1u) << "the same upload went on";
    EXPECT_EQ(runTask(bobMedia->downloads.download(sent, bobsOwner()), std::chrono::seconds(60)), payload);
}

// Reads the storage key minted for the upload of `messageId` into `key`.
QCoro::Task<void> readStorageKey(AttachmentUploadManager& uploads, QString messageId, QString* key) {
    auto reading = uploads.forMessage(messageId);
    const auto row = co_await std::move(reading);
    if (row && row->storageKey) *key = *row->storageKey;
}

// A cancel while a part is on its way lets that part finish; then the upload
// is abandoned: the bucket keeps nothing of it, and nothing stays staged.
TEST_F(MediaE2E, ACancelDuringAPartLeavesNothing) {
    control->post("/_test/attachments/config", Json{{"part_size", 1 << 20}, {"multipart_above", 1 << 20}});
    const Bytes payload = randomPayload(3u << 20);
    AttachmentSender sender(aliceMedia->platform);
    const auto description = runTask(sender.describe(QStringLiteral("parts.bin"), payload));
    const QString blobId =
        runTask(aliceMedia->uploads.stage(QStringLiteral("conv"), description, QStringLiteral("m1"), payload));
    const QString staged = runTask(aliceMedia->store.stagingPath(blobId));
    ASSERT_TRUE(QFileInfo::exists(staged));
    QString key;
    std::optional<QCoro::Task<void>> keyReading, cancelling;
    int puts = 0;
    aliceMedia->interrupting.beforePut = [&] {
        if (++puts == 1) keyReading.emplace(readStorageKey(aliceMedia->uploads, QStringLiteral("m1"), &key));
        if (puts == 2) cancelling.emplace(aliceMedia->uploads.cancel(blobId));
    };
    EXPECT_THROW(runTask(aliceMedia->uploads.run(blobId), std::chrono::seconds(60)), AttachmentUploadCancelled);
    runTask(std::move(*keyReading));
    runTask(std::move(*cancelling));
    EXPECT_EQ(aliceMedia->interrupting.partsPut, (std::vector<int64_t>{1, 2})) << "the part on its way finished";
    ASSERT_FALSE(key.isEmpty());
    const auto state = control->get("/_test/blobs/state?storage_key=" + key.toStdString());
    EXPECT_EQ(state.body.value("state", std::string()), "gone");
    EXPECT_EQ(state.body.value("bytes_on_disk", int64_t{0}), -1);
    EXPECT_EQ(state.body.value("parts_uploaded", Json()).dump(), "0") << "the parts that arrived are gone";
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_FALSE(runTask(aliceMedia->uploads.forMessage(QStringLiteral("m1"))));
}

TEST_F(MediaE2E, AStalledDownloadFailsInTime) {
    const auto sent = send(*aliceMedia, "big.bin", randomPayload(200000));
    control->post("/_test/blobs/stall", Json{{"after_bytes", 1000}, {"count", 1}});
    bool progressed = false;
    auto fetching = bobMedia->downloads.download(sent, bobsOwner(), [&](int64_t, int64_t) { progressed = true; });
    auto watch = [&]() -> QCoro::Task<Bytes> {
        while (!progressed) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        clock.advance(60000);
        co_return co_await std::move(fetching);
    };
    try {
        runTask(watch());
        ADD_FAILURE() << "the stalled download finished";
    } catch (const BlobTransferFailed& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the transfer stalled"));
    }
    // Given up half-way, the download stores nothing and leaves no partial file.
    EXPECT_FALSE(bobMedia->store.fileSync(QString::fromStdString(sent.storagekey()), bobsOwner()));
    EXPECT_TRUE(bobsScratchIsEmpty());
}

// Bob's database and media on a small file system that fills up. With the
// host telling the free space, a download without room to spare is paused
// ("no space"); without it, the write that finds the disk full fails. Either
// way nothing is kept, and the same download goes through once space is back.
TEST_F(MediaE2E, ADownloadWithoutRoomFailsKeepingNothingAndGoesThroughOnceSpaceIsBack) {
    struct Case {
        const char* name;
        bool hostTellsFreeSpace;
    };
    const Case cases[] = {{"paused for lack of space", true}, {"the write finds the disk full", false}};
    const Bytes photo = jpegOf(1200, 900);
    const auto sent = send(*aliceMedia, "photo.jpg", photo);
    const QString key = QString::fromStdString(sent.storagekey());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QStringLiteral("bob-small-%1").arg(c.hostTellsFreeSpace));
        kavru::test::SmallDisk disk(folder, 32LL << 20);
        if (!disk.mounted()) GTEST_SKIP() << "a size-limited tmpfs cannot be mounted here (" << disk.why() << ")";
        LinkedMessengers link;
        MethodChannel hostSide(QString::fromLatin1(host::kMediaChannel), link.host());
        hostSide.setMethodCallHandler(host::handleMediaCall);
        auto bobOnDisk =
            std::make_unique<MediaClient>(*bobRig, folder, clock, c.hostTellsFreeSpace ? link.app() : nullptr);
        runTask(bobOnDisk->db.open());
        runTask(bobOnDisk->store.ensureReady());
        if (!c.hostTellsFreeSpace) disk.fill();

        try {
            runTask(bobOnDisk->downloads.download(sent, bobsOwner()));
            ADD_FAILURE() << "a download without room went through";
        } catch (const DownloadPausedException&) {
            EXPECT_TRUE(c.hostTellsFreeSpace) << "paused though the free space was unknown";
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.hostTellsFreeSpace) << "not paused: " << e.what();
        }
        EXPECT_FALSE(bobOnDisk->store.fileSync(key, bobsOwner()));
        const QDir scratch(QFileInfo(bobOnDisk->platform.mediaDirectoryPath()).absolutePath() +
                           QStringLiteral("/incoming"));
        EXPECT_TRUE(scratch.entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

        // Space back: the next attempt checks again and goes through.
        if (c.hostTellsFreeSpace) {
            ASSERT_TRUE(disk.resize(512LL << 20));
        } else {
            disk.release();
        }
        EXPECT_EQ(runTask(bobOnDisk->downloads.download(sent, bobsOwner())), photo);
        EXPECT_TRUE(bobOnDisk->store.fileSync(key, bobsOwner()));
        const QString integrity = runTask(bobOnDisk->db.run([](storage::Conn& conn) {
            QStringList lines;
            conn.select(QStringLiteral("PRAGMA integrity_check"), {},
                        [&](const storage::Statement& st) { lines << st.text(0); });
            return lines.join(QLatin1Char('\n'));
        }));
        EXPECT_EQ(integrity, QStringLiteral("ok"));
        bobOnDisk.reset();
    }
}

// The service over a data folder, so it can be killed and started again.
class MediaRestartE2E : public MediaE2E {
protected:
    QStringList serviceStorage() const override {
        return {QStringLiteral("--data"), serviceFolder.path(), QStringLiteral("--no-media-room")};
    }
    QTemporaryDir serviceFolder;
};

// The service is killed (SIGKILL) in the middle of an upload in parts and
// started again over the same data, its bucket on a new port: the upload
// resumes with fresh addresses and Bob gets exactly the file.
TEST_F(MediaRestartE2E, AnUploadInFlightResumesAfterTheServiceRestarts) {
    ASSERT_EQ(
        control->post("/_test/attachments/config", Json{{"part_size", 262144}, {"multipart_above", 262144}}).status,
        200);
    const Bytes bytes = randomPayload(3u << 20);
    const QString file = dir.filePath(QStringLiteral("report.bin"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    AttachmentSender sender(aliceMedia->platform);
    const auto description = runTask(sender.describeFile(file, QStringLiteral("report.bin")));
    const QString blobId =
        runTask(aliceMedia->uploads.stageFile(QStringLiteral("conv"), description, QStringLiteral("m1"), file));
    int puts = 0;
    aliceMedia->interrupting.beforePut = [&] {
        if (++puts == 5) service->killHard();
    };
    EXPECT_ANY_THROW(runTask(aliceMedia->uploads.run(blobId), std::chrono::seconds(60)));
    aliceMedia->interrupting.beforePut = nullptr;
    ASSERT_TRUE(service->restart());

    const auto sent = runTask(aliceMedia->uploads.run(blobId), std::chrono::seconds(60));
    EXPECT_EQ(aliceRig->sentTo(QStringLiteral("/v1/attachments/mint")).size(), 1u) << "the upload keeps its mint";
    const auto state = control->get("/_test/blobs/state?storage_key=" + sent.storagekey());
    EXPECT_EQ(state.body.value("state", std::string()), "stored");
    EXPECT_EQ(runTask(bobMedia->downloads.download(sent, bobsOwner()), std::chrono::seconds(60)), bytes);
}

// The upload program of tests/e2e/media in a process of its own, its lines read.
class UploadPeerProcess {
public:
    explicit UploadPeerProcess(const QStringList& args) {
        process_.setProgram(QStringLiteral(KAVRU_UPLOAD_PEER_BIN));
        process_.setArguments(args);
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~UploadPeerProcess() { kill(); }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();  // SIGKILL
        process_.waitForFinished(5000);
    }
    bool finishes(int capMs) {
        const bool ended = waitUntil([&] { return process_.state() == QProcess::NotRunning; }, capMs);
        return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    QStringList lines() {
        buffer_ += process_.readAllStandardOutput();
        return QString::fromUtf8(buffer_).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QProcess process_;
    QByteArray buffer_;
};

int uploadKillSetting(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Alice's upload program killed with SIGKILL at random (seeded) moments,
// while it seals and stages the file and while it uploads its parts, and
// started again each time over the same folder. The last start carries the
// upload to its end; her database passes its integrity check, nothing is
// left pending or staged, and Bob downloads exactly the file.
// KAVRU_KILL_LOOPS sets the rounds (5 by default), KAVRU_KILL_SEED the seed.
TEST_F(MediaE2E, AnUploadKilledAtRandomMomentsResumesToTheEndWithNothingLeft) {
    const int rounds = uploadKillSetting("KAVRU_KILL_LOOPS", 5);
    const auto seed = static_cast<unsigned>(uploadKillSetting("KAVRU_KILL_SEED", 37));
    std::mt19937 random(seed);
    std::cout << "upload kill loop: " << rounds << " rounds, seed " << seed << std::endl;
    // Parts of 256 KiB, so a 6 MiB file goes in many.
    ASSERT_EQ(
        control->post("/_test/attachments/config", Json{{"part_size", 262144}, {"multipart_above", 262144}}).status,
        200);
    const QString file = dir.filePath(QStringLiteral("notes.bin"));
    const Bytes bytes = randomPayload(6u << 20);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    const QString folder = dir.filePath(QStringLiteral("alice-program"));
    const QStringList who{service->base(), folder,       alice.userId, QString::number(alice.deviceId),
                          alice.access,    alice.refresh};

    std::uniform_int_distribution<int> moment(50, 1500);
    QStringList done;
    for (int round = 0; round < rounds; ++round) {
        UploadPeerProcess peer(
            who + (round == 0 ? QStringList{QStringLiteral("send"), file} : QStringList{QStringLiteral("resume")}));
        waitUntil([] { return false; }, moment(random));
        peer.kill();
        for (const QString& line : peer.lines())
            if (line.startsWith(QLatin1String("done "))) done << line.mid(5);
    }
    {
        UploadPeerProcess last(who + QStringList{QStringLiteral("resume")});
        ASSERT_TRUE(last.finishes(120000)) << last.lines().join('\n').toStdString();
        for (const QString& line : last.lines()) {
            EXPECT_FALSE(line.startsWith(QLatin1String("failed "))) << line.toStdString();
            if (line.startsWith(QLatin1String("done "))) done << line.mid(5);
        }
    }
    // One upload: every answer (one more when a kill came between the end and
    // the completion) names the same stored blob, never a second mint.
    QSet<std::string> keys;
    for (const QString& d : done) {
        chat::v1::Attachment a;
        ASSERT_TRUE(a.ParseFromString(QByteArray::fromBase64(d.toLatin1()).toStdString()));
        keys.insert(a.storagekey());
    }
    EXPECT_LE(keys.size(), 1u);

    // Alice's folder as the next start finds it.
    {
        FileKeychainStore keychain(QDir(folder).filePath(QStringLiteral("keychain.json")));
        storage::AppDatabaseOptions o;
        o.folder = QDir(folder).filePath(QStringLiteral("data"));
        storage::AppDatabase db(Clock::system(), keychain, QStringList{}, o);
        runTask(db.open());
        const QString integrity = runTask(db.run([](storage::Conn& conn) {
            QStringList lines;
            conn.select(QStringLiteral("PRAGMA integrity_check"), {},
                        [&](const storage::Statement& st) { lines << st.text(0); });
            return lines.join(QLatin1Char('\n'));
        }));
        EXPECT_EQ(integrity, QStringLiteral("ok"));
        EXPECT_EQ(runTask(db.run([](storage::Conn& conn) {
                      return conn.scalarInt(QStringLiteral("SELECT COUNT(*) FROM attachment_uploads")).value_or(-1);
                  })),
                  0);
    }
    const QDir staging(QDir(folder).filePath(QStringLiteral("staging")));
    EXPECT_TRUE(staging.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty()) << staging.path().toStdString();

    // Killed before anything was staged, there is nothing to carry;
    // otherwise Bob gets exactly the file.
    if (done.isEmpty()) return;
    chat::v1::Attachment sent;
    ASSERT_TRUE(sent.ParseFromString(QByteArray::fromBase64(done.back().toLatin1()).toStdString()));
    const auto state = control->get("/_test/blobs/state?storage_key=" + sent.storagekey());
    EXPECT_EQ(state.body.value("state", std::string()), "stored");
    EXPECT_EQ(runTask(bobMedia->downloads.download(sent, bobsOwner()), std::chrono::seconds(60)), bytes);
}

}  // namespace
}  // namespace kavru::nete2e
