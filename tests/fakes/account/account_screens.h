#pragma once

// The account screens over fakes, for the views' tests and the gallery:
// each call makes a real holder and facade with fake services behind them,
// owned by this object; the fakes are driven from QML.

#include "base/time/manual_clock.h"
#include "features/account/device_list_screen.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/account/account_fakes.h"
#endif

#include <QObject>
#include <QQmlEngine>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace kavru::account::test {

class AccountScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(int signOutRequests READ signOutRequests NOTIFY changed)
    Q_PROPERTY(int revokes READ revokes NOTIFY changed)
    Q_PROPERTY(int pops READ pops NOTIFY changed)

public:
    // `theme` is the one the views use; `clock` drives the countdowns.
    AccountScreens(ThemeController& theme, Clock& clock, QObject* parent = nullptr)
        : QObject(parent), theme_(theme), clock_(clock) {}

    Q_INVOKABLE QObject* deviceList() {
        auto facade = std::make_unique<DeviceListFacade>(std::make_unique<DeviceListCubit>(devices_, session_), theme_,
                                                         navigator_, QTimeZone::utc());
        return keep(std::move(facade));
    }
    // Answers the waiting device list with `count` devices (the second one
    // this device) against `limit`.
    Q_INVOKABLE void answerDevices(int count, int limit) {
        DeviceListing listing{limit, {}};
        static const char* kPlatforms[] = {"macos", "ios", "windows", "linux", "web", "android", "ipad"};
        for (int i = 0; i < count; ++i) {
            listing.devices.push_back(DeviceRow{
                static_cast<uint32_t>(i + 1), QString::fromLatin1(kPlatforms[i % 7]),
                i == 2 ? std::optional<QString>(QStringLiteral("Work laptop")) : std::nullopt,
                QDateTime::fromSecsSinceEpoch(1767225600 + i * 86400LL * 40, QTimeZone::utc()), i == 1});
        }
        if (!devices_.listings.empty()) devices_.answerList(std::move(listing));
        emit changed();
    }
    Q_INVOKABLE void failDevices() {
        if (!devices_.listings.empty()) devices_.failList();
    }
    Q_INVOKABLE void answerRevoke(bool ok) {
        if (!devices_.revokes.empty()) devices_.answerRevoke(ok);
        emit changed();
    }
    Q_INVOKABLE void setSigningOut(bool signingOut) {
        session_.set(session::Authenticated{QStringLiteral("u1"), 2, std::nullopt, signingOut});
    }
    Q_INVOKABLE void advance(int ms) { static_cast<ManualClock&>(clock_).advance(ms); }

    int signOutRequests() const { return session_.count<session::SignOutRequested>(); }
    int revokes() const { return static_cast<int>(devices_.revoked.size()); }
    int pops() const {
        int n = 0;
        for (const auto& step : navigator_.steps) n += step.kind == QLatin1String("pop") ? 1 : 0;
        return n;
    }

signals:
    void changed();

private:
    QObject* keep(std::unique_ptr<QObject> facade) {
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
        facades_.push_back(std::move(facade));
        connect(facades_.back().get(), SIGNAL(stateChanged()), this, SIGNAL(changed()));
        return facades_.back().get();
    }

    ThemeController& theme_;
    Clock& clock_;
    FakeDevices devices_;
    FakeAuthSession session_;
    FakeNavigator navigator_;
    FakeLinks links_;
    std::vector<std::unique_ptr<QObject>> facades_;
};

}  // namespace kavru::account::test
