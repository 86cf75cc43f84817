#pragma once

#include "base/channels/host_context.h"

#include <QString>
#include <QStringList>

namespace kavru::host {

inline constexpr const char* kAppLibraryFileName = "libkavru_app.so";
inline constexpr const char* kAppLibraryEnv = "KAVRU_APP_LIBRARY";

// The library folder of the installed program.
QString installedLibraryDir();

// Where to look for the application library, in order. An explicit path
// (the KAVRU_APP_LIBRARY environment variable) is the only candidate when
// given; otherwise: next to the executable, the build tree's ../app/, the
// installed library folders.
QStringList appLibraryCandidates(const QString& explicitPath, const QString& executableDir,
                                 const QString& installLibDir = installedLibraryDir());

// The loaded application library. It stays loaded until the process ends.
struct AppLibrary {
    QString path;
    KavruAppMainFn entry = nullptr;
};

// Finds and loads the library and resolves its entry point. On failure
// returns false and sets `error` to a sentence for the user.
bool loadAppLibrary(const QStringList& candidates, bool explicitPath, AppLibrary& library, QString& error);

}  // namespace kavru::host
