#pragma once

/*
 * The messenger: how the host program and the application library exchange
 * bytes on named channels. It is a plain C interface so that the two
 * deliverables share no C++ types; each side sees the other only through
 * one of these tables of function pointers.
 *
 * A messenger is one END of a link. `send` delivers to the handler that the
 * OTHER end has set for the channel; `set_handler` installs the handler for
 * messages that arrive at THIS end.
 *
 * Threads: `send` and `respond` may be called from any thread; they copy the
 * bytes before returning. Handlers and reply callbacks always run on the main
 * thread (the thread of the application object), after the caller returned,
 * in the order the messages were sent from one thread. `set_handler` belongs
 * on the main thread.
 *
 * Answers: every delivered message carries a response handle that the
 * handler must pass to `respond` exactly once (from any thread). The
 * sender's reply callback (when not NULL) is called exactly once, on the
 * main thread, with the answer's bytes, or with (NULL, 0) when the other end
 * has no handler for the channel. An empty answer therefore means "nobody
 * here handles this"; the method codec reads it as "not implemented".
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KAVRU_MESSENGER_ABI_VERSION 1u

/* One pending answer; opaque. */
typedef struct KavruResponse KavruResponse;

/* Receives the answer to one sent message. */
typedef void (*KavruReplyFn)(void* reply_data, const uint8_t* bytes, size_t size);

/* Receives one message for a channel; must answer through `respond`. */
typedef void (*KavruMessageHandlerFn)(void* handler_data, const uint8_t* bytes, size_t size, KavruResponse* response);

typedef struct KavruMessenger {
    uint32_t abi_version; /* KAVRU_MESSENGER_ABI_VERSION */
    void* context;        /* passed back as the first argument of every function */

    /* Sends `bytes` on `channel` (a NUL-terminated UTF-8 name) to the other end.
     * `reply` may be NULL when no answer is wanted. */
    void (*send)(void* context, const char* channel, const uint8_t* bytes, size_t size, KavruReplyFn reply,
                 void* reply_data);

    /* Installs the handler of `channel` at this end. A NULL handler removes the
     * installed one: any handler when `handler_data` is NULL, otherwise only a
     * handler installed with that same `handler_data` (so an object that goes
     * away never removes the handler that replaced its own). */
    void (*set_handler)(void* context, const char* channel, KavruMessageHandlerFn handler, void* handler_data);

    /* Answers one delivered message. The handle is released by this call. */
    void (*respond)(void* context, KavruResponse* response, const uint8_t* bytes, size_t size);
} KavruMessenger;

#ifdef __cplusplus
} /* extern "C" */
#endif
