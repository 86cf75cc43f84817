#pragma once

// The feedback sheet's form: the kind (bug, idea, other), the words (at most
// 2000 characters; "Send" needs some that are not blank), and the request.
// A failure is raised as a toast line and keeps the kind and words.

#include "features/forwarding/forwarding_ports.h"

#include <QObject>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/async/lifetime.h"
#endif

namespace kavru {
class ThemeController;
}

namespace kavru::forwarding {

inline constexpr int kFeedbackWordsLimit = 2000;

class FeedbackFormFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY changed)
    Q_PROPERTY(QString words READ words WRITE setWords NOTIFY changed)
    Q_PROPERTY(int wordsLimit READ wordsLimit CONSTANT)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString sentWith READ sentWith NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)

public:
    FeedbackFormFacade(FeedbackSending& api, ThemeController& theme, QObject* parent = nullptr);
    ~FeedbackFormFacade() override;

    QString type() const;
    void setType(const QString& wireName);
    const QString& words() const { return words_; }
    void setWords(const QString& text);
    int wordsLimit() const { return kFeedbackWordsLimit; }
    QString hint() const;
    // What goes out with the words, naming the system this device runs.
    QString sentWith() const;
    bool sending() const { return sending_; }
    bool canSend() const { return !sending_ && !words_.trimmed().isEmpty(); }

    Q_INVOKABLE void send();
    Q_INVOKABLE void dispose() { deleteLater(); }

signals:
    void changed();
    void sent();
    void failed(const QString& text);

private:
    QCoro::Task<> request(LifetimeGuard guard, FeedbackType type, QString words);

    FeedbackSending& api_;
    ThemeController& theme_;
    FeedbackType type_ = FeedbackType::bug;
    QString words_;
    bool sending_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::forwarding
