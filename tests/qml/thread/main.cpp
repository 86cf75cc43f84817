// Qt Quick Test runner of the thread's views: the program's engine set-up
// over fake media and link targets on a manual clock, plus "ThreadTestbed",
// which makes rows and drives the fakes.

#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "shared/thread/thread_row.h"
#include "tests/fakes/thread/fake_thread_services.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace {

using kavru::thread::ThreadAttachment;
using kavru::thread::ThreadReply;
using kavru::thread::ThreadRow;

class ThreadTestbed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* media READ media CONSTANT)
    Q_PROPERTY(QObject* links READ links CONSTANT)
public:
    kavru::ManualClock clock{1'780'000'000'000};
    kavru::thread::test::FakeAttachmentMedia fakeMedia;
    kavru::thread::test::FakeLinkTargets fakeLinks;

    QObject* media() { return &fakeMedia; }
    QObject* links() { return &fakeLinks; }

    // A row: {id, mine, content, status, replyTo (map), attachment: {kind,
    // filename, storageKey, width, height, expiresAt, size}, ...flags}.
    Q_INVOKABLE QVariantMap row(const QVariantMap& spec) const {
        ThreadRow r;
        r.id = spec.value("id", "m1").toString();
        r.conversationId = spec.value("conversationId", "c1").toString();
        r.mine = spec.value("mine").toBool();
        r.senderId = spec.value("senderId", r.mine ? "me" : "peer").toString();
        r.content = spec.value("content").toString();
        r.msgType = spec.value("msgType", 0).toLongLong();
        r.unreadable = spec.value("unreadable").toBool();
        r.forwarded = spec.value("forwarded").toBool();
        r.createdAt =
            QDateTime::fromMSecsSinceEpoch(spec.value("at", static_cast<qlonglong>(clock.nowMs())).toLongLong());
        if (spec.value("edited").toBool()) r.editedAt = r.createdAt;
        r.status = spec.value("status", 1).toLongLong();
        if (spec.contains("deletedBy"))
            r.deletedBy = spec.value("deletedBy").toString() == "moderator"
                              ? kavru::storage::MessageDeletedBy::moderator
                              : kavru::storage::MessageDeletedBy::author;
        if (spec.contains("reply")) {
            const auto q = spec.value("reply").toMap();
            ThreadReply reply;
            reply.targetId = q.value("targetId").toString();
            reply.authorUserId = q.value("authorUserId", "peer").toString();
            reply.mine = q.value("mine").toBool();
            reply.text = q.value("text").toString();
            if (q.contains("authorLabel")) reply.authorLabel = q.value("authorLabel").toString();
            reply.deleted = q.value("deleted").toBool();
            r.reply = reply;
        }
        if (spec.contains("attachment")) {
            const auto a = spec.value("attachment").toMap();
            ThreadAttachment at;
            const QString kind = a.value("kind", "image").toString();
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
        r.senderLabel =
            spec.contains("senderLabel") ? std::optional(spec.value("senderLabel").toString()) : std::nullopt;
        r.faceName = spec.value("faceName", "Peer").toString();
        r.showSender = spec.value("showSender", !r.mine).toBool();
        r.labelsLoading = spec.value("labelsLoading").toBool();
        r.senderOpens = spec.value("senderOpens").toBool();
        r.startsRun = spec.value("startsRun", true).toBool();
        r.endsRun = spec.value("endsRun", true).toBool();
        r.retryable = spec.value("retryable").toBool();
        if (spec.contains("failureNote")) r.failureNote = spec.value("failureNote").toString();
        r.cancellable = spec.value("cancellable").toBool();
        r.uploadsAhead = spec.value("uploadsAhead", 0).toInt();
        return r.toVariant("me");
    }
    Q_INVOKABLE void progressLast(double received, double total) { fakeMedia.progressLast(received, total); }
    Q_INVOKABLE void finishLast(const QString& file) { fakeMedia.finishLast(file); }
    Q_INVOKABLE void failLastPlainly() { fakeMedia.failLastPlainly(); }
    Q_INVOKABLE void storeFile(const QString& key, const QString& conversationId, const QString& messageId,
                               const QString& file) {
        fakeMedia.files[kavru::thread::test::FakeAttachmentMedia::keyOf(key, {"dm", conversationId, messageId})] = file;
    }
    Q_INVOKABLE void reset() {
        fakeMedia.files.clear();
        fakeMedia.downloads.clear();
        fakeMedia.opened.clear();
        fakeLinks.external.clear();
        fakeLinks.appLinks.clear();
    }
};

class ThreadQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::thread::AttachmentMedia>()) {
            auto* bed = &testbed_;
            registry.registerLazySingleton<kavru::Clock>(
                [bed] { return std::shared_ptr<kavru::Clock>(&bed->clock, [](kavru::Clock*) {}); });
            registry.registerLazySingleton<kavru::thread::AttachmentMedia>([bed] {
                return std::shared_ptr<kavru::thread::AttachmentMedia>(&bed->fakeMedia,
                                                                       [](kavru::thread::AttachmentMedia*) {});
            });
            registry.registerLazySingleton<kavru::thread::LinkTargets>([bed] {
                return std::shared_ptr<kavru::thread::LinkTargets>(&bed->fakeLinks, [](kavru::thread::LinkTargets*) {});
            });
        }
        kavru::configureQmlEngine(*engine);
        qmlRegisterSingletonInstance("KavruTest", 1, 0, "ThreadTestbed", &testbed_);
    }

private:
    ThreadTestbed testbed_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(kavru_thread_qml_tests, ThreadQuickTestSetup)

#include "main.moc"
