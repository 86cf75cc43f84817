#include "core/model/sender_key_target.h"

namespace kavru {

Json SenderKeyTarget::toJson() const {
    Json out = Json::object();
    out["user_id"] = userId.toStdString();
    out["device_id"] = deviceId;
    if (keyHandOut) out["key_hand_out"] = keyHandOut->toStdString();
    return out;
}

}  // namespace kavru
