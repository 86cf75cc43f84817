#pragma once

// A face directory whose names, pictures' stamps and deletions a test sets,
// each change told to its watchers as the sync would tell them.

#include "base/stream/stream.h"
#include "core/media/face_reads.h"

#include <map>
#include <memory>

namespace kavru::test {

class SettableFaces : public media::FaceReads {
public:
    void setDeleted(const QString& id, bool deleted) {
        deleted_[id] = deleted;
        stream(deletedStreams_, id).add(deleted);
    }
    void setName(const QString& id, const QString& name) {
        names_[id] = name;
        stream(nameStreams_, id).add(name);
    }
    void setStamp(const QString& id, const QString& stamp) {
        stream(stampStreams_, id).add(stamp.isEmpty() ? std::nullopt : std::optional<QString>(stamp));
    }
    // Forgets every name and deletion (the deleted come back first).
    void reset() {
        for (auto& [id, deleted] : deleted_) setDeleted(id, false);
        deleted_.clear();
        names_.clear();
    }

    bool knownDeleted(const QString& id) override {
        auto it = deleted_.find(id);
        return it != deleted_.end() && it->second;
    }
    std::optional<QString> knownName(const QString& id) override {
        auto it = names_.find(id);
        return it == names_.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::optional<QString> knownStamp(FaceKind, const QString&) override { return std::nullopt; }
    Subscription watchName(const QString& id, std::function<void(QString)> f) override {
        return stream(nameStreams_, id).listen(std::move(f));
    }
    Subscription watchStamp(FaceKind, const QString& id, std::function<void(std::optional<QString>)> f) override {
        return stream(stampStreams_, id).listen(std::move(f));
    }
    Subscription watchDeleted(const QString& id, std::function<void(bool)> f) override {
        return stream(deletedStreams_, id).listen(std::move(f));
    }
    QCoro::Task<bool> isDeleted(QString id) override { co_return knownDeleted(id); }

private:
    template <class T>
    static Stream<T>& stream(std::map<QString, std::unique_ptr<Stream<T>>>& map, const QString& id) {
        auto& slot = map[id];
        if (!slot) slot = std::make_unique<Stream<T>>();
        return *slot;
    }

    std::map<QString, bool> deleted_;
    std::map<QString, QString> names_;
    std::map<QString, std::unique_ptr<Stream<QString>>> nameStreams_;
    std::map<QString, std::unique_ptr<Stream<std::optional<QString>>>> stampStreams_;
    std::map<QString, std::unique_ptr<Stream<bool>>> deletedStreams_;
};

}  // namespace kavru::test
