#include "app/network_refusal.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>

namespace kavru {

namespace {

// A reply that has failed before it started.
class RefusedReply : public QNetworkReply {
    Q_OBJECT
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly);
        setError(QNetworkReply::ContentAccessDenied, QStringLiteral("views may not use the network"));
        setFinished(true);
        // Signals after the caller has connected to them.
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<RefusedReply>(this)] {
                if (!self) return;
                emit self->errorOccurred(QNetworkReply::ContentAccessDenied);
                if (!self) return;
                emit self->finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

}  // namespace

QNetworkReply* RefusingNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice*) {
    return new RefusedReply(op, request, this);
}

QNetworkAccessManager* RefusingNetworkAccessFactory::create(QObject* parent) {
    return new RefusingNetworkAccessManager(parent);
}

}  // namespace kavru

#include "network_refusal.moc"
