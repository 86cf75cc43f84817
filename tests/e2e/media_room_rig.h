#pragma once

// What the end-to-end tests of the media room's clients share: the room
// program started on a free loopback port (as the development service starts
// it: it quits when its input closes, so a test that dies leaves no room
// behind), room tokens signed as the development service signs them, a wait
// on the event loop, and a tone detector.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QDateTime>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace kavru::test {

// Runs the event loop until `done` or the time is up; answers `done()`.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QTimer cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    cap.start(timeoutMs);
    loop.exec();
    return done();
}

inline std::string base64url(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A room token as the development service signs them, under `secret`
// (or, to test a refusal, under `signWith`), valid until `expiresAt` (seconds
// since the epoch; 0: an hour from now).
inline std::string signedRoomToken(const std::string& secret, const std::string& room, const std::string& identity,
                                   bool canPublish = true, int64_t expiresAt = 0, const std::string& signWith = {}) {
    const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const nlohmann::json claims = {{"iss", "kavru-devservice"},
                                   {"sub", identity},
                                   {"identity", identity},
                                   {"room", room},
                                   {"can_publish", canPublish},
                                   {"can_subscribe", true},
                                   {"exp", expiresAt != 0 ? expiresAt : QDateTime::currentSecsSinceEpoch() + 3600}};
    const std::string input = base64url(header.dump()) + "." + base64url(claims.dump());
    const std::string& key = signWith.empty() ? secret : signWith;
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    crypto_auth_hmacsha256_final(&state, mac);
    return input + "." + base64url(std::string(reinterpret_cast<const char*>(mac), sizeof mac));
}

// The power of one frequency in the samples (Goertzel), normalised so a
// full-scale sine at that frequency reads about 0.25.
inline double goertzel(const std::vector<int16_t>& samples, double frequency, double rate = 48000) {
    if (samples.empty()) return 0;
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t sample : samples) {
        const double s0 = sample / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(samples.size());
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

#ifdef KAVRU_MEDIAROOM_BIN
// The room program (`KAVRU_MEDIAROOM_BIN`) on a free loopback port, stopped
// with its owner. Tests that run the room in their own process have no use
// for it.
class MediaRoomProcess {
public:
    ~MediaRoomProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
    }

    // `extraArgs` beside the port and the input watch, e.g. the departure wait.
    ::testing::AssertionResult start(const std::string& secret, const QStringList& extraArgs) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVRU_MEDIAROOM_SECRET", QString::fromStdString(secret));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(KAVRU_MEDIAROOM_BIN, QStringList{"--port", "0", "--control-stdin"} + extraArgs);
        if (!process_.waitForStarted(10000)) return ::testing::AssertionFailure() << "the room did not start";
        QByteArray banner;
        while (!banner.contains('\n') && process_.waitForReadyRead(20000)) banner += process_.readAllStandardOutput();
        const QByteArray prefix = "kavru-mediaroom listening on 127.0.0.1:";
        if (!banner.startsWith(prefix)) return ::testing::AssertionFailure() << banner.toStdString();
        port_ = static_cast<quint16>(banner.mid(prefix.size()).trimmed().toUInt());
        if (port_ == 0) return ::testing::AssertionFailure() << "no port in " << banner.toStdString();
        return ::testing::AssertionSuccess();
    }

    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};
#endif

}  // namespace kavru::test
