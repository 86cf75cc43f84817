// A library that is not an application library: it has no entry point.
extern "C" __attribute__((visibility("default"))) int kavru_something_else() {
    return 0;
}
