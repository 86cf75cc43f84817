#pragma once

// The thread's helper items that run on its services, made in QML and
// taking the services from their engine (engine_services.h):
// - DayLabel: "Today", "Yesterday" or the date of a local day, on the
//   thread's clock.
// - ReceivedFileOpener: hands a received file to the system's program for it.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

namespace kavru::thread {

class ThreadServices;

class DayLabel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QDateTime day READ day WRITE setDay NOTIFY textChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY textChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit DayLabel(QObject* parent = nullptr) : QObject(parent) {}
    void classBegin() override;
    void componentComplete() override {}

    void useServices(ThreadServices* services);
    QDateTime day() const { return day_; }
    void setDay(const QDateTime& day);
    QString language() const { return language_; }
    void setLanguage(const QString& language);
    QString text() const { return text_; }

signals:
    void textChanged();

private:
    void relabel();

    QPointer<ThreadServices> services_;
    QDateTime day_;
    QString language_ = QStringLiteral("en");
    QString text_;
};

class ReceivedFileOpener : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

public:
    explicit ReceivedFileOpener(QObject* parent = nullptr) : QObject(parent) {}
    void classBegin() override;
    void componentComplete() override {}

    // Hands `path` to the system's program for it (without asking: the
    // view asks first for files that can run something).
    Q_INVOKABLE void open(const QString& path);

private:
    QPointer<ThreadServices> services_;
};

}  // namespace kavru::thread
