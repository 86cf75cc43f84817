#include "core/settings/avatar_visibility.h"

namespace kavru {

QString AvatarVisibilityWire::name(AvatarVisibility visibility) {
    return visibility == AvatarVisibility::publicly ? QStringLiteral("public") : QStringLiteral("friends");
}

AvatarVisibility AvatarVisibilityWire::parse(const QString& text) {
    return text == QLatin1String("public") ? AvatarVisibility::publicly : AvatarVisibility::friends;
}

}  // namespace kavru
