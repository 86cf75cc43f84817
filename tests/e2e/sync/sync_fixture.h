// Fixture of the end-to-end sync tests: one development service per test,
// its test control, and a folder for the clients' data.
#pragma once

#include "net_rig.h"
#include "sync_client.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kavru::synce2e {

class SyncE2E : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A client over the data folder `name` (kept for the whole test), opened.
    std::unique_ptr<SyncClient> newClient(const QString& name, int httpTimeoutMs = 15000);
    Identity signUp(SyncClient& client, const QString& stem);
    // A new account on a new client for each name, signed up and started.
    struct Started {
        std::unique_ptr<SyncClient> client;
        Identity identity;
    };
    std::vector<Started> startedClients(const QStringList& names);
    // Alice and Bob, started. Tests name the members as references, not as
    // structured bindings, which clang 14 cannot capture in lambdas.
    struct Pair {
        std::unique_ptr<SyncClient> alice, bob;
        Identity a, b;
    };
    Pair startedPair();
    // Alice and Bob over clients made by the test (on a small disk, with a
    // short transport limit, ...): signed up, started, and in the one direct
    // conversation both of them see. Call through ASSERT_NO_FATAL_FAILURE.
    struct Chatting {
        Identity a, b;
        QString conv;
    };
    void startChatting(SyncClient& alice, SyncClient& bob, Chatting& out);
    QString emailCode(const QString& email);
    // Message ids still waiting at the service for one device.
    std::vector<std::string> pendingOf(const QString& userId, uint32_t deviceId);
    QString folderOf(const QString& name) const { return dir.filePath(name); }

    // How the service keeps its data; a fixture may set it in its constructor.
    QStringList serviceArgs{QStringLiteral("--memory")};
    std::unique_ptr<nete2e::DevService> service;
    std::unique_ptr<nete2e::Control> control;
    QTemporaryDir dir;
};

// The contents of rows, in order.
QStringList contentsOf(const std::vector<storage::Message>& rows);

}  // namespace kavru::synce2e
