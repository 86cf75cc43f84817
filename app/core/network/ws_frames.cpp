/*
 * Translates between the socket's JSON texts and typed values, keeping no state between calls.
 * Inbound text passes a nesting check, then the parser, and comes out as an event with a type and
 * an optional payload. Outbound, the builders fill a payload, wsFrame() wraps it with its type,
 * and wsFrameText() turns the result into the text to send. Optional members are left out of a
 * payload rather than written as null.
 */
#include "core/network/ws_frames.h"

#include <algorithm>

namespace kavru {

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

// Starts from an explicit array so that an empty list is written as [] and not as null.
Json recipientList(const std::vector<WsRecipientPayload>& recipients) {
    Json list = Json::array();
    for (const auto& r : recipients) {
        list.push_back(r.toJson());
    }
    return list;
}

}  // namespace

// Scans the text without parsing it, so the depth is known before any nested value is built. It
// does not check that brackets match or that the JSON is valid; that is left to the parser.
bool jsonDepthWithin(std::string_view text, int maxDepth) {
    // Fast path: with no more opening brackets than the limit, no nesting can pass it.
    const auto opening = std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{');
    // Brackets inside strings are counted as well, which can only make the count too high. The
    // worst result is an unneeded scan, not a wrong answer.
    if (opening <= maxDepth) {
        return true;
    }
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so \" does not end the string, while in
            // \\" the second backslash is used up and the quote does end it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With a limit of 2, [{},{"a":"["}] has four opening brackets and is scanned: the
            // depth goes 1, 2, 1, 2, the bracket in the string is ignored, and the text passes. In
            // [[[ the third bracket fails at once.
            if (++depth > maxDepth) {
                return false;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

// Gives none for bad input instead of throwing. The depth check must come first, because it is
// what keeps deeply nested text away from the parser.
std::optional<WsEvent> tryParseWsEvent(std::string_view text) {
    if (!jsonDepthWithin(text)) {
        return std::nullopt;
    }
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    auto type = parsed.find("type");
    if (type == parsed.end() || !type->is_string()) {
        return std::nullopt;
    }
    WsEvent event;
    event.type = QString::fromStdString(type->get_ref<const std::string&>());
    auto payload = parsed.find("payload");
    // A missing payload, or one that is not an object, leaves event.payload null and the event is
    // still returned, so callers need hasPayload() before reading members. The payload is moved
    // out of the parsed document to avoid a deep copy.
    if (payload != parsed.end() && payload->is_object()) {
        event.payload = std::move(*payload);
    }
    return event;
}

Json WsRecipientPayload::toJson() const {
    return Json{{"user_id", s(userId)}, {"device_id", deviceId}, {"ciphertext", s(ciphertext)}, {"msg_type", msgType}};
}

// An unset bound is left out, so a slice with neither bound becomes {}.
Json WsFrameSlice::toJson() const {
    Json out = Json::object();
    if (after) {
        out["after"] = s(*after);
    }
    if (through) {
        out["through"] = s(*through);
    }
    return out;
}

// The secret flag picks the two id names and the frame type together, and these must stay in step:
// secret_send goes with channel_id and client_msg_id, send_message with conversation_id and
// message_id. Unlike frames::sendMessage(), there is one ciphertext for the whole frame and a list
// of targets.
Json SenderKeyFrame::toFrame() const {
    Json payload = Json::object();
    payload[secret ? "channel_id" : "conversation_id"] = s(scopeId);
    payload[secret ? "client_msg_id" : "message_id"] = s(messageId);
    payload["ciphertext"] = s(ciphertext);
    payload["msg_type"] = msgType;
    Json list = Json::array();
    for (const auto& t : targets) {
        list.push_back(t.toJson());
    }
    payload["targets"] = std::move(list);
    if (slice) {
        payload["slice"] = slice->toJson();
    }
    return wsFrame(secret ? "secret_send" : "send_message", std::move(payload));
}

// Builds and serializes the whole frame to measure it, so escapes and multi-byte characters are
// counted as written. The cost grows with the target list on each call.
std::size_t SenderKeyFrame::bytes() const {
    return wsFrameText(toFrame()).size();
}

// Takes the payload by value so that callers can move a large one in without copying it.
Json wsFrame(std::string_view type, Json payload) {
    Json frame = Json::object();
    frame["type"] = std::string(type);
    frame["payload"] = std::move(payload);
    return frame;
}

std::string wsFrameText(const Json& frame) {
    // Invalid UTF-8 in a text is replaced rather than failing the write.
    return frame.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace frames {

// Each recipient entry carries its own ciphertext, so the frame grows by one sealed copy per
// device.
Json sendMessage(const QString& conversationId, const QString& messageId,
                 const std::vector<WsRecipientPayload>& recipients) {
    return wsFrame("send_message", Json{{"conversation_id", s(conversationId)},
                                        {"message_id", s(messageId)},
                                        {"recipients", recipientList(recipients)}});
}

Json channelMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                    const std::optional<Json>& attachment, bool forwarded, std::optional<int64_t> replyTo) {
    Json payload{{"channel_id", s(channelId)}, {"client_msg_id", s(clientMsgId)}, {"text", s(text)}};
    if (attachment) {
        payload["attachment"] = *attachment;
    }
    if (forwarded) {
        payload["forwarded"] = true;
    }
    // Tests whether a value is present, not what it is, so a reply_to of 0 is still written.
    if (replyTo) {
        payload["reply_to"] = *replyTo;
    }
    return wsFrame("channel_send", std::move(payload));
}

Json channelEdit(const QString& channelId, int64_t messageId, const QString& text) {
    return wsFrame("channel_edit", Json{{"channel_id", s(channelId)}, {"message_id", messageId}, {"text", s(text)}});
}

Json channelDelete(const QString& channelId, int64_t messageId) {
    return wsFrame("channel_delete", Json{{"channel_id", s(channelId)}, {"message_id", messageId}});
}

Json channelReact(const QString& channelId, int64_t messageId, const QString& emoji, bool on) {
    return wsFrame("channel_react",
                   Json{{"channel_id", s(channelId)}, {"message_id", messageId}, {"emoji", s(emoji)}, {"on", on}});
}

Json channelForward(const QString& sourceChannelId, const QString& sourceStorageKey, const QString& destChannelId,
                    const QString& clientMsgId, const QString& caption) {
    return wsFrame("channel_forward", Json{{"source_channel_id", s(sourceChannelId)},
                                           {"source_storage_key", s(sourceStorageKey)},
                                           {"dest_channel_id", s(destChannelId)},
                                           {"client_msg_id", s(clientMsgId)},
                                           {"caption", s(caption)}});
}

// Blanks that are not an object, null included, are sent as {}, so the member is an object in each
// frame.
Json commandUse(const QString& clientCmdId, const QString& channelId, const QString& botId, const QString& command,
                const Json& blanks) {
    return wsFrame("command_use", Json{{"client_cmd_id", s(clientCmdId)},
                                       {"channel_id", s(channelId)},
                                       {"bot_id", s(botId)},
                                       {"command", s(command)},
                                       {"blanks", blanks.is_object() ? blanks : Json::object()}});
}

Json read(const QString& conversationId, int64_t readUpToTs) {
    return wsFrame("read", Json{{"conversation_id", s(conversationId)}, {"read_up_to_ts", readUpToTs}});
}

Json presence(bool active) {
    return wsFrame("presence", Json{{"state", active ? "active" : "idle"}});
}

// The caller chooses the frame type; the payload has the same shape for each of them.
Json voicePresence(const QString& channelId, std::string_view frameType) {
    return wsFrame(frameType, Json{{"channel_id", s(channelId)}});
}

Json voiceKey(const QString& channelId, int64_t keyVersion, const std::vector<WsRecipientPayload>& recipients) {
    return wsFrame(
        "voice_key",
        Json{{"channel_id", s(channelId)}, {"key_version", keyVersion}, {"recipients", recipientList(recipients)}});
}

// An empty call id is left out of the payload, whereas callSignal() writes call_id even when it is
// empty.
Json callControl(const QString& callId, const QString& conversationId, const QString& toUser,
                 std::string_view frameType) {
    Json payload{{"conversation_id", s(conversationId)}, {"to_user", s(toUser)}};
    if (!callId.isEmpty()) {
        payload["call_id"] = s(callId);
    }
    return wsFrame(frameType, std::move(payload));
}

Json callSignal(const QString& callId, const QString& conversationId, const std::vector<WsRecipientPayload>& recipients,
                std::string_view frameType, bool video) {
    Json payload{
        {"conversation_id", s(conversationId)}, {"call_id", s(callId)}, {"recipients", recipientList(recipients)}};
    // Written just when true; a call without video has no such member instead of a false one.
    if (video) {
        payload["video"] = true;
    }
    return wsFrame(frameType, std::move(payload));
}

// Puts all the ids into one frame; an empty list still gives a frame, with message_ids as [].
Json messageAck(const std::vector<QString>& messageIds) {
    Json ids = Json::array();
    for (const auto& id : messageIds) {
        ids.push_back(s(id));
    }
    return wsFrame("message_ack", Json{{"message_ids", std::move(ids)}});
}

}  // namespace frames

}  // namespace kavru
