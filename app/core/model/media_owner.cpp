#include "core/model/media_owner.h"

#include <QHashFunctions>

namespace kavru {

QString MediaOwner::toString() const {
    return QStringLiteral("MediaOwner(%1, %2, %3)").arg(surface, conversationId, messageId);
}

size_t qHash(const MediaOwner& owner, size_t seed) {
    return qHashMulti(seed, owner.surface, owner.conversationId, owner.messageId);
}

}  // namespace kavru
