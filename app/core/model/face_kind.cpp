#include "core/model/face_kind.h"

namespace kavru {

QString faceKindWireName(FaceKind kind) {
    switch (kind) {
    case FaceKind::user:
        break;
    case FaceKind::group:
        return QStringLiteral("group");
    case FaceKind::server:
        return QStringLiteral("server");
    }
    return QStringLiteral("user");
}

}  // namespace kavru
