#pragma once

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "base/stream/observable.h"
#include "platform/keychain/keychain_store.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace kavru {

// A volume clamped to 0.0 .. 2.0 (1.0 plays unchanged). Not-a-number gives 1.0.
double clampOutputVolume(double volume);

enum class NoiseSuppressionLevel { off, medium, high };
QString noiseSuppressionLevelName(NoiseSuppressionLevel level);

// The result of the high noise-suppression model's self-check.
struct HighCheck {
    bool passed = false;
    double burstMeanMs = 0;
    int64_t pacedLate = 0;
    double pacedWorstMs = 0;
    QString build;
    // How the paced run was scheduled: "realtime", "normal", or empty for a
    // check that did not say (one stored before this was recorded).
    QString priority;

    bool operator==(const HighCheck&) const = default;

    // The five members, in this order, then "priority" when known.
    nlohmann::ordered_json toJson() const;
    // A check only from an object holding all five members with their JSON
    // types (boolean, number, integer, number, string); "priority" is read
    // when it is "realtime" or "normal".
    static std::optional<HighCheck> fromJson(const nlohmann::json& value);
    HighCheck markedFailed() const;
};

// "realtime" and "normal" as they are; anything else is not known (empty).
QString highCheckPriorityOf(const std::string& text);

// The chosen camera, microphone or speaker: the media layer's opaque device
// id, or nothing for the system default.
class ChosenDeviceService {
public:
    QCoro::Task<> load();
    // Nothing deletes the item; the current id after load writes nothing.
    QCoro::Task<> setDeviceId(std::optional<QString> id);

    const std::optional<QString>& deviceId() const { return id_.value(); }
    Observable<std::optional<QString>>& observable() { return id_; }
    bool isLoaded() const { return loaded_; }

protected:
    ChosenDeviceService(KeychainStore& store, const char* key) : store_(store), key_(key) {}

private:
    QCoro::Task<> doLoad();

    KeychainStore& store_;
    const char* key_;
    Observable<std::optional<QString>> id_{std::nullopt};
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

class ChosenCameraService final : public ChosenDeviceService {
public:
    explicit ChosenCameraService(KeychainStore& store);
};
class ChosenMicrophoneService final : public ChosenDeviceService {
public:
    explicit ChosenMicrophoneService(KeychainStore& store);
};
class ChosenSpeakerService final : public ChosenDeviceService {
public:
    explicit ChosenSpeakerService(KeychainStore& store);
};

// How loud all voices play ("output_volume"), 0.0 .. 2.0, 1.0 by default.
class OutputVolumeService {
public:
    explicit OutputVolumeService(KeychainStore& store) : store_(store) {}

    QCoro::Task<> load();
    // Clamps, sets, and — when `remember` — stores it (1.0 deletes the item).
    QCoro::Task<> setVolume(double volume, bool remember = true);
    QCoro::Task<> reset() { return setVolume(1.0, true); }

    double volume() const { return volume_.value(); }
    Observable<double>& observable() { return volume_; }

    // The stored text read back as a volume: 1.0 for text that is not a
    // finite decimal number, else clamped.
    static double parseStored(const QString& text);
    // The text stored for a volume: the shortest decimal that reads back as it.
    static QString formatStored(double volume);

private:
    QCoro::Task<> doLoad();

    KeychainStore& store_;
    Observable<double> volume_{1.0};
    bool loaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

// The noise-suppression level ("noise_suppression", medium by default) and
// the last self-check of the high model with its fall-back count
// ("noise_suppression_high_check").
class NoiseSuppressionService {
public:
    explicit NoiseSuppressionService(KeychainStore& store) : store_(store) {}

    QCoro::Task<> load();
    // Writes even when the level is unchanged.
    QCoro::Task<> setLevel(NoiseSuppressionLevel level);
    QCoro::Task<> setHighCheck(HighCheck check, int64_t drops = 0);
    // Only while a check is held.
    QCoro::Task<> setHighDrops(int64_t count);

    NoiseSuppressionLevel level() const { return level_.value(); }
    Observable<NoiseSuppressionLevel>& observable() { return level_; }
    const std::optional<HighCheck>& highCheck() const { return check_; }
    int64_t highDrops() const { return drops_; }

    struct StoredCheck {
        HighCheck check;
        int64_t drops = 0;
    };
    // Decodes the stored item; nothing unless the five members are there
    // with their types. "drops" missing or not an integer reads as 0.
    static std::optional<StoredCheck> parseStoredCheck(const QString& text);

private:
    QCoro::Task<> doLoad();
    QCoro::Task<> writeCheck();

    KeychainStore& store_;
    Observable<NoiseSuppressionLevel> level_{NoiseSuppressionLevel::medium};
    bool levelLoaded_ = false;
    std::optional<HighCheck> check_;
    int64_t drops_ = 0;
    bool checkLoaded_ = false;
    SingleFlight<void> loading_;
    Lifetime lifetime_;
};

}  // namespace kavru
