/*
 * Holds the process-wide hook slot, built empty on first use.
 */
#include "platform/audio_capture/capture_hook.h"

namespace kavru::platform {

CaptureHookSlot& CaptureHookSlot::process() {
    static CaptureHookSlot slot;
    return slot;
}

}  // namespace kavru::platform
