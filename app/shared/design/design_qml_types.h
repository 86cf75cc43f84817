#pragma once

namespace kavru {

// Registers the C++ types of the Kavru.Design module with QML. Called once
// by the QML engine set-up; the QML components themselves come from the
// module's resources.
void registerDesignQmlTypes();

}  // namespace kavru
