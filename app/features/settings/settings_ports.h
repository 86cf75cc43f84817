#pragma once

// What the settings pages need of other areas, as narrow faces: the bodies
// of the categories other areas own, and the release notes of this
// version. The module adapts the owners to them; tests use fakes.

#include "features/account/account_ports.h"

#include <QObject>
#include <QString>

#include <memory>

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

}  // namespace kavru::settings
