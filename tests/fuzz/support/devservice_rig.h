/*
 * Builds requests in memory and hands them straight to the service object. The constructor starts
 * the service, raises its limits and signs the user up through the same call() that is open to the
 * fuzz programs, so a finished rig has a token ready to pass as `bearer`. A failed sign-up ends
 * the process.
 */
#pragma once

// The development service in this process for its fuzz programs: in memory,
// with test control, its log off, and one signed-up user whose access token
// stands in for "@" in what the fuzzer writes.

#include "http_front.h"
#include "log.h"
#include "service.h"
#include "tests/fuzz/support/fuzz_support.h"

#include <QUrl>
#include <QUrlQuery>

#include <sodium.h>

#include <memory>
#include <string>

namespace kavru::fuzz {

using Json = devservice::Json;

class DevserviceRig {
public:
    DevserviceRig() {
        devservice::setLogEnabled(false);
        devservice::ServiceOptions options;
        options.testControl = true;
        options.logCodes = false;
        service = std::make_unique<devservice::Service>(options);
        // Comes before the sign-up, so its requests already run under the raised limits. The
        // `/_test` paths used by both steps rely on `testControl` above.
        liftLimits();
        token = signUp("fuzzer");
    }

    // `target` is a path with its query; the host is put in front so that QUrl can split them. A
    // null body is sent as no bytes rather than the text `null`, and an empty bearer leaves the
    // header out.
    devservice::HttpResponse call(const std::string& method, const std::string& target, const Json& body,
                                  const std::string& bearer = {}) {
        const QUrl url(QString::fromStdString("http://127.0.0.1" + target));
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        if (!bearer.empty()) headers.push_back({"Authorization", QByteArray::fromStdString("Bearer " + bearer)});
        return service->handleHttp(devservice::httpRequestOf(
            method, url, QUrlQuery(url), headers,
            body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), "127.0.0.1"));
    }

    // Up: the health probe answers.
    bool up() { return call("GET", "/_test/health", Json()).status == 200; }

    std::unique_ptr<devservice::Service> service;
    std::string token;

private:
    void liftLimits() {
        Json policies = Json::object();
        for (const char* name : {"auth_ip", "send", "ws_connect", "signup_failures", "login_failures"}) {
            policies[name] = Json{{"limit", 1000000000}, {"window_seconds", 1}};
        }
        call("POST", "/_test/limits", Json{{"policies", policies}});
    }

    // Fills one byte more than `rawLen` with random data, then overwrites the first with the type,
    // so that order matters. A type of 2 with 32 gives 33 bytes, or 44 characters of base64.
    static std::string rigKey(uint8_t type, size_t rawLen) {
        std::string raw(rawLen + 1, '\0');
        randombytes_buf(raw.data(), raw.size());
        raw[0] = char(type);
        return QByteArray::fromStdString(raw).toBase64().toStdString();
    }

    std::string signUp(const std::string& name) {
        const std::string email = name + "@example.test";
        call("POST", "/v1/auth/register", Json{{"email", email}, {"username", name}, {"password", "fuzz password"}});
        const auto code = call("GET", "/_test/email-code?email=" + email, Json());
        Json verify = Json::object();
        verify["email"] = email;
        // A missing code is sent as an empty text; a sign-up that fails on the way shows in the
        // check for the token below.
        verify["code"] = code.body ? code.body->value("code", "") : "";
        verify["platform"] = "linux";
        verify["identity_signing_key"] = rigKey(2, 32);
        verify["identity_agreement_key"] = rigKey(1, 32);
        verify["identity_signature"] = rigKey(0, 63);
        verify["weekly_prekey"] = Json{{"id", 1}, {"public_key", rigKey(1, 32)}, {"signature", rigKey(0, 63)}};
        verify["pq_weekly_prekey"] = Json{{"id", 1}, {"public_key", rigKey(16, 1184)}, {"signature", rigKey(0, 63)}};
        const auto admitted = call("POST", "/v1/auth/verify", verify);
        // broken() aborts, so the token is read only when it is there.
        if (!admitted.body || !admitted.body->contains("access_token")) broken("the fuzz user could not sign up");
        return admitted.body->at("access_token").get<std::string>();
    }
};

}  // namespace kavru::fuzz
