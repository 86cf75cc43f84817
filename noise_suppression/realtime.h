#pragma once
// Real-time scheduling for the self-check's paced run. On the desktop an
// ordinary user may not switch a thread to SCHED_FIFO; the session's
// RealtimeKit service (org.freedesktop.RealtimeKit1 on the system bus) does
// it for them. Where neither works the thread keeps normal priority, and
// the check's answer says so.

namespace kavru::ns {

class RealtimeScheduling {
public:
    virtual ~RealtimeScheduling() = default;
    // Asks for real-time scheduling of the calling thread; true when the
    // thread now runs real-time, false when it keeps normal priority.
    virtual bool makeThisThreadRealtime() = 0;

    // SCHED_FIFO directly when the process may have it, else RealtimeKit.
    static RealtimeScheduling& desktop();
};

}  // namespace kavru::ns
