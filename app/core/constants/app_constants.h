#pragma once

#include <QString>
#include <QStringView>

namespace kavru {

// What is fixed for a build: the service's addresses and the platform
// capability flags that other areas consult instead of testing the platform
// themselves. On this desktop build every flag is true.
class AppConstants {
public:
    AppConstants() = delete;

    // The local development service, used when no API address is configured.
    static constexpr const char* localDevelopmentApiBaseUrl = "http://127.0.0.1:8080";

    // Base address of every REST request and of the realtime socket: the
    // configured build setting (KAVRU_API_BASE_URL), trimmed; the local
    // development service when nothing remains. Computed on every call.
    static QString resolveApiBaseUrl();
    // The same rule over a given configured text.
    static QString resolveApiBaseUrl(QStringView configured);
    // The configured text as the build recorded it, untrimmed.
    static QString configuredApiBaseUrl();

    // Host of the service's web pages (legal pages, web invite links), e.g.
    // "kavru.app" (build setting KAVRU_WEB_HOST).
    static QString webHost();
    // The service's support e-mail address (build setting KAVRU_SUPPORT_EMAIL).
    static QString supportEmail();
    // The address the service's e-mails come from (build setting KAVRU_MAIL_FROM).
    static QString mailFrom();

    // The realtime socket stays connected while the window is hidden.
    static constexpr bool holdsSocketWhileHidden = true;
    // The application draws its own desktop notifications.
    static constexpr bool drawsOwnNotifications = true;
    // Microphone and speaker pickers are offered inside calls and voice rooms.
    static constexpr bool picksAudioDevicesInCall = true;
    // Starting a screen share first opens the share box.
    static constexpr bool opensShareBox = true;
};

}  // namespace kavru
