#pragma once

// A face directory and an avatar cache that know nobody: the views a test
// draws without faces show initials and the names their callers give.

#include "core/media/face_reads.h"

namespace kavru::test {

class NoFaces final : public media::FaceReads, public media::AvatarReads {
public:
    bool knownDeleted(const QString&) override { return false; }
    std::optional<QString> knownName(const QString&) override { return std::nullopt; }
    std::optional<QString> knownStamp(FaceKind, const QString&) override { return std::nullopt; }
    Subscription watchName(const QString&, std::function<void(QString)>) override { return {}; }
    Subscription watchStamp(FaceKind, const QString&, std::function<void(std::optional<QString>)>) override {
        return {};
    }
    Subscription watchDeleted(const QString&, std::function<void(bool)>) override { return {}; }
    QCoro::Task<bool> isDeleted(QString) override { co_return false; }

    std::optional<QByteArray> peekBytes(FaceKind, const QString&, const std::optional<QString>&) const override {
        return std::nullopt;
    }
    QCoro::Task<std::optional<QByteArray>> bytesFor(FaceKind, QString, std::optional<QString>) override {
        co_return std::nullopt;
    }
};

}  // namespace kavru::test
