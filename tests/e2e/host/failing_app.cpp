// An application library whose entry point refuses to start.
#include "base/channels/host_context.h"

extern "C" __attribute__((visibility("default"))) int kavru_app_main(const KavruHostContext*) {
    return 7;
}
