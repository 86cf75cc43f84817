#pragma once

// A two-second test video (320 × 180 unless asked otherwise) encoded by
// libmpv itself: test infrastructure, this encoder is not an attachment
// player. True when the file was written.

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <mpv/client.h>

#include <utility>

namespace kavru::media::test {

inline bool writeTestVideo(const QString& path, const char* size = "320x180") {
    mpv_handle* h = mpv_create();
    if (!h) return false;
    const QByteArray out = path.toUtf8();
    for (const auto& [k, v] : {std::pair{"o", out.constData()},
                               {"of", "matroska"},
                               {"ovc", "mpeg4"},
                               {"audio", "no"},
                               {"terminal", "no"},
                               {"config", "no"}})
        mpv_set_option_string(h, k, v);
    if (mpv_initialize(h) >= 0) {
        const QByteArray source = QByteArray("av://lavfi:testsrc=duration=2:size=") + size + ":rate=10";
        const char* cmd[] = {"loadfile", source.constData(), nullptr};
        mpv_command(h, cmd);
        for (;;) {
            const mpv_event* e = mpv_wait_event(h, 10);
            if (e->event_id == MPV_EVENT_END_FILE || e->event_id == MPV_EVENT_NONE || e->event_id == MPV_EVENT_SHUTDOWN)
                break;
        }
    }
    mpv_terminate_destroy(h);
    return QFileInfo(path).size() > 0;
}

}  // namespace kavru::media::test
