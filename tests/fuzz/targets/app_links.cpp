// App links as they arrive from the desktop (kavru://invite/..., kavru://bot/...,
// the web host's invite pages) and the links found in a message's text.
// Every link found lies inside the text, in order, without overlaps.

#include "tests/fuzz/support/fuzz_support.h"

#include "core/links/app_links.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    static const QString webHost = QStringLiteral("kavru.example");
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QUrl& uri : {QUrl(text), QUrl(text, QUrl::StrictMode), QUrl::fromUserInput(text)}) {
        (void)isAppScheme(uri);
        (void)inviteTokenFromUri(uri, webHost);
        (void)isAppLink(uri, webHost);
        (void)opensAScreen(uri, webHost);
        if (const auto name = botNameFromUri(uri)) {
            (void)botAddLinkFor(*name);
            (void)addLinkLocation(*name);
        }
    }
    (void)isServerInviteCode(text);
    (void)isConversationInviteToken(text);
    if (isServerInviteCode(text)) (void)joinLocation(text);
    (void)botNameFromTyped(text);
    qsizetype last = 0;
    for (const TextLink& link : findLinks(text, webHost)) {
        if (link.start < last || link.end <= link.start || link.end > text.size()) {
            fuzz::broken("a link found outside the text, out of order or overlapping");
        }
        last = link.end;
    }
    return 0;
}
