/*
 * Follows the device list from the request to the finished rows and through signing a device out.
 * The facade wraps a cubit that talks to a fake device service and a fake session; a test triggers
 * an action, drains the loop, lets the fake answer and drains again before reading state. Other
 * devices are revoked through the service, this one is signed out through the session, and either
 * makes the list busy.
 */
#include "features/account/device_list_screen.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/support/loop_test.h"

#include <QSignalSpy>
#include <QVariantMap>

namespace kavru::account::test {
namespace {

DeviceRow row(uint32_t id, const char* platform, qint64 createdSecs, bool current = false) {
    return DeviceRow{id, QString::fromLatin1(platform), std::nullopt,
                     QDateTime::fromSecsSinceEpoch(createdSecs, QTimeZone::utc()), current};
}

class DeviceListTest : public kavru::test::LoopTest {
protected:
    // The facade owns the cubit, while the fakes, theme and navigator belong to the fixture and
    // must outlive it. After the drain the first load is still waiting for its answer, so the
    // screen starts out loading.
    std::unique_ptr<DeviceListFacade> open() {
        auto facade = std::make_unique<DeviceListFacade>(std::make_unique<DeviceListCubit>(devices, session), theme,
                                                         navigator, QTimeZone::utc());
        drain();
        return facade;
    }
    QStringList titles(const DeviceListFacade& facade) {
        QStringList out;
        for (const QVariant& d : facade.devices()) out << d.toMap().value("title").toString();
        return out;
    }
    DeviceListing threeDevices() {
        // The current device is also the newest and sits in the middle, so neither the given order
        // nor age alone would put it first.
        return DeviceListing{5, {row(1, "ios", 300), row(2, "macos", 900, true), row(3, "web", 100)}};
    }
    ThemeController theme{clock};
    FakeDevices devices;
    FakeAuthSession session;
    FakeNavigator navigator;
};

TEST_F(DeviceListTest, ListsCurrentFirstThenOldestWithTheCountInBothLanguages) {
    auto facade = open();
    EXPECT_TRUE(facade->loading());
    devices.answerList(threeDevices());
    drain();
    EXPECT_FALSE(facade->loading());
    EXPECT_EQ(titles(*facade), QStringList({"macOS", "Web", "iOS"}));
    EXPECT_EQ(facade->countLine(), "3 of 5 devices signed in.");
    EXPECT_EQ(facade->devices()[0].toMap().value("subtitle").toString(), "Added 1 Jan 1970");
    theme.setLanguage("tr");
    EXPECT_EQ(facade->countLine(), "3 / 5 cihazda oturum açık.");
    EXPECT_EQ(facade->devices()[0].toMap().value("subtitle").toString(), "1 Oca 1970 tarihinde eklendi");
}

TEST_F(DeviceListTest, AFailedLoadOffersTryAgainAndShowsNoOldList) {
    auto facade = open();
    devices.answerList(threeDevices());
    drain();
    facade->load();
    drain();
    EXPECT_TRUE(facade->loading());
    devices.failList();
    drain();
    EXPECT_TRUE(facade->failed());
    facade->load();
    drain();
    // Opening, reloading and trying again make three requests.
    EXPECT_EQ(devices.lists, 3);
    devices.answerList(threeDevices());
    drain();
    EXPECT_FALSE(facade->failed());
}

TEST_F(DeviceListTest, RevokingAnotherDeviceConfirmsToastsAndReloadsWhateverTheOutcome) {
    auto facade = open();
    devices.answerList(threeDevices());
    drain();
    QSignalSpy confirms(facade.get(), &DeviceListFacade::confirmRevokeOther);
    QSignalSpy toasts(facade.get(), &DeviceListFacade::toast);
    // For another device deviceAction only asks for confirmation; revoke() is what sends the
    // request.
    facade->deviceAction(1);
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_TRUE(confirms[0][1].toString().startsWith(
        "This signs out the iOS added 1 Jan 1970 and erases its queued messages.\n\nIf you are doing this"));

    facade->revoke(1);
    drain();
    EXPECT_TRUE(facade->busy());
    facade->deviceAction(3);  // ignored while one runs
    facade->revoke(3);
    EXPECT_EQ(confirms.size(), 1);
    // The second revoke was dropped, not queued: device 3 never reached the service.
    EXPECT_EQ(devices.revoked, std::vector<uint32_t>({1}));
    devices.answerRevoke(false);
    drain();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), "Couldn't sign that device out.");
    // The toast's second argument is true for a failure and false for a success.
    EXPECT_TRUE(toasts[0][1].toBool());
    EXPECT_FALSE(facade->busy());
    // The list is fetched again even after a failed revoke, so the count goes from 1 to 2, and to
    // 3 after the next one.
    EXPECT_EQ(devices.lists, 2);
    devices.answerList(threeDevices());
    drain();

    facade->revoke(3);
    drain();
    devices.answerRevoke(true);
    drain();
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts[1][0].toString(), "Signed out the Web added 1 Jan 1970.");
    EXPECT_FALSE(toasts[1][1].toBool());
    EXPECT_EQ(devices.lists, 3);
}

TEST_F(DeviceListTest, ThisDeviceGoesThroughTheSessionControllerAndSigningOutMakesTheListBusy) {
    auto facade = open();
    devices.answerList(threeDevices());
    drain();
    QSignalSpy erase(facade.get(), &DeviceListFacade::confirmEraseAndRevoke);
    facade->deviceAction(2);
    // Device 2 is the current one, so it raises the erase question instead of the confirmation
    // used for others.
    EXPECT_EQ(erase.size(), 1);
    facade->signOutThisDevice();
    EXPECT_EQ(session.count<session::SignOutRequested>(), 1);
    EXPECT_TRUE(devices.revoked.empty());

    // No revoke is running here; the session state alone makes the list busy, and both device
    // actions below are then ignored.
    session.setState(session::Authenticated{"u1", 2, std::nullopt, true});
    drain();
    EXPECT_TRUE(facade->busy());
    facade->deviceAction(2);
    facade->deviceAction(1);
    EXPECT_EQ(erase.size(), 1);
}

TEST_F(DeviceListTest, AnswersAfterTheScreenWentAreDropped) {
    auto facade = open();
    // The list request is still open when the facade goes, so its answer arrives with no screen
    // left. Reaching the end is the whole check.
    facade.reset();
    devices.answerList(threeDevices());
    drain();  // nothing to crash on
    SUCCEED();
}

}  // namespace
}  // namespace kavru::account::test
