/*
 * Keeps two fixed tables, plugins and channels, and runs either through one function that checks
 * the keys and then registers the rows in order. Duplicates are looked for within one table per
 * call, so a key shared between the two tables is not noticed.
 */
#include "host/registration.h"

#include "host/media_channel.h"
#include "host/push_to_talk_channel.h"
#include "host/self_update_channel.h"
#include "host/sharing_frame_channel.h"
#include "noise_suppression/plugin.h"

#include <QSet>

#include <array>
#include <stdexcept>

namespace kavru::host {

namespace {

// Rows are added here as the plugins and channels are built; the order of
// the rows is the order of registration.
constexpr std::array<Registration, 1> kPlugins{{
    {"KavruNoiseSuppressionPlugin",
     [](const Registrar& r) { ns::KavruNoiseSuppressionPlugin::registerWith(r.messenger); }},
}};
constexpr std::array<Registration, 4> kChannels{{
    {kMediaChannel, registerMediaChannel},
    {kSharingFrameChannel, registerSharingFrameChannel},
    {kPushToTalkChannel, registerPushToTalkChannel},
    {kSelfUpdateChannel, registerSelfUpdateChannel},
}};

}  // namespace

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const Registration> hostPlugins() {
    return kPlugins;
}

std::span<const Registration> hostChannels() {
    return kChannels;
}

QStringList registerAll(std::span<const Registration> table, const KavruMessenger* messenger, QQuickView* window) {
    QStringList keys;
    QSet<QString> seen;
    // Keys are checked in a pass of their own, so a bad row throws before anything is registered.
    for (const Registration& row : table) {
        const QString key = QString::fromUtf8(row.key ? row.key : "");
        if (key.isEmpty()) {
            throw std::logic_error("a host registration has no key");
        }
        if (seen.contains(key)) {
            throw std::logic_error("the host registration key \"" + key.toStdString() + "\" is used twice");
        }
        seen.insert(key);
        keys << key;
    }
    for (const Registration& row : table) {
        // A row without a function is skipped, but its key is still in the returned list.
        if (row.registerWith) {
            row.registerWith(Registrar{QString::fromUtf8(row.key), messenger, window});
        }
    }
    return keys;
}

}  // namespace kavru::host
