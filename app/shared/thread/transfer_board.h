#pragma once

// The downloads the thread's tiles started, one per storage key and owner.
// A tile that is rebuilt while its download runs (scrolled away and back,
// or its row redrawn) finds the running transfer here and follows it
// instead of starting a second one.

#include "base/async/lifetime.h"
#include "shared/thread/attachment_rules.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace kavru::thread {

enum class TransferEnd { done, paused, failed };

class TransferBoard : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(int64_t, int64_t)>;
    using Transfer = std::function<QCoro::Task<void>(Progress)>;

    using QObject::QObject;
    ~TransferBoard() override;

    static QString keyOf(const QString& storageKey, const QString& ownerText);

    bool running(const QString& key) const { return running_.count(key) > 0; }
    // The last fraction reported (0 before any).
    double progress(const QString& key) const;
    // Starts `transfer` unless one runs for the key; answers whether this
    // call started it.
    bool start(const QString& key, Transfer transfer);

signals:
    void progressed(const QString& key, double fraction);
    // `failure` is set for TransferEnd::failed when the media layer named
    // its kind.
    void finished(const QString& key, kavru::thread::TransferEnd end,
                  std::optional<kavru::thread::TileFailure> failure);

private:
    QCoro::Task<void> run(QString key, Transfer transfer);

    std::map<QString, double> running_;
    Lifetime lifetime_;
};

}  // namespace kavru::thread
