#include "platform/media_room/vp8_payloader.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbasepayload.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <algorithm>

namespace kavru::media_room {

namespace {

constexpr uint16_t kVp8PictureIdMask = 0x7fff;

struct KavruVp8Pay {
    GstRTPBasePayload parent;
    uint16_t pictureId;
};

struct KavruVp8PayClass {
    GstRTPBasePayloadClass parent;
};

enum { kVp8PayPropPictureId = 1 };

GType kavruVp8PayType();
gpointer kavruVp8PayParentClass = nullptr;

GstStaticPadTemplate kavruVp8PaySinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-vp8"));
GstStaticPadTemplate kavruVp8PaySrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("application/x-rtp, media = (string) \"video\", payload = (int) "
                                            "[ 96, 127 ], clock-rate = (int) 90000, encoding-name = (string) \"VP8\""));

gboolean kavruVp8PaySetCaps(GstRTPBasePayload* payload, GstCaps*) {
    gst_rtp_base_payload_set_options(payload, "video", TRUE, "VP8", 90000);
    return gst_rtp_base_payload_set_outcaps(payload, nullptr);
}

GstFlowReturn kavruVp8PayHandleBuffer(GstRTPBasePayload* payload, GstBuffer* frame) {
    auto* self = reinterpret_cast<KavruVp8Pay*>(payload);
    const std::size_t size = gst_buffer_get_size(frame);
    const guint room = gst_rtp_buffer_calc_payload_len(GST_RTP_BASE_PAYLOAD_MTU(payload), 0, 0);
    if (room <= kVp8DescriptorSize) {
        gst_buffer_unref(frame);
        GST_ELEMENT_ERROR(payload, STREAM, ENCODE, ("the MTU leaves no room for VP8 payload"), (nullptr));
        return GST_FLOW_ERROR;
    }
    const std::size_t chunk = room - kVp8DescriptorSize;
    const uint16_t pictureId = self->pictureId;
    self->pictureId = static_cast<uint16_t>((self->pictureId + 1) & kVp8PictureIdMask);

    GstBufferList* packets = gst_buffer_list_new();
    std::size_t offset = 0;
    do {
        const std::size_t take = std::min(chunk, size - offset);
        GstBuffer* packet = gst_rtp_base_payload_allocate_output_buffer(payload, kVp8DescriptorSize, 0, 0);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp);
        auto* descriptor = static_cast<uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
        writeVp8Descriptor(std::span<uint8_t, kVp8DescriptorSize>(descriptor, kVp8DescriptorSize), offset == 0,
                           pictureId);
        gst_rtp_buffer_set_marker(&rtp, offset + take == size);
        gst_rtp_buffer_unmap(&rtp);
        GstBuffer* part = gst_buffer_copy_region(frame, GST_BUFFER_COPY_MEMORY, offset, take);
        packet = gst_buffer_append(packet, part);
        GST_BUFFER_PTS(packet) = GST_BUFFER_PTS(frame);
        GST_BUFFER_DTS(packet) = GST_BUFFER_DTS(frame);
        gst_buffer_list_add(packets, packet);
        offset += take;
    } while (offset < size);
    gst_buffer_unref(frame);
    return gst_rtp_base_payload_push_list(payload, packets);
}

void kavruVp8PaySetProperty(GObject* object, guint id, const GValue* value, GParamSpec* property) {
    auto* self = reinterpret_cast<KavruVp8Pay*>(object);
    if (id == kVp8PayPropPictureId)
        self->pictureId = static_cast<uint16_t>(g_value_get_uint(value) & kVp8PictureIdMask);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
}

void kavruVp8PayGetProperty(GObject* object, guint id, GValue* value, GParamSpec* property) {
    auto* self = reinterpret_cast<KavruVp8Pay*>(object);
    if (id == kVp8PayPropPictureId)
        g_value_set_uint(value, self->pictureId);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
}

void kavruVp8PayClassInit(gpointer klass, gpointer) {
    kavruVp8PayParentClass = g_type_class_peek_parent(klass);
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = kavruVp8PaySetProperty;
    objectClass->get_property = kavruVp8PayGetProperty;
    g_object_class_install_property(
        objectClass, kVp8PayPropPictureId,
        g_param_spec_uint("picture-id", "Picture id", "The picture id of the next frame", 0, kVp8PictureIdMask, 0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &kavruVp8PaySinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kavruVp8PaySrcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Kavru VP8 payloader", "Codec/Payloader/Network/RTP",
                                          "Cuts VP8 frames, clear or sealed, into RTP packets", "Kavru");
    auto* payloadClass = GST_RTP_BASE_PAYLOAD_CLASS(klass);
    payloadClass->set_caps = kavruVp8PaySetCaps;
    payloadClass->handle_buffer = kavruVp8PayHandleBuffer;
}

void kavruVp8PayInit(GTypeInstance* instance, gpointer) {
    reinterpret_cast<KavruVp8Pay*>(instance)->pictureId = 0;
}

GType kavruVp8PayType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(KavruVp8PayClass);
        info.class_init = kavruVp8PayClassInit;
        info.instance_size = sizeof(KavruVp8Pay);
        info.instance_init = kavruVp8PayInit;
        return g_type_register_static(GST_TYPE_RTP_BASE_PAYLOAD, "KavruRtpVp8Pay", &info, static_cast<GTypeFlags>(0));
    }();
    return type;
}

}  // namespace

void writeVp8Descriptor(std::span<uint8_t, kVp8DescriptorSize> out, bool startOfFrame, uint16_t pictureId) noexcept {
    // X set (an extension byte follows), N clear, S on a frame's first packet, partition index 0.
    out[0] = static_cast<uint8_t>(0x80 | (startOfFrame ? 0x10 : 0x00));
    // I set: a picture id follows.
    out[1] = 0x80;
    // M set: the picture id takes 15 bits.
    out[2] = static_cast<uint8_t>(0x80 | ((pictureId >> 8) & 0x7f));
    out[3] = static_cast<uint8_t>(pictureId & 0xff);
}

GstElement* makeVp8Payloader() {
    static const bool registered = [] {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        return gst_element_register(nullptr, "kavrurtpvp8pay", GST_RANK_NONE, kavruVp8PayType()) == TRUE;
    }();
    if (!registered) return nullptr;
    return gst_element_factory_make("kavrurtpvp8pay", nullptr);
}

}  // namespace kavru::media_room
