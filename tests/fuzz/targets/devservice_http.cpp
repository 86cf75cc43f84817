// The development service's HTTP front: raw request bytes (request line,
// headers, body) read the way the front reads a request, then answered by
// the service (or, for an upgrade, checked as a socket upgrade). A hostile
// request gets a refusal with a code; "INTERNAL" means a request reached a
// failure nobody checked for. After every request the service still
// answers. An "@" in the target or a header stands for the signed-up
// user's access token.

#include "tests/fuzz/support/devservice_rig.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

struct RawHttpRequest {
    std::string method = "GET";
    QByteArray target = "/";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

RawHttpRequest readRawHttpRequest(const QByteArray& raw, const std::string& token) {
    RawHttpRequest out;
    qsizetype headEnd = raw.indexOf("\r\n\r\n");
    qsizetype bodyAt = headEnd + 4;
    if (headEnd < 0) {
        headEnd = raw.indexOf("\n\n");
        bodyAt = headEnd + 2;
    }
    if (headEnd < 0) {
        headEnd = raw.size();
        bodyAt = raw.size();
    }
    const QByteArray tokenBytes = QByteArray::fromStdString(token);
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    out.method = request.value(0).toStdString();
    out.target = request.value(1, "/");
    out.target.replace("@", tokenBytes);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        QByteArray value = line.mid(colon + 1).trimmed();
        value.replace("@", tokenBytes);
        out.headers.push_back({line.left(colon).trimmed(), value});
    }
    out.body = raw.mid(bodyAt);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    static fuzz::DevserviceRig rig;
    const RawHttpRequest raw = readRawHttpRequest(fuzz::bytesOf(data, size), rig.token);
    // The front's address: the target on the service's origin.
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1:8080" + raw.target);
    if (!url.isValid()) return 0;  // the HTTP layer refuses it before the front sees it
    const devservice::HttpRequest request =
        devservice::httpRequestOf(raw.method, url, QUrlQuery(url), raw.headers, raw.body, "127.0.0.1");
    if (devservice::lower(request.header("upgrade")) == "websocket") {
        const devservice::UpgradeVerdict verdict = rig.service->checkUpgrade(request);
        if (verdict.refusal && (verdict.refusal->status < 400 || verdict.refusal->code.empty())) {
            fuzz::broken("an upgrade refused without a status or a code");
        }
    } else {
        const devservice::HttpResponse response = rig.service->handleHttp(request);
        if (response.status < 200 || response.status > 599) fuzz::broken("an answer with no HTTP status");
        if (response.status >= 400) {
            const std::string code = response.body ? response.body->value("code", std::string()) : std::string();
            if (code.empty()) fuzz::broken("a refusal without a code");
            if (code == "INTERNAL") fuzz::broken("a request failed where nothing checked it");
        }
    }
    if (!rig.up()) fuzz::broken("the service stopped answering");
    return 0;
}
