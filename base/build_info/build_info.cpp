#include "base/build_info/build_info.h"
