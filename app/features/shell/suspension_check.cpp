#include "features/shell/suspension_check.h"

#include "core/session/suspension_watch.h"

namespace kavru::shell {

QCoro::Task<> ServiceSuspensionCheck::recheck() {
    co_await recheckSuspension(
        store_, [this] { return api_.probe(); }, [this] { return socket_.start(); });
}

}  // namespace kavru::shell
