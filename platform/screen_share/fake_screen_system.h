// A display server for tests: monitors and pictures set by hand.
#pragma once

#include "platform/screen_share/screen_system.h"

#include <QHash>

namespace kavru::screen_share {

class FakeScreenSystem final : public ScreenSystem {
public:
    bool canCapture() const override { return capturable; }
    QList<Monitor> monitors() override { return screens; }
    QImage picture(const Monitor& monitor) override { return pictures.value(monitor.number); }
    QString displayName() const override { return QStringLiteral(":99"); }

    bool capturable = true;
    QList<Monitor> screens;
    QHash<uint32_t, QImage> pictures;
};

}  // namespace kavru::screen_share
