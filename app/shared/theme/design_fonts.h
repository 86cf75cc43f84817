#pragma once

#include <QStringList>

namespace kavru {

// Registers the design's fonts with the font database once per process:
// Archivo and Commissioner at 400, 500, 600 and 700 (latin and latin-ext in
// one face each, built from the npm packages), the Material icon font and
// the colour emoji font of the system packages. Returns the families that
// were registered.
QStringList loadDesignFonts();

// The family of the icon font ("Material Icons").
inline constexpr const char* kIconFamily = "Material Icons";

}  // namespace kavru
