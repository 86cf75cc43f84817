#include "core/settings/audio_prefs.h"

#include "base/async/guarded.h"
#include "core/settings/keychain_keys.h"
#include "core/settings/pref_load.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kavru {
namespace keys = keychain_keys;

double clampOutputVolume(double volume) {
    if (std::isnan(volume)) return 1.0;
    return std::clamp(volume, 0.0, 2.0);
}

QString noiseSuppressionLevelName(NoiseSuppressionLevel level) {
    switch (level) {
    case NoiseSuppressionLevel::off:
        return QStringLiteral("off");
    case NoiseSuppressionLevel::high:
        return QStringLiteral("high");
    case NoiseSuppressionLevel::medium:
        break;
    }
    return QStringLiteral("medium");
}

// ---- HighCheck

nlohmann::ordered_json HighCheck::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["passed"] = passed;
    out["burstMeanMs"] = burstMeanMs;
    out["pacedLate"] = pacedLate;
    out["pacedWorstMs"] = pacedWorstMs;
    out["build"] = build.toStdString();
    if (!priority.isEmpty()) out["priority"] = priority.toStdString();
    return out;
}

namespace {

bool isInteger(const nlohmann::json& v) {
    return v.is_number_integer();
}

std::optional<int64_t> integerOf(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

}  // namespace

QString highCheckPriorityOf(const std::string& text) {
    return text == "realtime" || text == "normal" ? QString::fromStdString(text) : QString();
}

std::optional<HighCheck> HighCheck::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto passed = value.find("passed");
    const auto burst = value.find("burstMeanMs");
    const auto late = value.find("pacedLate");
    const auto worst = value.find("pacedWorstMs");
    const auto build = value.find("build");
    const auto end = value.end();
    if (passed == end || burst == end || late == end || worst == end || build == end) return std::nullopt;
    if (!passed->is_boolean() || !burst->is_number() || !isInteger(*late) || !worst->is_number() ||
        !build->is_string()) {
        return std::nullopt;
    }
    const auto lateCount = integerOf(*late);
    if (!lateCount) return std::nullopt;
    HighCheck check;
    check.passed = passed->get<bool>();
    check.burstMeanMs = burst->get<double>();
    check.pacedLate = *lateCount;
    check.pacedWorstMs = worst->get<double>();
    check.build = QString::fromStdString(build->get<std::string>());
    const auto priority = value.find("priority");
    if (priority != end && priority->is_string()) check.priority = highCheckPriorityOf(priority->get<std::string>());
    return check;
}

HighCheck HighCheck::markedFailed() const {
    HighCheck copy = *this;
    copy.passed = false;
    return copy;
}

// ---- chosen devices

QCoro::Task<> ChosenDeviceService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> ChosenDeviceService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, key_));
    if (loaded_) co_return;
    std::optional<QString> id;
    if (item.text && !item.text->isEmpty()) id = item.text;
    id_.set(id);
    loaded_ = true;
}

QCoro::Task<> ChosenDeviceService::setDeviceId(std::optional<QString> id) {
    if (loaded_ && id == id_.value()) co_return;
    loaded_ = true;
    id_.set(id);
    co_await prefs::writeItem(store_, key_, id);
}

ChosenCameraService::ChosenCameraService(KeychainStore& store) : ChosenDeviceService(store, keys::chosenCamera) {}
ChosenMicrophoneService::ChosenMicrophoneService(KeychainStore& store)
    : ChosenDeviceService(store, keys::chosenMicrophone) {}
ChosenSpeakerService::ChosenSpeakerService(KeychainStore& store) : ChosenDeviceService(store, keys::chosenSpeaker) {}

// ---- output volume

double OutputVolumeService::parseStored(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return 1.0;
    return clampOutputVolume(value);
}

QString OutputVolumeService::formatStored(double volume) {
    return QString::number(volume, 'g', QLocale::FloatingPointShortest);
}

QCoro::Task<> OutputVolumeService::load() {
    if (loaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> OutputVolumeService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::outputVolume));
    if (loaded_) co_return;
    volume_.set(item.text ? parseStored(*item.text) : 1.0);
    loaded_ = true;
}

QCoro::Task<> OutputVolumeService::setVolume(double volume, bool remember) {
    const double clamped = clampOutputVolume(volume);
    loaded_ = true;
    volume_.set(clamped);
    if (!remember) co_return;
    std::optional<QString> text;  // 1.0 is the default: nothing stored
    if (clamped != 1.0) text = formatStored(clamped);
    co_await prefs::writeItem(store_, keys::outputVolume, text);
}

// ---- noise suppression

std::optional<NoiseSuppressionService::StoredCheck> NoiseSuppressionService::parseStoredCheck(const QString& text) {
    const nlohmann::json doc = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    const auto check = HighCheck::fromJson(doc);
    if (!check) return std::nullopt;
    StoredCheck out{*check, 0};
    const auto drops = doc.find("drops");
    if (drops != doc.end() && drops->is_number_integer()) out.drops = integerOf(*drops).value_or(0);
    return out;
}

QCoro::Task<> NoiseSuppressionService::load() {
    if (checkLoaded_ && levelLoaded_) co_return;
    const std::function<QCoro::Task<>()> op = [this] { return doLoad(); };
    co_await loading_.run(op);
}

QCoro::Task<> NoiseSuppressionService::doLoad() {
    const LifetimeGuard guard = lifetime_.guard();
    if (!checkLoaded_) {
        const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::noiseSuppressionHighCheck));
        // setHighCheck ran while the item was being read: what it set stays.
        if (!checkLoaded_) {
            const auto stored = item.text ? parseStoredCheck(*item.text) : std::nullopt;
            check_ = stored ? std::optional<HighCheck>(stored->check) : std::nullopt;
            drops_ = stored ? stored->drops : 0;
            checkLoaded_ = true;
        }
    }
    if (!levelLoaded_) {
        const prefs::ItemRead item = co_await guarded(guard, prefs::readItem(store_, keys::noiseSuppression));
        if (levelLoaded_) co_return;
        NoiseSuppressionLevel level = NoiseSuppressionLevel::medium;
        if (item.text == QStringLiteral("off"))
            level = NoiseSuppressionLevel::off;
        else if (item.text == QStringLiteral("high"))
            level = NoiseSuppressionLevel::high;
        level_.set(level);
        levelLoaded_ = true;
    }
}

QCoro::Task<> NoiseSuppressionService::setLevel(NoiseSuppressionLevel level) {
    levelLoaded_ = true;
    level_.set(level);
    const std::optional<QString> text = noiseSuppressionLevelName(level);
    co_await prefs::writeItem(store_, keys::noiseSuppression, text);
}

QCoro::Task<> NoiseSuppressionService::setHighCheck(HighCheck check, int64_t drops) {
    check_ = std::move(check);
    drops_ = drops;
    checkLoaded_ = true;
    co_await writeCheck();
}

QCoro::Task<> NoiseSuppressionService::setHighDrops(int64_t count) {
    if (!check_) co_return;
    drops_ = count;
    co_await writeCheck();
}

QCoro::Task<> NoiseSuppressionService::writeCheck() {
    if (!check_) co_return;
    nlohmann::ordered_json item = check_->toJson();
    item["drops"] = drops_;
    const std::optional<QString> text = QString::fromStdString(item.dump());
    co_await prefs::writeItem(store_, keys::noiseSuppressionHighCheck, text);
}

}  // namespace kavru
