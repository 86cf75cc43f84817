#pragma once

#include <QUrl>

namespace kavru {

// Opens an address with the system's handler: the browser for "https", the
// mail program for "mailto".
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the system could not open it.
    virtual bool open(const QUrl& url) = 0;
};

// Over the desktop's own handlers (xdg-open on Linux).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

}  // namespace kavru
