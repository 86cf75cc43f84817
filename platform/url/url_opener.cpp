/*
 * Hands the address to Qt's desktop services and returns their answer unchanged.
 */
#include "platform/url/url_opener.h"

#include <QDesktopServices>

namespace kavru {

bool DesktopUrlOpener::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace kavru
