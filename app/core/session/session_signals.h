#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kavru {

// The slot through which the HTTP layer reports that the service refused to
// refresh the session. The session logic fills it once.
class SessionSignals {
public:
    using Handler = std::function<QCoro::Task<>(std::optional<QString>)>;

    void setRefreshDeniedHandler(Handler handler) { refreshDeniedHandler_ = std::move(handler); }
    bool hasHandler() const { return bool(refreshDeniedHandler_); }

    // Awaits the handler with the refusal's code; nothing without a handler.
    QCoro::Task<> dispatchRefreshDenied(std::optional<QString> code);

private:
    Handler refreshDeniedHandler_;
};

}  // namespace kavru
