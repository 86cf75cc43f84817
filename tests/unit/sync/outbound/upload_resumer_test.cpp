// Resuming pending attachment uploads.
#include "core/sync/outbound/upload_resumer.h"

#include "base/async/completer.h"
#include "base/stream/stream.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Logs each call by name, so the tests can check order and count.
class FakeUploads : public UploadResumePorts {
public:
    Subscription onConnected(std::function<void()> l) override {
        return connects.listen([l](const int&) { l(); });
    }
    QCoro::Task<void> sweep() override {
        calls << "sweep";
        co_return;
    }
    QCoro::Task<QStringList> pendingUploads() override {
        calls << "pending";
        co_return QStringList(pending);
    }
    // The gate holds one retry only: it is taken out before the wait, so the next id runs straight
    // through. The normal answer is a failure, which shows that results do not stop the resumer.
    QCoro::Task<MessageSendResult> retryAttachment(QString id) override {
        calls << "retry " + id;
        if (gate) {
            Completer<void> g = *gate;
            gate.reset();
            co_await g.future();
        }
        if (failWith) throw std::runtime_error("lost");
        co_return failure(MessageSendFailureReason::attachmentFailed);
    }
    QStringList pending{"a", "b"};
    QStringList calls;
    std::optional<Completer<void>> gate;
    bool failWith = false;
    Stream<int> connects;
};

class UploadResumerTest : public kavru::test::LoopTest {
protected:
    FakeUploads ports;
    AttachmentUploadResumer resumer{ports};
};

TEST_F(UploadResumerTest, SweepThenResumeOldestFirstIgnoringResults) {
    resumer.start();
    drain();
    EXPECT_EQ(ports.calls, (QStringList{"sweep", "pending", "retry a", "retry b"}));
}

// Holds the first retry open, then offers both other ways to begin, start() and a connect; pending
// uploads must still be read only once.
TEST_F(UploadResumerTest, AConnectDuringAResumeStartsNothing) {
    ports.gate = Completer<void>();
    // A copy that completes the same future the fake waits on, needed because the fake clears its
    // own.
    Completer<void> gate = *ports.gate;
    // Runs up to the gate at once, so resuming() is already true before the loop turns.
    auto running = resumer.resume();
    EXPECT_TRUE(resumer.resuming());
    resumer.start();
    ports.connects.add(1);
    drain();
    gate.complete();
    runTask(std::move(running));
    drain();
    EXPECT_EQ(ports.calls.count("pending"), 1);
    EXPECT_FALSE(resumer.resuming());
    ports.failWith = true;
    EXPECT_THROW(runTask(resumer.resume()), std::runtime_error);
    EXPECT_FALSE(resumer.resuming()) << "the running mark is cleared also after a failure";
}

}  // namespace
}  // namespace kavru::sync
