#pragma once

// A media platform for the media views' tests and gallery: a clipboard
// picture that can be set, a count of clipboard reads, and the file
// actions it was asked for, in order.

#include "core/media/media_platform.h"
#include "platform/screen_awake/screen_awake.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kavru::media_views::test {

class FakeMediaPlatform final : public media::MediaPlatform {
public:
    QString mediaDirectoryPath() override { return {}; }
    QCoro::Task<void> excludeFromBackup(QString) override { co_return; }
    QCoro::Task<std::optional<int64_t>> freeDiskBytes() override { co_return std::nullopt; }

    QCoro::Task<std::optional<media::PickedFile>> clipboardImage() override {
        ++clipboardReads;
        auto copy = clipboard;
        co_return copy;
    }
    QCoro::Task<void> openWithOs(QString path) override {
        actions << QStringLiteral("open ") + path;
        if (failActions) throw std::runtime_error("NO_APPLICATION");
        co_return;
    }
    QCoro::Task<void> showInFolder(QString path) override {
        actions << QStringLiteral("folder ") + path;
        if (failActions) throw std::runtime_error("NO_FILE_MANAGER");
        co_return;
    }
    QCoro::Task<void> saveAs(QString path, QString suggestedName) override {
        actions << QStringLiteral("save ") + path + QStringLiteral(" as ") + suggestedName;
        if (failActions) throw std::runtime_error("CANCELLED");
        co_return;
    }

    std::optional<media::PickedFile> clipboard;
    int clipboardReads = 0;
    bool failActions = false;
    QStringList actions;
};

// Records whether the display is held awake, and every change.
class FakeScreenAwake final : public ScreenAwake {
public:
    void hold(const QString&) override {
        held = true;
        changes << QStringLiteral("hold");
    }
    void release() override {
        held = false;
        changes << QStringLiteral("release");
    }
    bool held = false;
    QStringList changes;
};

}  // namespace kavru::media_views::test
