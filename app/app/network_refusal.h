#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

namespace kavru {

// A network access manager that answers every request with an error at
// once and never opens a connection. The QML engine gets only these, so no
// markup, image source or script in a view can fetch anything.
class RefusingNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;
};

// Makes RefusingNetworkAccessManager for the engine (from any thread).
class RefusingNetworkAccessFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override;
};

}  // namespace kavru
