#pragma once

// The third-party notices the program ships with: the licence files of the
// libraries it links and of the fonts and data it carries, gathered when it
// is built (the CMake list beside this area) and kept in its resources.

#include <QString>

#include <vector>

namespace kavru::settings {

struct LicenceNotice {
    QString name;
    QString text;
    bool operator==(const LicenceNotice&) const = default;
};

// Where the built notices are: an "index" and one file per notice.
inline const QString kBuiltLicenceNotices = QStringLiteral(":/kavru/licences");

// The notices in `folder`, in the order of its "index" (one a line, the
// file's name, a tab, the component's name). A line without both, or whose
// file is missing or empty, is left out; no index, no notices.
std::vector<LicenceNotice> readLicenceNotices(const QString& folder);

}  // namespace kavru::settings
