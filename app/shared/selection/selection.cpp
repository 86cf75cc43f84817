// The selection helpers are header-only; this unit checks that they compile
// on their own.
#include "shared/selection/list_backed_selection.h"
#include "shared/selection/refresh_until_settled.h"
