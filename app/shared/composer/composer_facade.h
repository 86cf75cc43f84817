#pragma once

// A writing surface's composer session as its view sees it: the field's
// controller, whether a reply or an edit is open, the handed-back notice,
// the outbox hold, and the calls of the view's keys and buttons.

#include "shared/composer/composer_controller.h"
#include "shared/composer/composer_session_base.h"

#include <QObject>
#include <QPointer>

namespace kavru {

class ComposerFacade : public QObject {
    Q_OBJECT
    Q_PROPERTY(kavru::ComposerController* controller READ controller CONSTANT)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool replying READ replying NOTIFY changed)
    Q_PROPERTY(bool outboxFull READ outboxFull NOTIFY changed)
    Q_PROPERTY(bool sendsEmpty READ sendsEmpty NOTIFY changed)
    // "rateLimited", "tryAgain" or "" (the view picks the line's text).
    Q_PROPERTY(QString noticeReason READ noticeReason NOTIFY changed)
public:
    explicit ComposerFacade(ComposerSessionBase& session, QObject* parent = nullptr);

    ComposerController* controller() { return session_ ? &session_->field() : nullptr; }
    bool editing() const { return session_ && session_->editing(); }
    bool replying() const { return session_ && session_->replying(); }
    bool outboxFull() const { return session_ && session_->outboxFull(); }
    bool sendsEmpty() const { return session_ && session_->editSendsEmpty(); }
    QString noticeReason() const;

    Q_INVOKABLE void send();
    Q_INVOKABLE void typed();
    Q_INVOKABLE void endEdit();
    Q_INVOKABLE bool editLast();
    Q_INVOKABLE void cancelReply();

signals:
    void changed();
    void focusRequested();

private:
    QPointer<ComposerSessionBase> session_;
};

}  // namespace kavru
