#pragma once

// What the settings pages need of other areas, as narrow faces: the bodies
// of the categories other areas own, and the release notes of this
// version. The module adapts the owners to them; tests use fakes.

#include "core/storage/rows.h"
#include "features/account/account_ports.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::settings {

// The facade of one category's body, made for each body shown; none for a
// category without a body yet. `navigator` is the router's, for the
// pages the body opens.
class CategoryBodies {
public:
    virtual ~CategoryBodies() = default;
    virtual std::unique_ptr<QObject> make(const QString& id, account::AccountNavigator& navigator) = 0;
};

// The newest release notes for this version or an earlier one, and the
// sheet that shows them.
class LatestReleaseNotes {
public:
    virtual ~LatestReleaseNotes() = default;
    virtual bool available() const = 0;
    virtual void show() = 0;
};

// One user's picture stamp and names, as the account deletion shows them.
struct DeletionFace {
    std::optional<QString> stamp;
    std::optional<QString> displayName;
    std::optional<QString> username;
};

// Where the account deletion records the pictures and names it loaded, so
// that its rows and the hand-over picker show them at once.
class DeletionFaces {
public:
    virtual ~DeletionFaces() = default;
    virtual QCoro::Task<> rememberUsers(std::map<QString, DeletionFace> users) = 0;
    virtual QCoro::Task<> rememberServers(std::map<QString, std::optional<QString>> icons) = 0;
};

// The attachment files this device keeps, as the storage page reads and
// frees them.
class StoredMediaFiles {
public:
    virtual ~StoredMediaFiles() = default;
    // Largest first.
    virtual QCoro::Task<std::vector<storage::MediaFile>> allFiles() = 0;
    virtual QCoro::Task<> removeFile(storage::MediaFile file) = 0;
};

// A new account deletion facade (`DeleteAccountFacade`), for a dialog or
// the deletion page; it starts loading at once.
class DeleteAccountForms {
public:
    virtual ~DeleteAccountForms() = default;
    virtual std::unique_ptr<QObject> make() = 0;
};

}  // namespace kavru::settings
