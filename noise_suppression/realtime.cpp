/*
 * Gives the calling thread real-time scheduling, first by setting SCHED_FIFO directly and, when
 * that is refused, by asking RealtimeKit over the system bus. The second way caps the process's
 * real-time CPU time before the request is sent, and reports a failure at any of its steps as
 * false.
 */
#include "noise_suppression/realtime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace kavru::ns {

namespace {

constexpr int kPriority = 1;  // above every normal thread; nothing more is needed
// RealtimeKit only serves processes whose real-time CPU time is bounded
// (its default ceiling is 200 ms). The paced run blocks every 10 ms.
constexpr rlim_t kRealtimeCpuUs = 200000;

bool boundRealtimeCpu() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    // A hard limit of, say, 150000 is kept; 500000 or unlimited is lowered for the whole process,
    // and without privilege it cannot be raised again.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= kRealtimeCpuUs) {
        return true;
    }
    limit.rlim_cur = kRealtimeCpuUs;
    limit.rlim_max = kRealtimeCpuUs;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool askRealtimeKit() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !boundRealtimeCpu()) {
        return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("/org/freedesktop/RealtimeKit1"),
        QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("MakeThreadRealtime"));
    // RealtimeKit expects the kernel's thread id, not pthread_self(), and the casts fix the D-Bus
    // argument types.
    ask << QVariant::fromValue(static_cast<quint64>(gettid())) << QVariant::fromValue(static_cast<quint32>(kPriority));
    // A timeout after two seconds comes back as an error message and so counts as a refusal.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

class DesktopRealtime final : public RealtimeScheduling {
public:
    bool makeThisThreadRealtime() override {
        sched_param param{};
        param.sched_priority = kPriority;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
            return true;
        }
        return askRealtimeKit();
    }
};

}  // namespace

RealtimeScheduling& RealtimeScheduling::desktop() {
    static DesktopRealtime realtime;
    return realtime;
}

}  // namespace kavru::ns
