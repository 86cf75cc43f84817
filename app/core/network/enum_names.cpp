/*
 * Turns enum values into text made of the type, a dot and the value name, for example
 * FeedbackType.idea. Each toString overload keeps its own table and passes it to named, which
 * indexes it by the enum's numeric value. A table therefore has to list the names in declaration
 * order, without gaps.
 */
#include "core/network/enum_names.h"

namespace kavru {

namespace {

// N is deduced from the table but not compared with value, so value must be below N. With the
// AvatarFetchStatus table, 1 picks notModified and gives AvatarFetchStatus.notModified.
template <std::size_t N>
QString named(const char* type, const char* const (&names)[N], int value) {
    return QLatin1String(type) + QLatin1Char('.') + QLatin1String(names[value]);
}

}  // namespace

QString toString(ServerRole v) {
    static constexpr const char* names[] = {"owner", "member"};
    return named("ServerRole", names, int(v));
}

QString toString(OverrideTarget v) {
    static constexpr const char* names[] = {"role", "member"};
    return named("OverrideTarget", names, int(v));
}

QString toString(OverrideSetting v) {
    static constexpr const char* names[] = {"allow", "inherit", "deny"};
    return named("OverrideSetting", names, int(v));
}

QString toString(ChannelMessageKind v) {
    static constexpr const char* names[] = {"message", "botAdded", "readAllOn", "unknown"};
    return named("ChannelMessageKind", names, int(v));
}

QString toString(NotificationLevel v) {
    static constexpr const char* names[] = {"everyMessage", "mentionsOnly", "never", "inherit"};
    return named("NotificationLevel", names, int(v));
}

QString toString(CommandBotState v) {
    static constexpr const char* names[] = {"connected", "offline", "switchedOff"};
    return named("CommandBotState", names, int(v));
}

QString toString(BlankKind v) {
    static constexpr const char* names[] = {"text",   "wholeNumber", "number", "yesNo",
                                            "member", "channel",     "role",   "choice"};
    return named("BlankKind", names, int(v));
}

QString toString(BotAddState v) {
    static constexpr const char* names[] = {"ok", "alreadyAdded", "banned", "botsFull", "rolesFull", "unknown"};
    return named("BotAddState", names, int(v));
}

QString toString(AvatarFetchStatus v) {
    static constexpr const char* names[] = {"found", "notModified", "notFound"};
    return named("AvatarFetchStatus", names, int(v));
}

QString toString(FeedbackType v) {
    // The same words stand in FeedbackApi::send, but that table goes into requests while this one
    // does not.
    static constexpr const char* names[] = {"bug", "idea", "other"};
    return named("FeedbackType", names, int(v));
}

}  // namespace kavru
