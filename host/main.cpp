// The host program: everything lives in the host library (host_program),
// which the end-to-end harness shares. The process ends when its last
// window closes.

#include "host/host_program.h"

int main(int argc, char** argv) {
    return kavru::host::runHost(argc, argv);
}
