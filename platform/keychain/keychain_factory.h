#pragma once

#include "platform/keychain/keychain_store.h"

#include <memory>

namespace kavru {

// True when the program runs in the explicit development mode
// (KAVRU_DEV_MODE=1 in the environment).
bool keychainDevModeRequested();

// Where the development mode keeps its keychain file: a private folder in
// the application's data location.
QString devKeychainFilePath();

// The program's keychain store: the Secret Service, or — only in the
// explicit development mode — a private file, announced with a log line.
std::unique_ptr<KeychainStore> makeKeychainStore();

}  // namespace kavru
