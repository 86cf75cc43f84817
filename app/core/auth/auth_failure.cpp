/*
 * Turns any caught exception into an AuthFailure with a code, a message to show and JSON details,
 * and reads whole numbers out of those details.
 */
#include "core/auth/auth_failure.h"

#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/network/api_exception.h"
#include "core/network/http_client.h"

namespace kavru::auth {

std::optional<int64_t> AuthFailure::detailInt(const char* key) const {
    const Json* value = detail::member(details, key);
    if (!value) return std::nullopt;
    std::string problem;
    if (value->is_number_integer()) return JsonReader<int64_t>::read(*value, problem);
    // A number with a fraction: the fraction is cut off; out of range reads
    // as unknown rather than as a wrapped number.
    const std::optional<double> number = JsonReader<double>::read(*value, problem);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // bound lies just inside the int64_t limit of about 9.22e18, beyond which the cast is
    // undefined; 12.7 passes and becomes 12.
    if (!number || !(*number > -9.2e18 && *number < 9.2e18)) return std::nullopt;
    return static_cast<int64_t>(*number);
}

AuthFailure AuthFailure::from(const std::exception_ptr& error) {
    if (!error) return AuthFailure{std::nullopt, QStringLiteral("Something went wrong."), Json::object()};
    if (std::optional<ApiException> refusal = apiExceptionOf(error)) {
        // Details that are not an object are replaced by an empty one, so detailInt then finds no
        // member.
        Json details = refusal->details().is_object() ? refusal->details() : Json::object();
        return AuthFailure{refusal->code(), refusal->message(), std::move(details)};
    }
    const QString text = log::errorText(error);
    log::debug("auth", QStringLiteral("auth failure carrying no server envelope: ") + text);
    const QString message = isServiceFailure(error) ? QStringLiteral("Couldn't reach Kavru.") : text;
    return AuthFailure{std::nullopt, message, Json::object()};
}

}  // namespace kavru::auth
