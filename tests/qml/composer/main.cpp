// Qt Quick Test runner of the composer's views: the program's engine set-up
// plus "KeyEvents", which delivers what QtTest cannot: input-method
// compositions and auto-repeated keys.

#include "app/qml_engine_setup.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQuickTest>

class KeyEvents : public QObject {
    Q_OBJECT
public:
    // Starts (or, with an empty text, ends) an input-method composition.
    Q_INVOKABLE void compose(QQuickItem* item, const QString& preedit) {
        QInputMethodEvent event(preedit, {});
        QCoreApplication::sendEvent(item, &event);
    }
    Q_INVOKABLE QString clipboard() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void copyNothing() const { QGuiApplication::clipboard()->clear(); }
    // A repeat of a held key.
    Q_INVOKABLE bool repeat(QQuickItem* item, int key, int modifiers) {
        const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text, true);
        QCoreApplication::sendEvent(item, &event);
        return event.isAccepted();
    }
};

class ComposerQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::configureQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("KeyEvents"), &keys_);
    }

private:
    KeyEvents keys_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_composer_qml_tests, ComposerQuickTestSetup)

#include "main.moc"
