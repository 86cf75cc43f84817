/*
 * Turns the display system's screens into capture sources, drives the border through messages to
 * the host, and builds the runner for a lease. Sources are matched to monitors by number to learn
 * their size. The border's place is written to a shared area only once the host says it is drawn,
 * and emptied when it is hidden. The runners made here all work on the same control, screens and
 * frame.
 */
#include "features/voice/screen_share_parts.h"

#include <QVariantMap>

namespace kavru::voice {

namespace {

constexpr int kUnknownScreenWidth = 3840;
constexpr int kUnknownScreenHeight = 2160;

}  // namespace

std::vector<CaptureSource> SystemShareScreens::sources() {
    const auto listed = share_.desktopSources(QVariantList{QStringLiteral("screen")});
    const auto* screens = std::get_if<QList<screen_share::ScreenSource>>(&listed);
    // The listing holds something other than a list when it failed, and then no source is offered.
    if (!screens) return {};
    const QList<screen_share::Monitor> monitors = system_.monitors();
    const std::optional<screen_share::Monitor> main = screen_share::mainMonitor(monitors);
    std::vector<CaptureSource> out;
    for (const screen_share::ScreenSource& screen : *screens) {
        // A monitor's number written as text is compared with the source's id, so monitor 2
        // belongs to the source "2".
        std::optional<screen_share::Monitor> monitor;
        for (const screen_share::Monitor& m : monitors)
            if (QString::number(m.number) == screen.id) monitor = m;
        if (!monitor) monitor = main;
        CaptureSource source;
        source.id = screen.id;
        if (!screen.name.isEmpty()) source.name = screen.name;
        source.width = monitor ? monitor->geometry.width() : kUnknownScreenWidth;
        source.height = monitor ? monitor->geometry.height() : kUnknownScreenHeight;
        // Tested on the id and not on `monitor`, since a source without a match borrows the main
        // monitor's size without being the main display.
        source.mainDisplay = main && QString::number(main->number) == screen.id;
        out.push_back(std::move(source));
    }
    return out;
}

std::optional<QByteArray> SystemShareScreens::picture(const QString& sourceId) {
    auto picture = share_.thumbnail(sourceId);
    if (auto* bytes = std::get_if<QByteArray>(&picture)) return *bytes;
    return std::nullopt;
}

ChannelShareFrame::ChannelShareFrame(const KavruMessenger* host, screen_share::ScreenSystem& system,
                                     std::shared_ptr<screen_share::SharingFrameArea> area)
    : system_(system), area_(std::move(area)) {
    if (host) channel_ = std::make_unique<MethodChannel>(QStringLiteral("mavrel/sharing_frame"), host);
}

QCoro::Task<bool> ChannelShareFrame::show(CaptureSource source) {
    // Without a host there is no channel, and the caller goes on without a border.
    if (!channel_ || source.id.isEmpty()) co_return false;
    QVariantMap arguments;
    arguments.insert(QStringLiteral("sourceId"), source.id);
    arguments.insert(QStringLiteral("isWindow"), source.window);
    arguments.insert(QStringLiteral("color"), static_cast<qlonglong>(kColor));
    arguments.insert(QStringLiteral("thickness"), kThickness);
    bool shown = false;
    try {
        // A call that throws and an answer that is not true both count as no border.
        const QVariant answer = co_await channel_->invokeMethod(QStringLiteral("show"), arguments);
        shown = answer.toBool();
    } catch (const std::exception&) {
        shown = false;
    }
    // The capture paints the ring over where it is drawn.
    std::optional<screen_share::FrameRingPlace> place;
    if (shown) {
        const auto monitor = screen_share::monitorForCapture(system_.monitors(), source.id);
        if (monitor) place = screen_share::FrameRingPlace{monitor->geometry, kThickness};
    }
    // Also set when `place` is empty, so that the place of an earlier border does not stay behind.
    if (area_) area_->set(place);
    co_return shown;
}

void ChannelShareFrame::hide() {
    if (area_) area_->set(std::nullopt);
    if (channel_) channel_->invokeMethodWithoutReply(QStringLiteral("hide"));
}

std::unique_ptr<ShareRunner> RoomShareRunners::runnerFor(calls::ChannelLease&) {
    // The verbs keep references to the control, the screens and the frame, which must therefore
    // outlive the runner; `inRoom_` is copied.
    auto verbs = std::make_shared<RoomShareVerbs>(control_, screens_, frame_, inRoom_);
    return std::make_unique<LeaseShareRunner>(std::move(verbs), clock_);
}

}  // namespace kavru::voice
