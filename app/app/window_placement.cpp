#include "app/window_placement.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/json/json.h"

#include <cmath>

namespace kavru {

namespace {

std::optional<double> finiteNumber(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

QString WindowPlacement::encode() const {
    // Written by hand: every coordinate keeps a fractional part (120.0), as
    // readers of the item expect floating-point numbers.
    auto number = [](double v) {
        QString text = QString::number(v, 'g', 17);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
        return text;
    };
    return QStringLiteral("{\"x\":%1,\"y\":%2,\"w\":%3,\"h\":%4,\"max\":%5}")
        .arg(number(bounds.left()), number(bounds.top()), number(bounds.width()), number(bounds.height()),
             maximized ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<WindowPlacement> WindowPlacement::decode(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    Json json;
    try {
        json = parseJson(text.toStdString());
    } catch (...) {
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    const auto x = finiteNumber(json, "x");
    const auto y = finiteNumber(json, "y");
    const auto w = finiteNumber(json, "w");
    const auto h = finiteNumber(json, "h");
    if (!x || !y || !w || !h) return std::nullopt;
    const auto max = json.find("max");
    return WindowPlacement{QRectF(*x, *y, *w, *h), max != json.end() && max->is_boolean() && max->get<bool>()};
}

QString WindowPlacement::toString() const {
    return QStringLiteral("WindowPlacement(Rect.fromLTRB(%1, %2, %3, %4), maximized: %5)")
        .arg(bounds.left())
        .arg(bounds.top())
        .arg(bounds.right())
        .arg(bounds.bottom())
        .arg(maximized ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<QRectF> restoredWindowBounds(const std::vector<QRectF>& displays, const QRectF& bounds) {
    if (displays.empty()) return std::nullopt;
    const double width = std::max(bounds.width(), kMinRestoredWidth);
    const double height = std::max(bounds.height(), kMinRestoredHeight);
    QRectF candidate(bounds.left(), bounds.top(), width, height);

    const QRectF* winner = nullptr;
    double best = -1;
    for (const QRectF& display : displays) {
        const double overlapW =
            std::min(candidate.right(), display.right()) - std::max(candidate.left(), display.left());
        const double overlapH =
            std::min(candidate.bottom(), display.bottom()) - std::max(candidate.top(), display.top());
        if (overlapW < 100 || overlapH < 40) continue;
        const double area = overlapW * overlapH;
        if (area > best) {
            best = area;
            winner = &display;
        }
    }
    if (!winner) return std::nullopt;

    double left = candidate.left();
    double top = candidate.top();
    if (left + width > winner->right()) left -= (left + width) - winner->right();
    if (left < winner->left()) left = winner->left();
    if (top + height > winner->bottom()) top -= (top + height) - winner->bottom();
    if (top < winner->top()) top = winner->top();
    return QRectF(left, top, width, height);
}

WindowStateService::WindowStateService(KeychainStore& keychain, WindowManager& window, Clock& clock)
    : keychain_(keychain), window_(window), clock_(clock) {}

WindowStateService::~WindowStateService() {
    if (listening_) window_.removeListener(this);
}

QCoro::Task<std::optional<WindowPlacement>> WindowStateService::read() {
    try {
        auto reading = keychain_.read(kKey);
        const std::optional<QString> text = co_await reading;
        if (!text) co_return std::nullopt;
        co_return WindowPlacement::decode(*text);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> WindowStateService::restore() {
    auto guard = lifetime_.guard();
    auto reading = read();
    const std::optional<WindowPlacement> placement = co_await guarded(guard, std::move(reading));
    if (!placement) co_return;
    try {
        std::vector<QRectF> displays;
        try {
            displays = window_.displays();
        } catch (...) {}
        const std::optional<QRectF> frame = restoredWindowBounds(displays, placement->bounds);
        if (!frame) co_return;
        window_.setBounds(*frame);
        normal_ = *frame;
        if (placement->maximized) {
            window_.maximize();
            maximized_ = true;
        }
    } catch (...) {
        // A window that refuses the frame keeps the one it has.
    }
}

void WindowStateService::start() {
    if (listening_) return;
    listening_ = true;
    window_.addListener(this);
}

void WindowStateService::onWindowMaximize() {
    maximized_ = true;
    schedule();
}

void WindowStateService::onWindowUnmaximize() {
    maximized_ = false;
    schedule();
}

void WindowStateService::schedule() {
    saveTimer_ = clock_.singleShot(kSaveDelayMs, [this] {
        saveTimer_ = TimerHandle();
        spawn(save(), "window placement save");
    });
}

QCoro::Task<> WindowStateService::save() {
    std::optional<WindowPlacement> placement;
    try {
        if (window_.isFullScreen()) co_return;
        const bool maximized = maximized_ || window_.isMaximized();
        if (!maximized) normal_ = window_.bounds();
        if (!normal_) co_return;
        placement = WindowPlacement{*normal_, maximized};
    } catch (...) {
        co_return;
    }
    try {
        auto writing = keychain_.write(kKey, placement->encode());
        co_await writing;
    } catch (...) {}
}

}  // namespace kavru
