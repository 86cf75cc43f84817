/*
 * Builds a list of candidate paths for the application library, takes the first that is a regular
 * file, loads it and resolves its entry symbol. The search stops at that file: if it fails to load
 * or lacks the symbol, later candidates are not tried. The flag given to the loader only picks the
 * wording of the not-found message; the list itself decides what is searched.
 */
#include "host/app_library.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#ifndef KAVRU_INSTALL_LIBDIR
#define KAVRU_INSTALL_LIBDIR "/usr/local/lib"
#endif

namespace kavru::host {

QString installedLibraryDir() {
    return QStringLiteral(KAVRU_INSTALL_LIBDIR);
}

QStringList appLibraryCandidates(const QString& explicitPath, const QString& executableDir,
                                 const QString& installLibDir) {
    if (!explicitPath.isEmpty()) {
        // A relative path is taken from the working directory: in /home/u, out/a.so becomes
        // /home/u/out/a.so.
        return {QFileInfo(explicitPath).absoluteFilePath()};
    }
    const QString name = QString::fromLatin1(kAppLibraryFileName);
    const QDir exe(executableDir);
    QStringList candidates{
        exe.filePath(name),
        QDir::cleanPath(exe.filePath(QStringLiteral("../app/") + name)),
        QDir::cleanPath(exe.filePath(QStringLiteral("../lib/") + name)),
        QDir(installLibDir).filePath(name),
    };
    // An executable in /usr/local/bin makes the ../lib entry, once cleaned, equal to the default
    // install entry. The first of the two stays, so the order holds and the error message names
    // the path once.
    candidates.removeDuplicates();
    return candidates;
}

bool loadAppLibrary(const QStringList& candidates, bool explicitPath, AppLibrary& library, QString& error) {
    QString found;
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            found = candidate;
            break;
        }
    }
    if (found.isEmpty()) {
        // For an empty list, value(0) gives an empty string instead of reading out of range.
        error = explicitPath
                    ? QStringLiteral("the application library %1 (from %2) does not exist.")
                          .arg(candidates.value(0), QString::fromLatin1(kAppLibraryEnv))
                    : QStringLiteral("the application library %1 was not found; looked in: %2. Set %3 to its path.")
                          .arg(QString::fromLatin1(kAppLibraryFileName), candidates.join(QStringLiteral(", ")),
                               QString::fromLatin1(kAppLibraryEnv));
        return false;
    }

    // Never unloaded: its code runs until the process ends.
    auto* lib = new QLibrary(found);
    lib->setLoadHints(QLibrary::PreventUnloadHint);
    if (!lib->load()) {
        // The error text is read before the delete, since it belongs to the library object.
        error = QStringLiteral("the application library %1 could not be loaded: %2").arg(found, lib->errorString());
        delete lib;
        return false;
    }
    auto entry = reinterpret_cast<KavruAppMainFn>(lib->resolve(KAVRU_APP_ENTRY_SYMBOL));
    if (!entry) {
        error = QStringLiteral("the application library %1 has no entry point %2.")
                    .arg(found, QString::fromLatin1(KAVRU_APP_ENTRY_SYMBOL));
        return false;
    }
    library.path = found;
    library.entry = entry;
    return true;
}

}  // namespace kavru::host
