#pragma once

// A loop test over a real database in a temporary folder, on the manual
// clock set to a fixed now.

#include "core/storage/app_database.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <QTemporaryDir>

#include <memory>

namespace kavru::sync::test {

class DatabaseLoopTest : public kavru::test::LoopTest {
protected:
    void openDatabase() {
        clock.setNow(1'700'000'000'000);
        storage::AppDatabaseOptions o;
        o.folder = dir.filePath("data");
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, o);
        runTask(db->open());
    }

    QTemporaryDir dir;
    MemoryKeychainStore keychain;
    std::unique_ptr<storage::AppDatabase> db;
};

}  // namespace kavru::sync::test
