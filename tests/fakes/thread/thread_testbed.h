/*
 * Turns sparse field maps from QML into the variant maps a thread view draws, and lets test script
 * steer the fakes behind that view. registerIn() hands the registry the very clock, media and link
 * objects this class holds, so what a script sets through the invokable methods is what the views
 * meet. It has to run before the views look those services up. row() fills each field left out
 * with a default, so a test names just what matters to it. reset() clears what the fakes gathered
 * between tests, while the registration and the clock stay.
 */
#pragma once

// Makes thread rows for views under test and drives the fake media and
// link targets behind them (the Qt Quick tests and the gallery).

// moc cannot read the standard concepts these headers pull in.
#ifndef Q_MOC_RUN
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "l10n/app_localizations.h"
#include "shared/thread/thread_row.h"
#endif
#include "tests/fakes/thread/fake_thread_services.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QClipboard>
#include <QGuiApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>

#ifndef Q_MOC_RUN
#include "core/media/blurhash.h"
#endif

namespace kavru::thread::test {

// The registry gets bare pointers to the members below, so a registered testbed must outlive the
// registry and the views that use it.
class ThreadTestbed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* media READ media CONSTANT)
    Q_PROPERTY(QObject* links READ links CONSTANT)
public:
    // Rows without an "at" are stamped from this clock, which keeps their times the same from run
    // to run.
    ManualClock clock{1'780'000'000'000};
    FakeAttachmentMedia fakeMedia;
    FakeLinkTargets fakeLinks;

    // Puts the clock and the fakes in the registry the views' engine set-up
    // reads (once per process).
    void registerIn(ServiceRegistry& registry) {
        // Attachment media stands for the whole registration: if it is already there, the clock
        // and the link targets are left alone too. The clock has its own check, as other set-up
        // may have brought one; row() and now() still read this testbed's clock then.
        if (registry.isRegistered<AttachmentMedia>()) return;
        if (!registry.isRegistered<Clock>())
            registry.registerLazySingleton<Clock>([this] { return std::shared_ptr<Clock>(&clock, [](Clock*) {}); });
        // The empty deleter keeps the shared pointer from deleting a member of this object when
        // its last copy goes.
        registry.registerLazySingleton<AttachmentMedia>(
            [this] { return std::shared_ptr<AttachmentMedia>(&fakeMedia, [](AttachmentMedia*) {}); });
        registry.registerLazySingleton<LinkTargets>(
            [this] { return std::shared_ptr<LinkTargets>(&fakeLinks, [](LinkTargets*) {}); });
    }

    // A picture on disk (a soft gradient), and its blurhash.
    Q_INVOKABLE QString samplePicture() {
        const QString path = folder_.filePath(QStringLiteral("photo.png"));
        // The picture is drawn and saved on the first call; later calls return the same path.
        if (!QFile::exists(path)) gradient(320, 240).save(path);
        return path;
    }
    Q_INVOKABLE QString sampleBlurHash() const {
        // The conversion puts the bytes in red, green, blue, alpha order. A row is 32 × 4 = 128
        // bytes with no padding, so the span is 128 × 24 = 3072 bytes of pixels. The gradient
        // depends on x / width and y / height, so this small image has the look of the 320 × 240
        // one.
        const QImage image = gradient(32, 24).convertToFormat(QImage::Format_RGBA8888);
        return media::encodeBlurHash(
            std::span<const uint8_t>(image.constBits(), static_cast<std::size_t>(image.sizeInBytes())), image.width(),
            image.height());
    }
    // A file that is no picture.
    Q_INVOKABLE QString brokenPicture() {
        const QString path = folder_.filePath(QStringLiteral("broken.jpg"));
        QFile file(path);
        // The file exists and has a picture's suffix, but its bytes cannot be decoded, so a view
        // gets as far as loading it and fails there.
        if (file.open(QIODevice::WriteOnly)) file.write("not a picture");
        return path;
    }
    Q_INVOKABLE double now() const { return static_cast<double>(clock.nowMs()); }

    // Read as a property, so the QML engine does not take ownership of the member, as it may with
    // a parentless object returned by an invokable method.
    QObject* media() { return &fakeMedia; }
    QObject* links() { return &fakeLinks; }

    // A row: {id, mine, content, status, replyTo (map), attachment: {kind,
    // filename, storageKey, width, height, expiresAt, size}, ...flags}.
    Q_INVOKABLE QVariantMap row(const QVariantMap& fields) const {
        ThreadRow r;
        r.id = fields.value("id", "m1").toString();
        r.conversationId = fields.value("conversationId", "c1").toString();
        r.mine = fields.value("mine").toBool();
        // An own row is sent by "me" and another's by "peer", unless the test names a sender.
        r.senderId = fields.value("senderId", r.mine ? "me" : "peer").toString();
        r.content = fields.value("content").toString();
        r.msgType = fields.value("msgType", 0).toLongLong();
        r.unreadable = fields.value("unreadable").toBool();
        r.forwarded = fields.value("forwarded").toBool();
        r.createdAt =
            QDateTime::fromMSecsSinceEpoch(fields.value("at", static_cast<qlonglong>(clock.nowMs())).toLongLong());
        // The edit time equals the creation time; the flag marks the row as edited, not when.
        if (fields.value("edited").toBool()) r.editedAt = r.createdAt;
        r.status = fields.value("status", 1).toLongLong();
        // Being present is what counts: a value other than "moderator", even an empty one, means
        // the author, and without the key the row is not deleted.
        if (fields.contains("deletedBy"))
            r.deletedBy = fields.value("deletedBy").toString() == "moderator" ? storage::MessageDeletedBy::moderator
                                                                              : storage::MessageDeletedBy::author;
        // The quoted message is read from the key "reply".
        if (fields.contains("reply")) {
            const auto q = fields.value("reply").toMap();
            ThreadReply reply;
            reply.targetId = q.value("targetId").toString();
            reply.authorUserId = q.value("authorUserId", "peer").toString();
            reply.mine = q.value("mine").toBool();
            reply.text = q.value("text").toString();
            if (q.contains("authorLabel")) reply.authorLabel = q.value("authorLabel").toString();
            reply.deleted = q.value("deleted").toBool();
            r.reply = reply;
        }
        if (fields.contains("attachment")) {
            const auto a = fields.value("attachment").toMap();
            ThreadAttachment at;
            const QString kind = a.value("kind", "image").toString();
            // An unknown kind falls through to an image, as a missing one does.
            at.kind = kind == "video"  ? ThreadAttachment::Kind::video
                      : kind == "file" ? ThreadAttachment::Kind::file
                                       : ThreadAttachment::Kind::image;
            at.filename = a.value("filename").toString();
            at.storageKey = a.value("storageKey", "dm/00000000-0000-4000-8000-000000000001").toString();
            at.width = a.value("width", 800).toUInt();
            at.height = a.value("height", 600).toUInt();
            at.size = a.value("size", 2048).toULongLong();
            at.expiresAt = a.value("expiresAt", 0).toLongLong();
            at.blurhash = a.value("blurhash").toString();
            at.durationMs = a.value("durationMs", 0).toULongLong();
            r.attachment = at;
        }
        // An empty label and a missing one differ: the first is a label with no text, the second
        // is none.
        r.senderLabel =
            fields.contains("senderLabel") ? std::optional(fields.value("senderLabel").toString()) : std::nullopt;
        r.faceName = fields.value("faceName", "Peer").toString();
        r.showSender = fields.value("showSender", !r.mine).toBool();
        r.labelsLoading = fields.value("labelsLoading").toBool();
        r.senderOpens = fields.value("senderOpens").toBool();
        // With both flags true by default, a row stands as a run of its own; a test that draws a
        // group clears them on the inner edges.
        r.startsRun = fields.value("startsRun", true).toBool();
        r.endsRun = fields.value("endsRun", true).toBool();
        r.retryable = fields.value("retryable").toBool();
        if (fields.contains("failureNote")) r.failureNote = fields.value("failureNote").toString();
        r.cancellable = fields.value("cancellable").toBool();
        r.uploadsAhead = fields.value("uploadsAhead", 0).toInt();
        // A channel message: its content's tokens split with these names
        // ({names: {id: name}, handles: {id: handle}, roles: [{id, name, colour}]}).
        if (fields.contains("mentions")) {
            // Names and handles come out in key order, as a variant map is sorted, while roles
            // keep the order of the test's list.
            const auto m = fields.value("mentions").toMap();
            MentionDirectory directory;
            const auto names = m.value("names").toMap();
            for (auto it = names.begin(); it != names.end(); ++it)
                directory.names.emplace_back(it.key(), it.value().toString());
            const auto handles = m.value("handles").toMap();
            for (auto it = handles.begin(); it != handles.end(); ++it)
                directory.handles.emplace(it.key(), it.value().toString());
            for (const auto& item : m.value("roles").toList()) {
                const auto role = item.toMap();
                MentionRole known{
                    role.value("id").toString(), role.value("name").toString(), std::nullopt, 0, true, false};
                // A role without a "colour" keeps the empty optional, which is not the same as
                // colour 0.
                if (role.contains("colour")) known.colour = role.value("colour").toInt();
                directory.roles.push_back(known);
            }
            // The runs are split from r.content, so the content must be set by now. The language
            // picks the localizations passed along, English by default.
            r.mentions =
                mentionRuns(lookupAppLocalizations(fields.value("language", "en").toString()), r.content, directory);
        }
        // The reader is "me", the same id own rows get as their sender.
        return r.toVariant("me");
    }
    Q_INVOKABLE void progressLast(double received, double total) { fakeMedia.progressLast(received, total); }
    Q_INVOKABLE void finishLast(const QString& file) { fakeMedia.finishLast(file); }
    Q_INVOKABLE void failLastPlainly() { fakeMedia.failLastPlainly(); }
    Q_INVOKABLE void storeFile(const QString& key, const QString& conversationId, const QString& messageId,
                               const QString& file) {
        // The file is kept under the storage key together with its owner, so the ids must repeat
        // those of the row: "c1" and "m1" for a row built with the defaults.
        fakeMedia.files[FakeAttachmentMedia::keyOf(key, {"dm", conversationId, messageId})] = file;
    }
    static QImage gradient(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelColor(x, y, QColor(40 + 180 * x / width, 90 + 100 * y / height, 200 - 120 * x / width));
        return image;
    }

    // The latest app link's join fails with this refusal text.
    Q_INVOKABLE void failLastJoin(const QString& text) {
        // Without a callback, as after reset(), this does nothing.
        if (fakeLinks.failLast) fakeLinks.failLast(text);
    }
    // The system clipboard's text, and emptying it.
    Q_INVOKABLE QString clipboard() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void copyNothing() const { QGuiApplication::clipboard()->clear(); }

    Q_INVOKABLE void reset() {
        fakeMedia.files.clear();
        fakeMedia.downloads.clear();
        fakeMedia.opened.clear();
        // The flag is lowered before the release, so code that resumes from it already sees that
        // copies are no longer held.
        fakeMedia.holdsCopies = false;
        fakeMedia.releaseCopies();
        fakeLinks.external.clear();
        fakeLinks.appLinks.clear();
        fakeLinks.confirmations.clear();
        fakeLinks.failLast = nullptr;
    }

private:
    // Removed with the testbed, and the sample files with it, so their paths are good no longer
    // than this object.
    QTemporaryDir folder_;
};

}  // namespace kavru::thread::test
