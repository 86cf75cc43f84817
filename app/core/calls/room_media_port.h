#pragma once

// What the call engine's device services need of the room lease service: the
// device's one media room, held by at most one call or voice channel at a
// time. Every lease announces itself when it takes the room and completes
// `ended` when it lets go; a device choice is stored at once and moves a live
// room to it.

#include "core/settings/audio_prefs.h"

#include "base/async/completer.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kavru::calls {

enum class ChoiceOutcome { moved, onlyRemembered, wouldNotTake, unavailable };

struct NoiseSuppressionChoice {
    NoiseSuppressionLevel level = NoiseSuppressionLevel::medium;
    bool operator==(const NoiseSuppressionChoice&) const = default;
};
// None: the system default.
struct MicrophoneChoice {
    std::optional<QString> deviceId;
    bool operator==(const MicrophoneChoice&) const = default;
};
struct SpeakerChoice {
    std::optional<QString> deviceId;
    bool operator==(const SpeakerChoice&) const = default;
};
using DeviceChoice = std::variant<NoiseSuppressionChoice, MicrophoneChoice, SpeakerChoice>;

// One hold of the media room, from its taking to its end.
struct RoomLease {
    int64_t id = 0;
    // Completed once when the lease lets the room go.
    Completer<void> ended;
};

class RoomMedia {
public:
    virtual ~RoomMedia() = default;
    // True while a lease is held or being taken.
    virtual Observable<bool>& busy() = 0;
    // Each lease as it takes the room.
    virtual Stream<RoomLease>& leases() = 0;
    // Stores the choice and, while a room is held, moves it there.
    virtual QCoro::Task<ChoiceOutcome> choose(DeviceChoice choice) = 0;
    // The live room's microphone levels, 0 to 1.
    virtual Stream<double>& microphoneLevels() = 0;
};

}  // namespace kavru::calls
