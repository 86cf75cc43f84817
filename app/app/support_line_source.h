#pragma once

// The support line's way to the program's links, taken from the engine it
// is made in (engine_services.h): its words and the mail it opens.

#include "l10n/view_links.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace kavru {

class SupportLineSource : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

public:
    explicit SupportLineSource(QObject* parent = nullptr) : QObject(parent) {}
    void classBegin() override;
    void componentComplete() override {}

    // The support line's words in `language`, with the support address.
    Q_INVOKABLE QString text(const QString& language) const;
    // A new mail to the support address; a failure to open it is ignored.
    Q_INVOKABLE void open();

private:
    QPointer<ViewLinks> links_;
};

}  // namespace kavru
