// The microphone and the speaker as rooms use them. Capture: the chosen
// input at 48 kHz 16-bit (resampled when the device runs at another rate),
// echo cancellation against what the speaker plays and a high-pass filter,
// then the capture processing (where noise suppression attaches) in 10 ms
// frames. Playback:
// the echo canceller's probe, then the chosen output.
#pragma once

#include "platform/media_room/capture_processing.h"
#include "platform/media_room/media_devices.h"

#include <QString>

#include <optional>
#include <string>

typedef struct _GstElement GstElement;

namespace kavru::media_room {

// The name of the speaker's echo probe that capture cancels against.
inline constexpr char kEchoProbeName[] = "kavru_echo_probe";

// PulseAudio's source `deviceId`; empty is the system default.
GstElement* makePulseMicrophone(const QString& deviceId);

// A new bin with one source pad of mono 48 kHz 16-bit audio over `input`
// (taken over). With `echoCancel` a speaker's playback with the same
// `echoProbe` must exist (`makeSpeakerPlayback`) when it starts. Throws when
// GStreamer lacks an element.
GstElement* makeMicrophoneCapture(GstElement* input, CaptureProcessing& processing, bool echoCancel,
                                  const char* echoProbe = kEchoProbeName);

// A new bin with one sink pad (any raw audio) that plays on PulseAudio's
// sink `deviceId` (empty: the system default) through the echo probe named
// `echoProbe` (one name per playback a process runs at once).
GstElement* makeSpeakerPlayback(const QString& deviceId, const char* echoProbe = kEchoProbeName);

// The PulseAudio element of a capture's input or a playback (made by the
// functions above), or null when the path has none.
GstElement* pulseElementOf(GstElement* path);

// The listed microphone or speaker `deviceId` names ("" the system default
// now), or none when no such device is listed.
std::optional<QString> listedPulseDevice(MediaDeviceKind kind, const QString& deviceId);

// A name for the echo probe of a playback no other of the process has.
std::string uniqueEchoProbeName();

// Moves the running stream of `pulse` (a pulsesrc or pulsesink) to the
// listed microphone or speaker `deviceId` ("" the system default). The
// error, or none when it moved: a device that is not listed is refused and
// nothing changes; a speaker that is not playing where it was sent after
// the move goes back where it played.
std::optional<std::string> movePulseDevice(GstElement* pulse, MediaDeviceKind kind, const QString& deviceId);

}  // namespace kavru::media_room
