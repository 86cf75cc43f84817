#pragma once

/*
 * The entry point of the application library and what the host hands it.
 * Plain C: the host and the application library share no C++ types.
 *
 * The host creates the application object, the QML engine and the main
 * window, opens its messenger, registers its plugins and channels, then
 * loads libkavru_app.so and calls `kavru_app_main` once on the main thread.
 * The entry point returns 0 when the application has started, any other
 * value when it could not start (the host then exits with that value).
 */

#include "base/channels/messenger.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KAVRU_HOST_CONTEXT_ABI_VERSION 1u

/* The symbol the host resolves in the application library. */
#define KAVRU_APP_ENTRY_SYMBOL "kavru_app_main"

typedef struct KavruHostContext {
    uint32_t abi_version;            /* KAVRU_HOST_CONTEXT_ABI_VERSION */
    void* qml_engine;                /* QQmlEngine*, as QObject* */
    void* window;                    /* QQuickView* (the main window), as QObject* */
    const KavruMessenger* messenger; /* the application's end of the host messenger */
} KavruHostContext;

typedef int (*KavruAppMainFn)(const KavruHostContext* context);

#ifdef __cplusplus
} /* extern "C" */
#endif
