// The machine's microphones, speakers and cameras as GStreamer's device
// monitor sees them (PulseAudio or PipeWire's pulse server, V4L2). Lists
// are read on the media thread; devices that come or go while the program
// runs are told by `changed` on the owner's thread.
#pragma once

#include "platform/media_room/media_thread.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

typedef struct _GstDevice GstDevice;

namespace kavru::media_room {

struct MediaDevice {
    // What the capture or playback element is pointed at: a PulseAudio
    // source or sink name, a V4L2 device path.
    QString id;
    QString label;
    // The system's default of its kind.
    bool isDefault = false;
    bool operator==(const MediaDevice&) const = default;
};

struct MediaDeviceLists {
    // Inputs, without the monitors of outputs.
    std::vector<MediaDevice> microphones;
    std::vector<MediaDevice> speakers;
    std::vector<MediaDevice> cameras;
    bool operator==(const MediaDeviceLists&) const = default;
};

enum class MediaDeviceKind { microphone, speaker, camera };

// Sorts one device of the monitor into its list: none for what is not
// offered (an output's monitor, an unknown class).
std::optional<MediaDeviceKind> mediaDeviceKindOf(GstDevice* device);
MediaDevice mediaDeviceOf(GstDevice* device);

class MediaDevices final : public QObject {
    Q_OBJECT

public:
    explicit MediaDevices(MediaThread& thread, QObject* parent = nullptr);
    // Stops watching.
    ~MediaDevices() override;

    // Starts watching on the first call. Throws when GStreamer cannot list
    // devices.
    QCoro::Task<MediaDeviceLists> lists();

Q_SIGNALS:
    // A device came, went or changed since the last lists were read.
    void changed();

private:
    struct Watch;
    MediaThread& thread_;
    std::shared_ptr<Watch> watch_;
};

}  // namespace kavru::media_room
