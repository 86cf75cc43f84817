// Uploads and downloads with real encryption over fakes of the service
// and the bucket: staging, minting, single and multipart uploads, re-mints,
// cancels, deadlines and sweeps, then the receiving side's grants,
// decryption, verification and refusals.

#include "media_support.h"
#include "problem_of.h"

#include "core/media/attachment_download.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/media_store.h"
#include "core/media/thumbnail_loader.h"
#include "core/media/transfer_failure.h"

#include "base/async/completer.h"
#include "base/async/spawn.h"
#include "core/crypto/attachment_blob.h"
#include "l10n/app_localizations.h"
#include "base/random/random_source.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace kavru::media::test {
namespace {

// Each test drives one sending side, the fixture's store and upload manager, against a fake
// service and bucket, and usually hands the attachment it gets to a Receiver that shares the
// database, clock, service and bucket but has its own folder. A blob is staged first, then run or
// carried, and its row and staged file stay until complete, cancel, expiry or a sweep removes
// them. The hooks onMint, onPut, onGet and onPoster act in the middle of a step to refuse, cancel,
// hold or destroy something there. What was asked of the network is then read from the fakes'
// lists of mints, puts, gets, commits and grants.
Bytes pngOf(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // The colours depend on nothing but the position and the two sizes, so a second call gives the
    // same picture: the forwarding test compares its download with a fresh pngOf(40, 30). Pictures
    // of different widths differ, which keeps thumbnails apart.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
    QByteArray out;
    // The buffer writes into out through the pointer, so out is declared first and outlives it.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return Bytes(out.begin(), out.end());
}

// The fixture is the sending device. Its tests call stage and then run or carry on the manager,
// and read uploadRows and the fakes to see what is left and what was asked.
class TransfersTest : public MediaDbTest {
protected:
    void SetUp() override {
        // This comes before the lines below, which dereference db.
        MediaDbTest::SetUp();
        store = std::make_unique<MediaStore>(*db, platform, clock);
        uploads = std::make_unique<AttachmentUploadManager>(*db, service, bucket, *store, platform, clock, random);
        runTask(store->ensureReady());
    }

    // A receiving device: its own folder and store over the same service.
    struct Receiver {
        // Two receivers in one test need different folder names, as bob and carol have in the
        // first test: the database is shared, and with one folder the second would also find the
        // first one's files.
        explicit Receiver(TransfersTest& t, const char* folder = "bob")
            : platform(t.dir.filePath(folder)),
              store(*t.db, platform, t.clock),
              guard(platform),
              downloader(t.service, t.bucket, store, guard, t.clock) {}
        // Members are built in the order they are declared here, whatever the initialiser list
        // says. The platform comes before the store and guard made from it, and the downloader,
        // which takes the store and guard, comes last.
        FakePlatform platform;
        MediaStore store;
        DownloadPauseGuard guard;
        AttachmentDownloader downloader;
    };

    // Reads the facts the way the app's sender does, including a video's poster from the fixture's
    // platform. A test that wants a poster's size in the description has to set platform.poster
    // before this runs.
    chat::v1::Attachment describe(const char* name, const Bytes& bytes) {
        AttachmentSender sender(platform);
        return runTask(sender.describe(QString::fromUtf8(name), bytes));
    }
    // Describes the bytes, stages them under conversation c1 and returns the blob's id, which run,
    // carry, cancel and complete take. The message id names the owner later, so a test that looks
    // for the kept plaintext must use the same one.
    QString stage(const char* name, const Bytes& bytes, const QString& surface = QStringLiteral("dm"),
                  const char* message = "m1") {
        const auto description = describe(name, bytes);
        std::optional<QString> server;
        // Only a channel upload has a server; for a direct message the value stays empty. The
        // channel test reads s1 back from the mint.
        if (surface == QStringLiteral("com")) server = QStringLiteral("s1");
        return runTask(
            uploads->stage(QStringLiteral("c1"), description, QString::fromUtf8(message), bytes, server, surface));
    }
    // Counts the whole table, not one message's rows, so a test that stages several blobs without
    // completing them has to expect the sum or compare with an earlier count.
    int uploadRows() {
        const auto job = [](storage::Conn& c) {
            return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM attachment_uploads"));
        };
        return static_cast<int>(runTask(db->run(job)));
    }

    // A fixed seed makes the manager's random draws the same on each run.
    SeededRandom random{11};
    // Declared before the service, whose initialiser takes it: swapped, the service would be given
    // a bucket not yet built.
    FakeBucket bucket;
    FakeAttachments service{bucket, clock};
    // Members are destroyed in reverse order, so the manager, which was given *store, goes before
    // the store does.
    std::unique_ptr<MediaStore> store;
    std::unique_ptr<AttachmentUploadManager> uploads;
};

// Follows one picture the whole way: staged, minted, put, committed, downloaded by bob, fetched by
// carol with two asks at once, answered again from bob's store, and at last completed on the
// sending side.
TEST_F(TransfersTest, PictureGoesUpWithItsThumbnailAndComesDownVerified) {
    const Bytes picture = pngOf(1200, 900);
    const QString blobId = stage("photo.png", picture);
    EXPECT_TRUE(QFileInfo::exists(store->stagedPath(blobId)));
    const auto sent = runTask(uploads->run(blobId));

    ASSERT_EQ(service.mints.size(), 1u);
    EXPECT_EQ(service.mints[0].kind, QStringLiteral("image"));
    EXPECT_EQ(service.mints[0].surface, QStringLiteral("dm"));
    // The service is told the length of the sealed blob, not of the picture, because the sealed
    // bytes are what the bucket receives.
    EXPECT_EQ(service.mints[0].size, sealedBlobLength(static_cast<int64_t>(picture.size())));
    EXPECT_GT(service.mints[0].thumbSize, 0);
    ASSERT_EQ(service.commits.size(), 1u);
    EXPECT_EQ(static_cast<int64_t>(service.commits[0].second.size()),
              partCountOf(service.mints[0].size, service.partSize));
    EXPECT_EQ(sent.width(), 1200u);
    EXPECT_EQ(sent.height(), 900u);
    // A blurhash takes 4 + 2 × components characters, so 28 characters mean twelve components.
    EXPECT_EQ(sent.blurhash().size(), 28u);
    EXPECT_EQ(sent.key().size(), 32u);
    EXPECT_EQ(sent.thumbkey().size(), 32u);
    EXPECT_FALSE(sent.thumbstoragekey().empty());
    // The clock counts milliseconds and the expiry seconds, hence the division. 30 × 86,400 is
    // 2,592,000 seconds, thirty days from now.
    EXPECT_EQ(sent.expiresat(), clock.nowMs() / 1000 + 30 * 86400);
    // The sender keeps its plaintext.
    EXPECT_EQ(runTask(store->bytes(QString::fromStdString(sent.storagekey()),
                                   {QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")})),
              picture);

    Receiver bob(*this);
    runTask(bob.store.ensureReady());
    std::vector<std::pair<int64_t, int64_t>> progress;
    const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")};
    const Bytes got = runTask(bob.downloader.download(sent, owner, [&](int64_t r, int64_t t) {
        progress.push_back({r, t});
    }));
    EXPECT_EQ(got, picture);
    EXPECT_FALSE(progress.empty());
    const auto stored = bob.store.fileSync(QString::fromStdString(sent.storagekey()), owner);
    ASSERT_TRUE(stored);
    EXPECT_EQ(QFileInfo(*stored).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Two asks for one attachment and owner while it travels share one transfer.
    Receiver carol(*this, "carol");
    runTask(carol.store.ensureReady());
    const auto grantsNow = service.grants.size();
    // A coroutine lambda keeps its captures in the lambda object and not in the coroutine's frame,
    // so the lambda must outlive the task; the named variable does. Both downloads start at their
    // calls, before either is awaited, which is what lets the second find the first still running.
    auto twice = [&]() -> QCoro::Task<std::pair<Bytes, Bytes>> {
        auto a = carol.downloader.download(sent, owner);
        auto b = carol.downloader.download(sent, owner);
        Bytes first = co_await std::move(a);
        Bytes second = co_await std::move(b);
        co_return std::make_pair(std::move(first), std::move(second));
    };
    const auto both = runTask(twice());
    EXPECT_EQ(both.first, picture);
    EXPECT_EQ(both.second, picture);
    // One grant for two answers shows that the second ask joined the first. Two separate transfers
    // would have given the same bytes, so comparing the bytes alone would not tell.
    EXPECT_EQ(service.grants.size(), grantsNow + 1);

    // A second download answers from the store, even when the service forgot it.
    service.gone.insert(QString::fromStdString(sent.storagekey()));
    const auto grantsBefore = service.grants.size();
    EXPECT_EQ(runTask(bob.downloader.download(sent, owner)), picture);
    EXPECT_EQ(service.grants.size(), grantsBefore);

    // A finished run leaves the row and the staged blob in place, so that a repeated run can still
    // answer and a cancel can still take the upload back. complete ends that state and removes
    // both.
    runTask(uploads->complete(blobId));
    EXPECT_EQ(uploadRows(), 0);
    EXPECT_FALSE(QFileInfo::exists(store->stagedPath(blobId)));
}

// A refused part address keeps the upload alive: new addresses are asked for the parts not yet
// accepted, and after a second refusal the run fails but its row stays, so the next run goes on
// from part 2 under the same mint.
TEST_F(TransfersTest, MultipartRefusalReMintsOnceAndTheNextCarryResumes) {
    // 10,000 bytes fill two parts of 4096 and leave 1808 for the third. Padding and sealing add to
    // that, and the sum has to stay within 12,288 for the part counts below to hold.
    const Bytes file = patterned(10000);  // three parts of 4096
    const QString blobId = stage("data.bin", file);
    // Staging only writes the local blob and its row; the service hears of the upload when it is
    // run.
    ASSERT_EQ(service.mints.size(), 0u);
    // Part 2's first address is refused twice: once at the start, once after the forced re-mint.
    bucket.onPut = [this](const QString& address) -> QCoro::Task<void> {
        // The hook runs at each put and marks the very address being used, so the fresh address of
        // part 2 is refused like the first. A mark set once before the run would let the re-minted
        // address through.
        if (address.contains(QLatin1String("/2?"))) bucket.refuseOnce.insert(address);
        co_return;
    };
    EXPECT_THROW(runTask(uploads->run(blobId)), BlobUrlExpired);
    ASSERT_EQ(service.reminted.size(), 1u);
    // Part 1 was accepted before the refusal, so only parts 2 and 3 get new addresses.
    EXPECT_EQ(service.reminted[0], (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(service.mints[0].thumbSize, 0);
    // The row must outlive the failure: it is what the second run resumes from.
    EXPECT_EQ(uploadRows(), 1);

    bucket.onPut = {};
    const auto sent = runTask(uploads->run(blobId));
    ASSERT_EQ(service.reminted.size(), 2u);
    // The second run asks for new addresses again, still for parts 2 and 3 only. With one mint in
    // total, this shows that part 1 was remembered across runs.
    EXPECT_EQ(service.reminted[1], (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(service.mints.size(), 1u);
    ASSERT_EQ(service.commits.size(), 1u);
    ASSERT_EQ(service.commits[0].second.size(), 3u);
    // Part numbers start at 1, matching the numbers in the re-mint lists and in the addresses.
    EXPECT_EQ(service.commits[0].second[0].partNumber, 1);

    Receiver bob(*this);
    EXPECT_EQ(
        runTask(bob.downloader.download(sent, {QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")})),
        file);

    // Carrying a finished upload again does no network work.
    const auto puts = bucket.puts.size();
    const auto again = runTask(uploads->run(blobId));
    EXPECT_EQ(again.storagekey(), sent.storagekey());
    EXPECT_EQ(bucket.puts.size(), puts);
    EXPECT_EQ(service.commits.size(), 1u);
}

// An upload of one piece has no accepted parts worth keeping, so a refused address leads to a new
// mint and not to a re-mint of parts.
TEST_F(TransfersTest, SingleUploadRefusedIsMintedAfresh) {
    const QString blobId = stage("notes.txt", bytesOf("short text"));
    bucket.onPut = [this](const QString& address) -> QCoro::Task<void> {
        bucket.refuseOnce.insert(address);
        co_return;
    };
    EXPECT_THROW(runTask(uploads->run(blobId)), BlobUrlExpired);
    bucket.onPut = {};
    runTask(uploads->run(blobId));
    EXPECT_EQ(service.mints.size(), 2u);
    // Only the attachment whose address was refused is given up; the second mint is the one that
    // goes through.
    EXPECT_EQ(service.abandoned, std::vector<QString>{QStringLiteral("att-1")});
}

// A cancel made while part 2 is on its way lets that put end, then stops the carry before part 3,
// abandons the mint and removes the row and the staged blob.
TEST_F(TransfersTest, CancelDuringAPartEndsTheCarryAndAbandons) {
    const QString blobId = stage("data.bin", patterned(10000));
    bucket.onPut = [this, blobId](const QString& address) -> QCoro::Task<void> {
        if (address.contains(QLatin1String("/2?"))) {
            // The carry waits for this put, and the put waits for this hook. cancel must therefore
            // finish without waiting for the carry, or the three would wait for each other for
            // good.
            auto cancelling = uploads->cancel(blobId);
            co_await std::move(cancelling);
        }
    };
    EXPECT_THROW(runTask(uploads->run(blobId)), AttachmentUploadCancelled);
    EXPECT_TRUE(uploads->isCancelled(blobId));
    EXPECT_EQ(service.abandoned.size(), 1u);
    EXPECT_EQ(uploadRows(), 0);
    EXPECT_FALSE(QFileInfo::exists(store->stagedPath(blobId)));
    // Part 2 finished; part 3 never started.
    EXPECT_EQ(std::count_if(bucket.puts.begin(), bucket.puts.end(),
                            [](const QString& a) { return a.contains(QLatin1String("/3?")); }),
              0);
    EXPECT_TRUE(service.commits.empty());
}

// A cancel can arrive before the mint has answered. The manager has no attachment id to abandon at
// that moment, so the one the answer brings, att-1, has to be given up afterwards, and nothing may
// be put.
TEST_F(TransfersTest, CancelWhileMintingAbandonsThatMint) {
    const QString blobId = stage("a.txt", bytesOf("a"));
    service.onMint = [this, blobId]() -> QCoro::Task<void> {
        auto cancelling = uploads->cancel(blobId);
        co_await std::move(cancelling);
    };
    EXPECT_THROW(runTask(uploads->run(blobId)), AttachmentUploadCancelled);
    EXPECT_EQ(service.abandoned, std::vector<QString>{QStringLiteral("att-1")});
    EXPECT_TRUE(bucket.puts.empty());
    EXPECT_EQ(uploadRows(), 0);
}

// Cancelling an upload that already finished takes it back: the service
// is told to abandon it, the kept plaintext goes, and so do the row and the
// staged blob.
TEST_F(TransfersTest, CancelAfterTheFinishTakesTheUploadBack) {
    const Bytes bytes = bytesOf("finished already");
    const QString blobId = stage("notes.txt", bytes);
    const auto sent = runTask(uploads->run(blobId));
    const QString key = QString::fromStdString(sent.storagekey());
    const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")};
    // Checked first so that the file's absence after the cancel means that the cancel removed it,
    // not that it was never kept.
    ASSERT_TRUE(store->fileSync(key, owner));
    ASSERT_TRUE(service.abandoned.empty());

    runTask(uploads->cancel(blobId));
    EXPECT_EQ(service.abandoned, std::vector<QString>{QStringLiteral("att-1")});
    EXPECT_FALSE(store->fileSync(key, owner)) << "the sender's plaintext is removed";
    EXPECT_EQ(uploadRows(), 0);
    EXPECT_FALSE(QFileInfo::exists(store->stagedPath(blobId)));
    EXPECT_TRUE(uploads->isCancelled(blobId));
}

// A staged blob deleted by hand: the carry forgets the row and fails as
// gone, without asking the service for anything.
TEST_F(TransfersTest, AStagedBlobDeletedByHandIsGone) {
    const QString blobId = stage("notes.txt", bytesOf("soon gone"));
    // Asserted, not just expected: if nothing was removed here, the run would simply succeed and
    // the checks below would say nothing about a lost blob.
    ASSERT_TRUE(QFile::remove(store->stagedPath(blobId)));
    EXPECT_EQ(problemOf([&] { runTask(uploads->run(blobId)); }), AttachmentProblem::uploadGone);
    EXPECT_EQ(uploadRows(), 0);
    EXPECT_TRUE(service.mints.empty());
    EXPECT_TRUE(bucket.puts.empty());
}

// A video's thumbnail is made from its poster frame at upload time; when the
// poster cannot be taken then, the video goes up without a thumbnail.
TEST_F(TransfersTest, AVideoWhosePosterFailsGoesUpWithoutAThumbnail) {
    for (const bool posterAtUpload : {true, false}) {
        SCOPED_TRACE(posterAtUpload ? "with a poster" : "the poster fails");
        // The rounds share one fake service, so the list is emptied to let each expect exactly one
        // mint at index 0.
        service.mints.clear();
        platform.poster = VideoPoster{pngOf(64, 48), 2000};
        const QString blobId =
            stage("clip.mp4", patterned(1500), QStringLiteral("dm"), posterAtUpload ? "m-poster" : "m-none");
        // Taken away only after staging: the description already has the poster's width of 64,
        // while the thumbnail, made during the run, finds no poster.
        if (!posterAtUpload) platform.poster = std::nullopt;
        const auto sent = runTask(uploads->run(blobId));
        ASSERT_EQ(service.mints.size(), 1u);
        EXPECT_EQ(service.mints[0].kind, QStringLiteral("video"));
        EXPECT_EQ(service.mints[0].thumbSize > 0, posterAtUpload);
        EXPECT_EQ(sent.thumbstoragekey().empty(), !posterAtUpload);
        EXPECT_EQ(sent.thumbkey().empty(), !posterAtUpload);
        EXPECT_EQ(sent.width(), 64u) << "the description made before keeps its facts";
        runTask(uploads->complete(blobId));
    }
}

// Carries queue up one behind the other, and one that fails hands over to the next. The first asks
// for an id that has no row and fails as gone; the second must still finish, and after it.
TEST_F(TransfersTest, CarriesRunInOrderAndAFailureDoesNotHoldUpTheNext) {
    const QString good = stage("a.txt", bytesOf("a"));
    std::vector<QString> order;
    auto first = [&]() -> QCoro::Task<void> {
        try {
            auto c = uploads->carry(QStringLiteral("missing"));
            co_await std::move(c);
        } catch (const AttachmentTransferFailure& e) {
            EXPECT_EQ(e.problem(), AttachmentProblem::uploadGone);
            order.push_back(QStringLiteral("missing"));
        }
    };
    auto second = [&]() -> QCoro::Task<void> {
        auto c = uploads->carry(good);
        co_await std::move(c);
        order.push_back(good);
    };
    auto both = [&]() -> QCoro::Task<void> {
        // Both tasks start at their calls and stop at their first wait, so the manager already
        // counts two carries before either is awaited. Awaiting the first before calling the
        // second would never show the queue.
        auto a = first();
        auto b = second();
        EXPECT_EQ(uploads->carriesInFlight(), 2u);
        co_await std::move(a);
        co_await std::move(b);
    };
    runTask(both());
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("missing"), good}));
}

// Tests limits at their exact edge by moving the clock and the free space by hand: the upload
// deadline, how long staged blobs are kept, the staging limit and the room on the disk.
TEST_F(TransfersTest, DeadlineSweepAndRoomBoundaries) {
    const QString late = stage("a.txt", bytesOf("a"), QStringLiteral("dm"), "m-late");
    // Exactly the deadline's length after staging already counts as expired, and the failed run
    // removes the row.
    clock.setNow(clock.nowMs() + kUploadDeadlineSeconds * 1000);
    EXPECT_EQ(problemOf([&] { runTask(uploads->run(late)); }), AttachmentProblem::uploadExpired);
    EXPECT_EQ(uploadRows(), 0);

    const QString kept = stage("b.txt", bytesOf("b"), QStringLiteral("dm"), "m-kept");
    runTask(store->stage(QStringLiteral("stray-file"), bytesOf("x")));
    // Here the edge falls the other way: a blob staged exactly kStagedKeepSeconds ago is still
    // kept, and the sweep takes only the file that has no row. One second later the blob and its
    // row go too.
    clock.setNow(clock.nowMs() + kStagedKeepSeconds * 1000);
    EXPECT_EQ(runTask(uploads->sweep()), 1);  // only the stray file
    EXPECT_EQ(uploadRows(), 1);
    clock.setNow(clock.nowMs() + 1000);
    EXPECT_EQ(runTask(uploads->sweep()), 1);
    EXPECT_EQ(uploadRows(), 0);
    EXPECT_FALSE(QFileInfo::exists(store->stagedPath(kept)));

    const QString big = stage("c.txt", bytesOf("c"));
    const int64_t staged = runTask(uploads->stagedBytesTotal());
    // What is staged plus what is asked may equal the limit: room passes, and room + 1 is refused
    // as stagingFull.
    const int64_t room = kStagingLimitBytes - staged;
    runTask(uploads->requireRoomFor(room));
    EXPECT_EQ(problemOf([&] { runTask(uploads->requireRoomFor(room + 1)); }), AttachmentProblem::stagingFull);
    // With 300 bytes free, 100 are accepted and 101 refused, so at these numbers the edge is a
    // third of the free space: 3 × 101 is 303.
    platform.freeBytes = 300;
    runTask(uploads->requireRoomFor(100));
    EXPECT_EQ(problemOf([&] { runTask(uploads->requireRoomFor(101)); }), AttachmentProblem::lowDisk);
    runTask(uploads->complete(big));
}

// For a channel the carry stops short of the commit. The finished parts go out with the channel
// message instead, so they have to be in its wire form.
TEST_F(TransfersTest, ChannelUploadIsNotCommittedAndCarriesItsParts) {
    // 9000 bytes are two parts of 4096 and a third for the remaining 808 and the sealing overhead,
    // which gives the three parts expected in the wire form.
    const Bytes file = patterned(9000);
    const QString blobId = stage("report.pdf", file, QStringLiteral("com"), "client-1");
    const StagedAttachment staged = runTask(uploads->carry(blobId));
    EXPECT_TRUE(service.commits.empty());
    ASSERT_EQ(service.mints.size(), 1u);
    EXPECT_EQ(service.mints[0].serverId, QStringLiteral("s1"));
    EXPECT_EQ(service.mints[0].kind, QStringLiteral("file"));
    const Json wire = channelAttachmentWire(staged);
    EXPECT_EQ(wire.at("parts").size(), 3u);
    EXPECT_EQ(wire.at("kind"), "file");
    // A PDF gets no thumbnail here, and the field is left out rather than sent empty.
    EXPECT_FALSE(wire.contains("thumb_storage_key"));
    // The plaintext is kept under the channel.
    EXPECT_TRUE(store->fileSync(QString::fromStdString(staged.attachment.storagekey()),
                                {QStringLiteral("com"), QStringLiteral("c1"), QStringLiteral("client-1")}));
}

// A forward makes new objects under new storage keys but keeps the encryption key and digest, so
// the receiver opens and verifies the copy with the same values as the first one.
TEST_F(TransfersTest, ForwardCopiesKeepKeysAndDigest) {
    const auto sent = runTask(uploads->run(stage("photo.png", pngOf(40, 30))));
    const auto copy = runTask(uploads->copyForForward(sent));
    EXPECT_NE(copy.storagekey(), sent.storagekey());
    EXPECT_NE(copy.thumbstoragekey(), sent.thumbstoragekey());
    EXPECT_FALSE(copy.thumbstoragekey().empty());
    EXPECT_EQ(copy.key(), sent.key());
    EXPECT_EQ(copy.digest(), sent.digest());
    Receiver carol(*this);
    EXPECT_EQ(
        runTask(carol.downloader.download(copy, {QStringLiteral("dm"), QStringLiteral("c2"), QStringLiteral("m5")})),
        pngOf(40, 30));
}

// Goes through the reasons for refusing a direct message download, all for one owner. The refusals
// come before the one success, because once bob's store holds the file it can answer without a
// transfer.
TEST_F(TransfersTest, DownloadRefusals) {
    const Bytes file = patterned(3000);
    const auto sent = runTask(uploads->run(stage("x.bin", file)));
    const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c9"), QStringLiteral("m9")};
    Receiver bob(*this);
    auto past = sent;
    // An expiry equal to the present second is already past; the attachment is usable only before
    // it.
    past.set_expiresat(clock.nowMs() / 1000);
    EXPECT_EQ(problemOf([&] { runTask(bob.downloader.download(past, owner)); }), AttachmentProblem::unavailable);

    auto noDigest = sent;
    // Without a digest there is nothing to verify the plaintext against, so it is refused as
    // unopenable and not stored unverified.
    noDigest.clear_digest();
    EXPECT_EQ(problemOf([&] { runTask(bob.downloader.download(noDigest, owner)); }), AttachmentProblem::unopenable);
    EXPECT_FALSE(bob.store.fileSync(QString::fromStdString(sent.storagekey()), owner));

    auto wrongKey = sent;
    wrongKey.set_key(std::string(32, '\0'));
    EXPECT_EQ(problemOf([&] { runTask(bob.downloader.download(wrongKey, owner)); }), AttachmentProblem::unopenable);

    // The file is 3000 bytes long and the reserve must stay free beside it: reserve + 2999 is one
    // byte short and pauses the download, reserve + 3000 is just enough.
    bob.platform.freeBytes = kDownloadReserveBytes + 2999;
    EXPECT_THROW(runTask(bob.downloader.download(sent, owner)), DownloadPausedException);
    bob.platform.freeBytes = kDownloadReserveBytes + 3000;
    EXPECT_EQ(runTask(bob.downloader.download(sent, owner)), file);

    // A second attachment is needed, since bob's store now holds the first one for this owner and
    // would not need the service for it.
    const auto other = runTask(uploads->run(stage("y.bin", file, QStringLiteral("dm"), "m2")));
    service.gone.insert(QString::fromStdString(other.storagekey()));
    EXPECT_EQ(problemOf([&] { runTask(bob.downloader.download(other, owner)); }), AttachmentProblem::unavailable);
}

// A channel's grant carries the key; the service's refusals map to the
// channel's own failures.
class FakeChannelGrants : public ChannelAttachmentService {
public:
    QCoro::Task<std::vector<ChannelGrantedBlob>> grant(QString, QStringList) override {
        // Counted before the refusal is thrown, so a refused ask still counts as asked. The size
        // test relies on the number staying put when nothing was requested.
        ++asked;
        if (refuse) throw refusal(409, refuse);
        auto copy = grants;  // co_return moves from a member
        co_return copy;
    }
    std::vector<ChannelGrantedBlob> grants;
    // Null means that the grants are handed out; otherwise it is the error code of the 409 answer.
    const char* refuse = nullptr;
    int asked = 0;
};

// In a channel the downloader opens the blob with the key that comes with the grant. A key that
// does not fit and the code ATTACHMENT_UNREADABLE end in the same photoUnopenable,
// ATTACHMENT_UNAVAILABLE in unavailable.
TEST_F(TransfersTest, ChannelDownloadsUseTheGrantKey) {
    const Bytes file = patterned(5000);
    const QString blobId = stage("a.bin", file, QStringLiteral("com"), "client-1");
    const StagedAttachment staged = runTask(uploads->carry(blobId));
    const QString key = QString::fromStdString(staged.attachment.storagekey());
    runTask(service.grant({key}));  // the service joins the parts on the channel message
    FakeChannelGrants grants;
    grants.grants.push_back(ChannelGrantedBlob{FakeAttachments::addressOf(key),
                                               Bytes(staged.attachment.key().begin(), staged.attachment.key().end())});
    Receiver bob(*this);
    ChannelAttachmentDownloader downloader(grants, bucket, bob.store, bob.guard);
    EXPECT_EQ(
        runTask(downloader.download(QStringLiteral("ch"), QStringLiteral("a.bin"), QStringLiteral("77"), 5000, key)),
        file);
    // The file was downloaded for message 77 but is found for another message of the same channel:
    // channel files are looked up by channel, not by message.
    EXPECT_TRUE(bob.store.fileSync(key, {QStringLiteral("com"), QStringLiteral("ch"), QStringLiteral("other")}));

    // The downloads from here on use channel ch2, because ch already holds the file and could
    // answer without using the grant.
    grants.grants[0].key = Bytes(32, 0);
    EXPECT_EQ(problemOf([&] {
                  runTask(downloader.download(QStringLiteral("ch2"), QStringLiteral("a.bin"), QStringLiteral("1"), 5000,
                                              key));
              }),
              AttachmentProblem::photoUnopenable);
    grants.refuse = "ATTACHMENT_UNREADABLE";
    EXPECT_EQ(problemOf([&] {
                  runTask(downloader.download(QStringLiteral("ch2"), QStringLiteral("a.bin"), QStringLiteral("1"), 5000,
                                              key));
              }),
              AttachmentProblem::photoUnopenable);
    grants.refuse = "ATTACHMENT_UNAVAILABLE";
    EXPECT_EQ(problemOf([&] {
                  runTask(downloader.download(QStringLiteral("ch2"), QStringLiteral("a.bin"), QStringLiteral("1"), 5000,
                                              key));
              }),
              AttachmentProblem::unavailable);
}

// A size no sender could have sent (over its kind's limit, or past 2^63)
// is refused as unopenable before anything is asked; the limit itself is
// fetched. Plenty of room: the guard is not what stops them.
TEST_F(TransfersTest, DeclaredSizesPastTheirKindsLimitAreNeverAskedFor) {
    const auto sent = runTask(uploads->run(stage("x.bin", patterned(3000))));
    Receiver bob(*this);
    bob.platform.freeBytes = int64_t{1} << 40;
    FakeChannelGrants channel;
    ChannelAttachmentDownloader channels(channel, bucket, bob.store, bob.guard);
    struct Case {
        const char* name;
        uint64_t size;
        bool asked;
    };
    // 26,214,400 is 25 × 1024 × 1024, the limit for pictures, and 104,857,600 is 100 × 1024 ×
    // 1024, the limit for videos and other files. The last two sizes do not fit a signed 64-bit
    // number: converted, they would turn negative and pass a plain upper bound, so the check has
    // to be made on the unsigned value.
    const Case cases[] = {
        {"p.png", 26214400, true},      {"p.png", 26214401, false},  {"x.bin", 104857600, true},
        {"x.bin", 104857601, false},    {"v.mp4", 104857601, false}, {"x.bin", uint64_t{1} << 63, false},
        {"x.bin", ~uint64_t{0}, false},
    };
    int message = 0;
    for (const Case& c : cases) {
        auto declared = sent;
        declared.set_filename(c.name);
        declared.set_size(c.size);
        // A new message id for each case keeps an earlier case's transfer or file from answering
        // this one.
        const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c9"), QString::number(++message)};
        const auto grantsBefore = service.grants.size();
        try {
            runTask(bob.downloader.download(declared, owner));
            ADD_FAILURE() << c.name << " " << c.size << " was answered";
        } catch (const AttachmentTransferFailure& f) {
            // Only the refused cases have a fixed reason. An asked case fails as well, since 3000
            // real bytes cannot match the declared size, but how it fails is not the point here.
            if (!c.asked) {
                EXPECT_EQ(f.problem(), AttachmentProblem::unopenable) << c.name << " " << c.size;
            }
        } catch (const std::exception& e) {
            if (!c.asked) ADD_FAILURE() << c.name << " " << c.size << ": " << e.what();
        }
        // This is the real check: a size within the limit leads to a request to the service, and a
        // size past it is refused before one is made.
        EXPECT_EQ(service.grants.size() > grantsBefore, c.asked) << c.name << " " << c.size;

        // The same in a channel, where a negative size cannot be sent either.
        if (c.size > uint64_t{INT64_MAX}) continue;
        const int askedBefore = channel.asked;
        try {
            runTask(channels.download(QStringLiteral("ch"), QString::fromUtf8(c.name), QString::number(message),
                                      static_cast<int64_t>(c.size), QString::fromStdString(sent.storagekey())));
            ADD_FAILURE() << c.name << " " << c.size << " was answered in the channel";
        } catch (const AttachmentTransferFailure& f) {
            if (!c.asked) {
                EXPECT_EQ(f.problem(), AttachmentProblem::photoUnopenable) << c.name << " " << c.size;
            }
        } catch (const std::exception& e) {
            if (!c.asked) ADD_FAILURE() << c.name << " " << c.size << " in the channel: " << e.what();
        }
        EXPECT_EQ(channel.asked > askedBefore, c.asked) << c.name << " " << c.size;
    }
    const int askedBefore = channel.asked;
    EXPECT_EQ(problemOf([&] {
                  // The channel's size is signed, so -1 would pass a check of the upper limit
                  // alone; it has to be refused before the grant is asked for.
                  runTask(channels.download(QStringLiteral("ch"), QStringLiteral("a.bin"), QStringLiteral("99"), -1,
                                            QString::fromStdString(sent.storagekey())));
              }),
              AttachmentProblem::photoUnopenable);
    EXPECT_EQ(channel.asked, askedBefore);
}

// A channel grant answered without the blob: the file is no longer there.
TEST_F(TransfersTest, AChannelGrantWithoutTheBlobIsNoLongerAvailable) {
    Receiver bob(*this);
    // Its list of grants is empty by default, so the request succeeds and simply names no blob.
    // That is a different path from the refusal codes, with the same outcome as
    // ATTACHMENT_UNAVAILABLE.
    FakeChannelGrants channel;
    ChannelAttachmentDownloader channels(channel, bucket, bob.store, bob.guard);
    EXPECT_EQ(problemOf([&] {
                  runTask(channels.download(QStringLiteral("ch"), QStringLiteral("a.bin"), QStringLiteral("1"), 10,
                                            QStringLiteral("com/") + uuidFor(1)));
              }),
              AttachmentProblem::unavailable);
}

// A second ask that joins a running download hears how far it got at once,
// and every later step, as the first does.
TEST_F(TransfersTest, AnAskThatJoinsARunningDownloadHearsItsProgress) {
    const Bytes file = patterned(3000);
    const auto sent = runTask(uploads->run(stage("x.bin", file)));
    Receiver bob(*this);
    runTask(bob.store.ensureReady());
    Completer<void> reached;
    Completer<void> release;
    // Reports one step by hand and then holds the transfer open, so that the second ask surely
    // meets it halfway. reached tells the test that the step was made, release lets the transfer
    // go on.
    bucket.onGet = [&](const QString&, const BlobProgress& onProgress) -> QCoro::Task<void> {
        onProgress(1000, 3100);
        reached.complete();
        auto holding = release.future();
        co_await std::move(holding);
    };
    const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")};
    std::vector<std::pair<int64_t, int64_t>> first;
    std::vector<std::pair<int64_t, int64_t>> joined;
    auto both = [&]() -> QCoro::Task<std::pair<Bytes, Bytes>> {
        auto a = bob.downloader.download(sent, owner, [&](int64_t r, int64_t t) { first.push_back({r, t}); });
        auto waiting = reached.future();
        // Without this wait the second ask could come before any progress was made, and there
        // would be nothing to hear at once.
        co_await std::move(waiting);
        auto b = bob.downloader.download(sent, owner, [&](int64_t r, int64_t t) { joined.push_back({r, t}); });
        // Checked before release: the list can hold only what was passed on during the call
        // itself, not a later step.
        EXPECT_EQ(joined, (std::vector<std::pair<int64_t, int64_t>>{{1000, 3100}})) << "heard at once";
        release.complete();
        Bytes one = co_await std::move(a);
        Bytes two = co_await std::move(b);
        co_return std::make_pair(std::move(one), std::move(two));
    };
    const auto got = runTask(both());
    EXPECT_EQ(got.first, file);
    EXPECT_EQ(got.second, file);
    // The step reported by the hook and at least one later step of the real transfer.
    ASSERT_GE(first.size(), 2u);
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined.back(), first.back()) << "the last step reaches both";
    EXPECT_EQ(std::count(bucket.gets.begin(), bucket.gets.end(),
                         FakeAttachments::addressOf(QString::fromStdString(sent.storagekey()))),
              1);
}

// Checks the size limits at their edge and what a description holds for pictures, for files that
// only claim to be pictures, and for videos with and without a poster.
TEST_F(TransfersTest, DescribeLimitsAndPreviews) {
    AttachmentSender sender(platform);
    // Exactly the picture limit of 25 × 1024 × 1024 bytes; as a .bin file it is far below its own
    // limit.
    const Bytes limit(26214400, 0);
    EXPECT_NO_THROW(runTask(sender.describe(QStringLiteral("big.bin"), limit)));
    try {
        // One byte over for a .png. The bytes are no picture either, so tooLarge instead of
        // unreadableImage shows that the size is checked before decoding is tried.
        runTask(sender.describe(QStringLiteral("big.png"), Bytes(26214401, 0)));
        FAIL();
    } catch (const AttachmentTransferFailure& e) {
        EXPECT_EQ(e.problem(), AttachmentProblem::tooLarge);
        EXPECT_EQ(e.messageIn(lookupAppLocalizations(QStringLiteral("en"))),
                  QStringLiteral("big.png is larger than the 25.0 MB limit."));
    }
    EXPECT_EQ(problemOf([&] { runTask(sender.describe(QStringLiteral("fake.jpg"), bytesOf("not a jpeg"))); }),
              AttachmentProblem::unreadableImage);

    // No poster is set yet: the video is still described, with its digest, and only the blurhash
    // stays empty. An unreadable picture is refused, a video without a poster is not.
    const auto video = runTask(sender.describe(QStringLiteral("clip.mp4"), bytesOf("video")));
    EXPECT_EQ(video.kind(), chat::v1::ATTACHMENT_KIND_VIDEO);
    EXPECT_TRUE(video.blurhash().empty());
    EXPECT_EQ(video.digest().size(), 32u);
    platform.poster = VideoPoster{pngOf(64, 36), 1500};
    const auto withPoster = runTask(sender.describe(QStringLiteral("clip.mp4"), bytesOf("video")));
    EXPECT_EQ(withPoster.width(), 64u);
    EXPECT_EQ(withPoster.duration(), 1500u);
    EXPECT_EQ(withPoster.blurhash().size(), 28u);
}

// Files on disk go up and come down in pieces: described and staged from
// their path, uploaded from the staged file, downloaded into a partial
// file, checked and moved into place; no scratch file outlives a transfer.
TEST_F(TransfersTest, FilesOnDiskTravelWithoutBeingHeldWhole) {
    QDir().mkpath(dir.filePath("picked"));
    const auto writeFile = [this](const char* name, const Bytes& bytes) {
        const QString path = dir.filePath(QStringLiteral("picked/") + QString::fromUtf8(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        return path;
    };
    // The scratch folder, incoming, lies beside the media directory. A folder that was never made
    // lists as empty too, so this holds whether or not the transfer needed one.
    const auto scratchIsEmpty = [](MediaPlatform& p) {
        const QDir scratch(QFileInfo(p.mediaDirectoryPath()).absolutePath() + QStringLiteral("/incoming"));
        return scratch.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    };
    AttachmentSender sender(platform);
    platform.poster = VideoPoster{pngOf(64, 36), 900};
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // A name longer than a file name may be on disk still travels.
    const std::string longName = [] {
        std::string name;
        // Each character takes three bytes in UTF-8, so the name is 300 bytes long and 304 with
        // its ending, over the 255 bytes common file systems allow for one name.
        for (int i = 0; i < 100; ++i) name += "\xe6\x96\x87";
        return name + ".mp4";
    }();
    const Case cases[] = {{"data.bin", patterned(20000)},
                          {"photo.png", pngOf(300, 200)},
                          {"clip.mp4", patterned(7000)},
                          {longName.c_str(), patterned(6000)}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file on disk gets a short name and the real one is passed beside it, as the long
        // name could not be created here.
        const QString path = writeFile(QStringLiteral("picked-%1").arg(n).toUtf8().constData(), c.bytes);
        const auto fromFile = runTask(sender.describeFile(path, QString::fromUtf8(c.name)));
        const auto fromBytes = runTask(sender.describe(QString::fromUtf8(c.name), c.bytes));
        // Reading from a path in pieces must give the very same description as reading from
        // memory, compared field for field through the serialised form.
        EXPECT_EQ(fromFile.SerializeAsString(), fromBytes.SerializeAsString());

        const QString message = QStringLiteral("f%1").arg(++n);
        const QString blobId = runTask(uploads->stageFile(QStringLiteral("c1"), fromFile, message, path));
        const auto row = runTask(uploads->forMessage(message));
        ASSERT_TRUE(row);
        const auto staged = runTask(store->stagedBytes(blobId));
        ASSERT_TRUE(staged);
        EXPECT_EQ(row->cipherSize, static_cast<int64_t>(staged->size()));
        // The row keeps the key of the staged blob. Opened with it, the blob gives the padded
        // plaintext, so the padding is added before sealing and belongs to what is uploaded.
        EXPECT_EQ(crypto::openAttachmentBlob(*staged, row->blobKey), crypto::padAttachmentPlaintext(c.bytes));

        const auto sent = runTask(uploads->run(blobId));
        EXPECT_EQ(sent.thumbstoragekey().empty(), std::string(c.name) == "data.bin");
        EXPECT_EQ(runTask(store->bytes(QString::fromStdString(sent.storagekey()),
                                       {QStringLiteral("dm"), QStringLiteral("c1"), message})),
                  c.bytes);
        EXPECT_TRUE(scratchIsEmpty(platform));

        Receiver bob(*this);
        runTask(bob.store.ensureReady());
        const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c1"), message};
        const QString kept = runTask(bob.downloader.downloadToStore(sent, owner));
        EXPECT_EQ(bob.store.fileSync(QString::fromStdString(sent.storagekey()), owner), kept);
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        const QByteArray content = keptFile.readAll();
        EXPECT_TRUE(Bytes(content.begin(), content.end()) == c.bytes);
        EXPECT_EQ(keptFile.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
        EXPECT_TRUE(scratchIsEmpty(bob.platform));

        // A corrupted body leaves nothing behind on the receiving side.
        const QString address = FakeAttachments::addressOf(QString::fromStdString(sent.storagekey()));
        // One flipped bit in the stored object. The download after it is for another conversation,
        // since for the first owner the file is already in bob's store.
        bucket.objects[address][40] ^= 1;
        const MediaOwner other{QStringLiteral("dm"), QStringLiteral("c2"), message};
        EXPECT_EQ(problemOf([&] { runTask(bob.downloader.downloadToStore(sent, other)); }),
                  AttachmentProblem::unopenable);
        EXPECT_FALSE(bob.store.fileSync(QString::fromStdString(sent.storagekey()), other));
        EXPECT_TRUE(scratchIsEmpty(bob.platform));
    }
}

// A file that changed or went away after it was described is not staged
// (uploadFailed): its receivers could never verify it. Nothing staged
// before is touched.
TEST_F(TransfersTest, AFileChangedOrGoneAfterItsDescriptionIsNotStaged) {
    AttachmentSender sender(platform);
    // A blob staged beforehand is the witness: after each refused file it must still be the only
    // row and the only staged id, and at the end it still uploads.
    const QString earlier = stage("kept.bin", patterned(3000), QStringLiteral("dm"), "earlier");
    const QString path = dir.filePath("notes.txt");
    const Bytes original = patterned(5000);
    struct Case {
        const char* name;
        std::optional<Bytes> now;  // none: removed
    };
    // The length stays the same, so only the content can show this change; the grown and shrunk
    // cases could be noticed by their size.
    Bytes flipped = original;
    flipped[100] ^= 1;
    // The removed case has to stay last: the check after the loop describes the same path and
    // expects to find no file there.
    const Case cases[] = {{"a byte changed", flipped},
                          {"grown",
                           [&] {
                               Bytes b = original;
                               b.push_back(1);
                               return b;
                           }()},
                          {"shrunk", Bytes(original.begin(), original.end() - 1)},
                          {"removed", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path);
        // Each round starts from the original content again, because the round before changed or
        // removed the file.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(reinterpret_cast<const char*>(original.data()), static_cast<qsizetype>(original.size()));
        f.close();
        const auto description = runTask(sender.describeFile(path, QStringLiteral("notes.txt")));
        if (c.now) {
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(reinterpret_cast<const char*>(c.now->data()), static_cast<qsizetype>(c.now->size()));
            f.close();
        } else {
            QFile::remove(path);
        }
        EXPECT_EQ(problemOf([&] {
                      runTask(uploads->stageFile(QStringLiteral("c1"), description, QStringLiteral("m"), path));
                  }),
                  AttachmentProblem::uploadFailed);
        EXPECT_EQ(uploadRows(), 1);
        EXPECT_EQ(runTask(store->stagedIds()), QStringList{earlier});
    }
    // Nor is a file that is gone before it is described.
    EXPECT_EQ(problemOf([&] { runTask(sender.describeFile(path, QStringLiteral("notes.txt"))); }),
              AttachmentProblem::uploadFailed);
    EXPECT_NO_THROW(runTask(uploads->run(earlier)));
}

// Asked twice for one attachment and owner in one turn, the loader fetches
// and stores the thumbnail once and both asks get that file; another owner
// of the same attachment gets a file of its own from the same fetch.
TEST_F(TransfersTest, TwoAsksForOneThumbnailShareItsFetch) {
    const auto sent = runTask(uploads->run(stage("p.png", pngOf(120, 90))));
    Receiver bob(*this);
    runTask(bob.store.ensureReady());
    ThumbnailLoader loader(service, bucket, bob.store);
    const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")};
    const MediaOwner other{QStringLiteral("dm"), QStringLiteral("c2"), QStringLiteral("m7")};
    const auto grantsBefore = service.grants.size();
    const auto getsBefore = bucket.gets.size();
    auto asks = [&]() -> QCoro::Task<std::vector<std::optional<QString>>> {
        // The three asks are made before any is awaited, which puts them in one turn. Awaited one
        // by one, the second would be answered from the store and would prove nothing about
        // sharing.
        auto first = loader.load(sent, owner);
        auto second = loader.load(sent, owner);
        auto third = loader.load(sent, other);
        std::vector<std::optional<QString>> out;
        out.push_back(co_await std::move(first));
        out.push_back(co_await std::move(second));
        out.push_back(co_await std::move(third));
        co_return out;
    };
    const auto files = runTask(asks());
    ASSERT_TRUE(files[0] && files[1] && files[2]);
    EXPECT_EQ(*files[0], *files[1]) << "one answer for one attachment and owner";
    EXPECT_NE(*files[0], *files[2]) << "each owner keeps its own copy";
    ASSERT_EQ(service.grants.size(), grantsBefore + 1);
    // The key stands in the grant once, though three asks wanted it.
    EXPECT_EQ(service.grants.back(), QStringList{QString::fromStdString(sent.thumbstoragekey())});
    EXPECT_EQ(bucket.gets.size(), getsBefore + 1) << "the thumbnail is fetched once";
}

// A thumbnail's plaintext is stored without the zero bytes that pad its
// end; zero bytes inside it stay.
TEST_F(TransfersTest, AThumbnailLosesOnlyItsTrailingZeroBytes) {
    const Bytes key(32, 9);
    const Bytes padded{'t', 'h', 0, 'u', 'm', 'b', 0, 0, 0, 0};
    // Sealed without padAttachmentPlaintext, so the four zero bytes at the end are exactly the
    // ones written above.
    const auto sealed = crypto::sealAttachmentBlob(padded, key);
    const QString thumbKey = QStringLiteral("dm/") + uuidFor(900);
    // Placed in the bucket directly, with no upload: the loader needs only the address of the key
    // and the sealed bytes.
    bucket.objects[FakeAttachments::addressOf(thumbKey)] = Bytes(sealed.begin(), sealed.end());
    chat::v1::Attachment attachment;
    attachment.set_filename("photo.jpg");
    attachment.set_thumbstoragekey(thumbKey.toStdString());
    attachment.set_thumbkey(std::string(key.begin(), key.end()));
    Receiver bob(*this);
    runTask(bob.store.ensureReady());
    ThumbnailLoader loader(service, bucket, bob.store);
    const auto file =
        runTask(loader.load(attachment, {QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")}));
    ASSERT_TRUE(file);
    QFile stored(*file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The length is given because the text holds a zero byte, where a plain literal would end
    // after "th". Ten bytes less the four trailing zeros leave six.
    EXPECT_EQ(stored.readAll(), QByteArray("th\0umb", 6));
}

// Asks of one turn are gathered into one grant, stored thumbnails need none, and a key the service
// no longer knows costs only its own thumbnail.
TEST_F(TransfersTest, ThumbnailsAskedInOneTurnShareOneGrant) {
    std::vector<chat::v1::Attachment> sent;
    for (int i = 0; i < 3; ++i)
        sent.push_back(runTask(uploads->run(stage("p.png", pngOf(100 + i, 80), QStringLiteral("dm"), "m"))));
    Receiver bob(*this);
    runTask(bob.store.ensureReady());
    ThumbnailLoader loader(service, bucket, bob.store);
    const auto grantsBefore = service.grants.size();
    const auto owner = [](int n) {
        return MediaOwner{QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m%1").arg(n)};
    };

    auto all = [&]() -> QCoro::Task<std::vector<std::optional<QString>>> {
        std::vector<QCoro::Task<std::optional<QString>>> asks;
        // Over ten rounds i % 3 and i % 4 give ten different pairs, as a pair first repeats after
        // twelve. No ask can therefore lean on an equal one, and the grant still holds only the
        // three distinct keys.
        for (int i = 0; i < 10; ++i) asks.push_back(loader.load(sent[i % 3], owner(i % 4)));
        std::vector<std::optional<QString>> out;
        for (auto& ask : asks) out.push_back(co_await std::move(ask));
        co_return out;
    };
    const auto files = runTask(all());
    ASSERT_EQ(service.grants.size(), grantsBefore + 1);
    EXPECT_EQ(service.grants.back().size(), 3);
    for (const auto& f : files) ASSERT_TRUE(f);
    // A stored thumbnail is answered at once.
    EXPECT_EQ(runTask(loader.load(sent[0], owner(0))), files[0]);
    EXPECT_EQ(service.grants.size(), grantsBefore + 1);
    QImage thumb;
    ASSERT_TRUE(thumb.load(*files[0]));
    // The first picture is 100 pixels wide and its thumbnail keeps that width; the pictures differ
    // in width, so this also shows that the answers were not mixed up.
    EXPECT_EQ(thumb.width(), 100);

    // One vanished key refuses the batch; the others are fetched one by one.
    service.gone.insert(QString::fromStdString(sent[1].thumbstoragekey()));
    auto again = [&]() -> QCoro::Task<std::vector<std::optional<QString>>> {
        std::vector<QCoro::Task<std::optional<QString>>> asks;
        // Message m9 has not been used before, so none of these can be answered from the store.
        for (int i = 0; i < 3; ++i) asks.push_back(loader.load(sent[i], owner(9)));
        std::vector<std::optional<QString>> out;
        for (auto& ask : asks) out.push_back(co_await std::move(ask));
        co_return out;
    };
    const auto second = runTask(again());
    EXPECT_TRUE(second[0]);
    // A thumbnail that cannot be fetched is an empty answer, not an exception, so the awaits after
    // it still run.
    EXPECT_FALSE(second[1]);
    EXPECT_TRUE(second[2]);
    chat::v1::Attachment none;
    EXPECT_FALSE(runTask(loader.load(none, owner(1))));
}

// Looks at the incoming folder beside the platform's media directory, hidden files included. A
// missing folder counts as empty.
bool transfersScratchIsEmpty(MediaPlatform& platform) {
    const QDir scratch(QFileInfo(platform.mediaDirectoryPath()).absolutePath() + QStringLiteral("/incoming"));
    return scratch.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

// An upload manager destroyed while a carry waits: the carry ends there
// with OwnerGone and nothing after the wait runs (no further put, no
// commit); the scratch copy of a video opened for its poster goes with it;
// the staged blob and its row stay, and a later manager carries it.
TEST_F(TransfersTest, AManagerDestroyedWhileACarryWaitsEndsItThere) {
    enum class Held { mint, part, poster };
    struct Case {
        const char* what;
        const char* name;
        Bytes bytes;
        Held held;
    };
    const Case cases[] = {{"while the service mints", "notes.txt", bytesOf("some notes"), Held::mint},
                          {"while a part goes up", "data.bin", patterned(10000), Held::part},
                          {"while a video's poster is taken", "clip.mp4", patterned(1500), Held::poster}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uploads = std::make_unique<AttachmentUploadManager>(*db, service, bucket, *store, platform, clock, random);
        platform.poster = VideoPoster{pngOf(64, 48), 2000};
        const QString message = QStringLiteral("held-%1").arg(++n);
        const QString blobId = stage(c.name, c.bytes, QStringLiteral("dm"), message.toUtf8().constData());
        // Rows of earlier rounds are never completed here, so the count is compared with this one
        // and not with 1.
        const int rowsBefore = uploadRows();
        // The hooks hold copies of this, while the test waits and releases through its own. That
        // works because a copy's completers signal the same waits.
        HeldWait held;
        const auto hold = [held] { return holdMediaWait(held); };
        if (c.held == Held::mint) service.onMint = hold;
        if (c.held == Held::part) bucket.onPut = [hold](const QString&) { return hold(); };
        // The hooks are set only after staging. Describing the video needs the poster too, and a
        // hold already in place would stop the test there.
        if (c.held == Held::poster) platform.onPoster = hold;
        std::size_t putsThen = 0;
        const std::size_t commitsBefore = service.commits.size();
        auto destroying = [&]() -> QCoro::Task<void> {
            auto running = uploads->run(blobId);
            auto reaching = held.reached.future();
            co_await std::move(reaching);
            putsThen = bucket.puts.size();
            // The manager goes while its carry is suspended, and only then is the wait released.
            // The other order would let the carry run on with its owner still alive.
            uploads.reset();
            held.release.complete();
            co_await std::move(running);
        };
        EXPECT_THROW(runTask(destroying()), OwnerGone);
        // The hooks are cleared so that the next manager's run is not caught by them.
        service.onMint = {};
        bucket.onPut = {};
        platform.onPoster = {};
        EXPECT_EQ(bucket.puts.size(), putsThen) << "nothing goes up after the wait";
        EXPECT_EQ(service.commits.size(), commitsBefore);
        EXPECT_TRUE(transfersScratchIsEmpty(platform));
        EXPECT_EQ(uploadRows(), rowsBefore);
        EXPECT_TRUE(QFileInfo::exists(store->stagedPath(blobId)));

        uploads = std::make_unique<AttachmentUploadManager>(*db, service, bucket, *store, platform, clock, random);
        const auto sent = runTask(uploads->run(blobId));
        // One commit more than before the round: the ended carry left none behind, and the new
        // manager made its own.
        EXPECT_EQ(service.commits.size(), commitsBefore + 1);
        const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c1"), message};
        EXPECT_EQ(runTask(store->bytes(QString::fromStdString(sent.storagekey()), owner)), c.bytes);
    }
}

// A downloader destroyed while its transfer arrives: every caller waiting
// for that transfer is answered with OwnerGone, its scratch file goes and
// nothing is kept; a later downloader fetches it whole.
TEST_F(TransfersTest, ADownloaderDestroyedMidFetchAnswersItsWaitersAndKeepsNothing) {
    const Bytes file = patterned(3000);
    const auto sent = runTask(uploads->run(stage("x.bin", file)));
    Receiver bob(*this);
    runTask(bob.store.ensureReady());
    // A downloader apart from bob's own, so that it can be destroyed alone while the store and
    // guard it was given live on.
    auto downloader = std::make_unique<AttachmentDownloader>(service, bucket, bob.store, bob.guard, clock);
    HeldWait held;
    bucket.onGet = [held](const QString&, const BlobProgress&) { return holdMediaWait(held); };
    const MediaOwner owner{QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")};
    auto destroying = [&]() -> QCoro::Task<std::pair<bool, bool>> {
        auto first = downloader->downloadToStore(sent, owner);
        auto reaching = held.reached.future();
        co_await std::move(reaching);
        // This ask wants the bytes and the first wanted the file, yet both wait for the same
        // transfer, so both have to be answered when the downloader goes.
        auto joined = downloader->download(sent, owner);
        downloader.reset();
        held.release.complete();
        std::pair<bool, bool> gone{false, false};
        // Each waiter has its own try, so that the first one's exception does not keep the second
        // from being awaited and checked.
        try {
            co_await std::move(first);
        } catch (const OwnerGone&) {
            gone.first = true;
        }
        try {
            co_await std::move(joined);
        } catch (const OwnerGone&) {
            gone.second = true;
        }
        co_return gone;
    };
    EXPECT_EQ(runTask(destroying()), std::make_pair(true, true));
    bucket.onGet = {};
    EXPECT_FALSE(bob.store.fileSync(QString::fromStdString(sent.storagekey()), owner));
    EXPECT_TRUE(transfersScratchIsEmpty(bob.platform));
    EXPECT_EQ(runTask(bob.downloader.download(sent, owner)), file);
}

}  // namespace
}  // namespace kavru::media::test
