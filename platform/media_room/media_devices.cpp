/*
 * Lists audio and video devices through a GStreamer device monitor and reports changes to them.
 * MediaDevices shares a Watch with the jobs it gives the media thread; the first lists call starts
 * the monitor there, and each read sorts the devices with mediaDeviceKindOf and describes them
 * with mediaDeviceOf. Device messages reach the owner as a queued emission of changed. The
 * destructor first detaches the owner, then has the media thread stop the monitor.
 */
#include "platform/media_room/media_devices.h"

#include <gst/gst.h>

#include <QMetaObject>

#include <mutex>
#include <stdexcept>

namespace kavru::media_room {

namespace {

constexpr char kMicrophoneClass[] = "Audio/Source";
constexpr char kSpeakerClass[] = "Audio/Sink";
constexpr char kCameraClass[] = "Video/Source";

// A string property of the device object itself, empty when it has none.
QString deviceObjectString(GstDevice* device, const char* name) {
    // Asking GObject for a property the class lacks logs a warning, so its presence is checked
    // first.
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), name)) return {};
    gchar* value = nullptr;
    g_object_get(device, name, &value, nullptr);
    QString out = value ? QString::fromUtf8(value) : QString();
    g_free(value);
    return out;
}

// A string of the device's properties, empty when it has none.
QString devicePropertyString(const GstStructure* properties, const char* name) {
    if (!properties) return {};
    const gchar* value = gst_structure_get_string(properties, name);
    return value ? QString::fromUtf8(value) : QString();
}

}  // namespace

std::optional<MediaDeviceKind> mediaDeviceKindOf(GstDevice* device) {
    if (gst_device_has_classes(device, kCameraClass)) return MediaDeviceKind::camera;
    if (gst_device_has_classes(device, kSpeakerClass)) return MediaDeviceKind::speaker;
    if (!gst_device_has_classes(device, kMicrophoneClass)) return std::nullopt;
    // What an output plays, offered again as a source: never a microphone.
    GstStructure* properties = gst_device_get_properties(device);
    // Either sign is enough: the device.class property, or an id that ends in .monitor.
    const bool monitor = devicePropertyString(properties, "device.class") == QLatin1String("monitor") ||
                         mediaDeviceOf(device).id.endsWith(QLatin1String(".monitor"));
    if (properties) gst_structure_free(properties);
    if (monitor) return std::nullopt;
    return MediaDeviceKind::microphone;
}

MediaDevice mediaDeviceOf(GstDevice* device) {
    MediaDevice out;
    gchar* name = gst_device_get_display_name(device);
    out.label = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    GstStructure* properties = gst_device_get_properties(device);
    // PulseAudio names its sources and sinks; V4L2 gives the device's path.
    out.id = deviceObjectString(device, "internal-name");
    // Each fallback runs only while the id is still empty; when none gives one, read leaves the
    // device out.
    if (out.id.isEmpty()) out.id = devicePropertyString(properties, "api.v4l2.path");
    if (out.id.isEmpty()) out.id = devicePropertyString(properties, "device.path");
    if (out.id.isEmpty()) out.id = deviceObjectString(device, "device-path");
    gboolean isDefault = FALSE;
    if (properties && gst_structure_get_boolean(properties, "is-default", &isDefault)) out.isDefault = isDefault;
    if (properties) gst_structure_free(properties);
    return out;
}

// State shared between the owner's thread, the media thread and the provider's thread; `mutex`
// guards owner and wakePosted. The bus holds a plain pointer to this object, so the shared_ptr in
// the destructor's posted job must keep it alive until stop has removed the handler.
struct MediaDevices::Watch {
    std::mutex mutex;
    MediaDevices* owner = nullptr;
    bool wakePosted = false;
    // Touched on the media thread only.
    GstDeviceMonitor* monitor = nullptr;

    // On a device provider's thread.
    static GstBusSyncReply onMessage(GstBus* b, GstMessage* message, gpointer data) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
        case GST_MESSAGE_DEVICE_REMOVED:
        case GST_MESSAGE_DEVICE_CHANGED:
            static_cast<Watch*>(data)->tell();
            break;
        default:
            break;
        }
        // A sync handler that returns GST_BUS_DROP has to release the message itself. Dropping
        // keeps messages from piling up in a queue that is not read here.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    void tell() {
        std::lock_guard lock(mutex);
        // Several messages before the event loop runs give one changed: the first posts the wake,
        // the rest see wakePosted and return.
        if (!owner || wakePosted) return;
        wakePosted = true;
        // The owner cannot go while the lock is held: its destructor takes it.
        MediaDevices* to = owner;
        QMetaObject::invokeMethod(
            to,
            [this, to] {
                {
                    // Cleared before emitting, so a device that comes while slots run posts a new
                    // wake. The lock is let go first, since the owner's destructor needs it.
                    std::lock_guard again(mutex);
                    wakePosted = false;
                }
                Q_EMIT to->changed();
            },
            Qt::QueuedConnection);
    }

    // On the media thread.
    void start() {
        if (monitor) return;
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        monitor = gst_device_monitor_new();
        for (const char* kind : {kMicrophoneClass, kSpeakerClass, kCameraClass})
            gst_device_monitor_add_filter(monitor, kind, nullptr);
        GstBus* bus = gst_device_monitor_get_bus(monitor);
        // Set before the monitor starts, so the first messages already go to the handler.
        gst_bus_set_sync_handler(bus, &Watch::onMessage, this, nullptr);
        gst_object_unref(bus);
        // Without any provider running the lists are still probed once per
        // read; only changes go untold.
        gst_device_monitor_start(monitor);
    }

    void stop() {
        if (!monitor) return;
        gst_device_monitor_stop(monitor);
        GstBus* bus = gst_device_monitor_get_bus(monitor);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(monitor);
        monitor = nullptr;
    }

    MediaDeviceLists read() {
        start();
        MediaDeviceLists out;
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* at = devices; at; at = at->next) {
            auto* device = GST_DEVICE(at->data);
            const auto kind = mediaDeviceKindOf(device);
            if (!kind) continue;
            MediaDevice one = mediaDeviceOf(device);
            if (one.id.isEmpty()) continue;
            auto& list = *kind == MediaDeviceKind::microphone ? out.microphones
                         : *kind == MediaDeviceKind::speaker  ? out.speakers
                                                              : out.cameras;
            list.push_back(std::move(one));
        }
        // The list and a reference to each device belong to the caller.
        g_list_free_full(devices, gst_object_unref);
        return out;
    }
};

MediaDevices::MediaDevices(MediaThread& thread, QObject* parent)
    : QObject(parent), thread_(thread), watch_(std::make_shared<Watch>()) {
    watch_->owner = this;
}

MediaDevices::~MediaDevices() {
    {
        std::lock_guard lock(watch_->mutex);
        // After this no new wake can be posted, and Qt discards those still queued for a destroyed
        // object.
        watch_->owner = nullptr;
    }
    thread_.post([watch = watch_] { watch->stop(); });
}

QCoro::Task<MediaDeviceLists> MediaDevices::lists() {
    // Holding the Watch rather than `this` lets a read finish even when the MediaDevices goes away
    // meanwhile.
    std::function<MediaDeviceLists()> reading = [watch = watch_] { return watch->read(); };
    auto running = thread_.run<MediaDeviceLists>(std::move(reading));
    MediaDeviceLists read = co_await std::move(running);
    co_return read;
}

}  // namespace kavru::media_room
