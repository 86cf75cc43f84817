// The module is header-only; this unit checks that it compiles.
#include "core/crypto/adapters/crypto_module.h"
