#pragma once

class QQmlEngine;

namespace kavru {

// Prepares a QML engine for the application's views: the import path of
// the Kavru.* modules (qrc:/qt/qml), the C++ types of every area, and a
// network access that refuses everything. Used by the entry point and by
// the Qt Quick test runner. Call before loading any QML.
void configureQmlEngine(QQmlEngine& engine);

}  // namespace kavru
