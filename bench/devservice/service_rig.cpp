#include "service_rig.h"

#include "bench/support/bench_support.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <sodium.h>

#include "base/bytes/encoding.h"

#include <unistd.h>

#include <algorithm>

namespace kavru::devbench {

void useUnixEventLoop() {
    qputenv("QT_NO_GLIB", "1");
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll, cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    cap.start(timeoutMs);
    loop.exec();
    return done();
}

std::string randomBase64(size_t len) {
    std::vector<uint8_t> b(len);
    randombytes_buf(b.data(), b.size());
    return kavru::toBase64(b);
}

std::string typedKey(uint8_t type, size_t rawLen) {
    std::vector<uint8_t> b(rawLen + 1);
    randombytes_buf(b.data(), b.size());
    b[0] = type;
    return kavru::toBase64(b);
}

DevService::DevService() {
    process_.setProgram(QStringLiteral(KAVRU_DEVSERVICE_BIN));
    const QString dataDir = qEnvironmentVariable("KAVRU_BENCH_DEVSERVICE_DATA");
    if (dataDir.isEmpty())
        process_.setArguments({"--port", "0", "--memory", "--test-control"});
    else
        process_.setArguments({"--port", "0", "--data", dataDir, "--test-control"});
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start();
    if (!process_.waitForStarted(5000)) return;
    QByteArray line;
    spinUntil(
        [&] {
            line += process_.readAllStandardOutput();
            return line.contains('\n');
        },
        10000);
    const QByteArray prefix = "kavru-devservice listening on 127.0.0.1:";
    if (line.startsWith(prefix)) port_ = static_cast<quint16>(line.mid(prefix.size()).trimmed().toUInt());
}

DevService::~DevService() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
}

double DevService::cpuSeconds() const {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

Json DevService::request(const char* method, const std::string& path, const std::optional<Json>& body,
                         const std::string& token) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_) + QString::fromStdString(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.empty()) request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
    QNetworkReply* reply =
        nam_.sendCustomRequest(request, method, body ? QByteArray::fromStdString(body->dump()) : QByteArray());
    spinUntil([&] { return reply->isFinished(); }, 60000);
    const QByteArray raw = reply->readAll();
    reply->deleteLater();
    Json out = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
    return out.is_discarded() ? Json::object() : out;
}

void DevService::liftLimits() {
    post("/_test/limits", Json{{"policies",
                                {{"send", {{"limit", 1000000}, {"window_seconds", 1}}},
                                 {"auth_ip", {{"limit", 1000000}, {"window_seconds", 60}}},
                                 {"ws_connect", {{"limit", 1000000}, {"window_seconds", 60}}}}}});
}

Json DevService::signUp(const std::string& name) {
    const std::string email = name + "@example.test";
    post("/v1/auth/register", Json{{"email", email}, {"username", name}, {"password", "bench password"}});
    const Json code = get("/_test/email-code?email=" + email);
    Json verify = Json::object();
    verify["email"] = email;
    verify["code"] = code.value("code", "");
    verify["platform"] = "macos";
    verify["identity_signing_key"] = typedKey(2, 32);
    verify["identity_agreement_key"] = typedKey(1, 32);
    verify["identity_signature"] = randomBase64(64);
    verify["weekly_prekey"] = Json{{"id", 1}, {"public_key", typedKey(1, 32)}, {"signature", randomBase64(64)}};
    verify["pq_weekly_prekey"] = Json{{"id", 1}, {"public_key", typedKey(16, 1184)}, {"signature", randomBase64(64)}};
    Json admitted = post("/v1/auth/verify", verify);
    return admitted.contains("access_token") ? admitted : Json::object();
}

std::unique_ptr<QWebSocket> DevService::openSocket(const std::string& token,
                                                   std::function<void(const QString&)> onText) {
    auto socket = std::make_unique<QWebSocket>();
    bool connected = false;
    const QMetaObject::Connection watch =
        QObject::connect(socket.get(), &QWebSocket::connected, [&connected] { connected = true; });
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, std::move(onText));
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(port_));
    QUrlQuery q;
    q.addQueryItem("token", QString::fromStdString(token));
    url.setQuery(q);
    socket->open(url);
    const bool up = spinUntil([&] { return connected; }, 10000);
    QObject::disconnect(watch);
    if (!up) return nullptr;
    return socket;
}

void measurePasses(benchmark::State& state, DevService& service, bool ready, const std::function<Pass()>& pass,
                   int copiesPerMessage) {
    if (!ready) {
        state.SkipWithError("the development service rig did not come up");
        return;
    }
    std::vector<double> all;
    int64_t total = 0;
    double seconds = 0;
    const double cpuBefore = service.cpuSeconds();
    for (auto _ : state) {
        Pass p = pass();
        state.SetIterationTime(p.seconds);
        if (!p.whole) {
            state.SkipWithError("messages were lost or the service stalled");
            return;
        }
        total += p.messages;
        seconds += p.seconds;
        all.insert(all.end(), p.latenciesMs.begin(), p.latenciesMs.end());
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double q) { return kavru::bench::percentileOf(all, q); };
    state.counters["msgs_per_s"] = seconds > 0 ? double(total) / seconds : 0;
    if (copiesPerMessage > 1)
        state.counters["deliveries_per_s"] = seconds > 0 ? double(total) * copiesPerMessage / seconds : 0;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = all.empty() ? 0 : all.back();
    state.counters["server_cpu_us_per_msg"] = total > 0 ? (service.cpuSeconds() - cpuBefore) * 1e6 / double(total) : 0;
    state.SetItemsProcessed(total);
}

}  // namespace kavru::devbench
