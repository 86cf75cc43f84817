#pragma once

#include "base/async/lifetime.h"
#include "base/log/log.h"
#include "platform/keychain/keychain_store.h"

#include <QCoroTask>

#include <exception>
#include <optional>

namespace kavru::prefs {

// A preference item as read at load time: present text, no item, or a
// failed read (which every preference treats as its default).
struct ItemRead {
    bool failed = false;
    std::optional<QString> text;
};

// Reads one item; a failure is logged by key (never by value) and turned
// into `failed`.
inline QCoro::Task<ItemRead> readItem(KeychainStore& store, const char* key) {
    ItemRead out;
    try {
        const QString name = QString::fromLatin1(key);
        out.text = co_await store.read(name);
    } catch (const std::exception& e) {
        log::warning("Preferences",
                     QStringLiteral("Reading %1 failed: %2").arg(QLatin1String(key), QString::fromUtf8(e.what())));
        out.failed = true;
    }
    co_return out;
}

// Writes (or, with nothing, deletes) one item; a failure is logged and
// ignored: the in-memory value governs until the next start.
inline QCoro::Task<bool> writeItem(KeychainStore& store, const char* key, std::optional<QString> value) {
    try {
        const QString name = QString::fromLatin1(key);
        if (value)
            co_await store.write(name, *value);
        else
            co_await store.remove(name);
        co_return true;
    } catch (const std::exception& e) {
        log::warning("Preferences",
                     QStringLiteral("Storing %1 failed: %2").arg(QLatin1String(key), QString::fromUtf8(e.what())));
        co_return false;
    }
}

}  // namespace kavru::prefs
