#pragma once

// The desktop's file dialogs as the media platform asks for them: files to
// open (one or several, of a kind) and a place to save a copy. The program
// shows the toolkit's dialogs over its window; tests answer with a fake.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavru::media {

// What an open dialog offers.
enum class OpenKind { anyFile, picture, picturesAndVideos };

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The local paths chosen; none when the dialog was cancelled.
    virtual QCoro::Task<QStringList> chooseToOpen(OpenKind kind, bool several) = 0;
    // The local path to write, offered as `suggestedName`; none when
    // cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseToSave(QString suggestedName) = 0;
};

}  // namespace kavru::media
