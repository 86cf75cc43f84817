// Qt Quick Test runner of the composer's views: the program's engine set-up
// on a manual clock ("TestClock" steps it), plus "KeyEvents", which delivers
// what QtTest cannot: input-method compositions and auto-repeated keys, and
// reads what QML cannot: the character formats painted on a text field.

#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "shared/composer/composer_controller.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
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
    // The painted stretches of a TextEdit's document: {start, length (in the
    // whole text), color, background, weight} in text order.
    Q_INVOKABLE QVariantList formatsOf(QQuickItem* textEdit) const {
        QVariantList out;
        auto* quickDocument = textEdit ? textEdit->property("textDocument").value<QQuickTextDocument*>() : nullptr;
        const QTextDocument* document = quickDocument ? quickDocument->textDocument() : nullptr;
        if (!document) return out;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
                out << QVariantMap{{QStringLiteral("start"), block.position() + range.start},
                                   {QStringLiteral("length"), range.length},
                                   {QStringLiteral("color"), range.format.foreground().color()},
                                   {QStringLiteral("background"), range.format.background().color()},
                                   {QStringLiteral("weight"), range.format.fontWeight()}};
            }
        }
        return out;
    }
    // Gives a controller a text with mention picks: {start, length, token,
    // kind ("user", "role", "everyone"), colour (24-bit RGB, optional)}.
    Q_INVOKABLE void restore(kavru::ComposerController* controller, const QString& text,
                             const QVariantList& picks) const {
        std::vector<kavru::MentionPick> out;
        for (const QVariant& value : picks) {
            const QVariantMap pick = value.toMap();
            const QString kind = pick.value(QStringLiteral("kind")).toString();
            kavru::MentionPick made;
            made.start = pick.value(QStringLiteral("start")).toInt();
            made.length = pick.value(QStringLiteral("length")).toInt();
            made.token = pick.value(QStringLiteral("token")).toString();
            made.kind = kind == QLatin1String("role")       ? kavru::MentionRunKind::role
                        : kind == QLatin1String("everyone") ? kavru::MentionRunKind::everyone
                                                            : kavru::MentionRunKind::user;
            if (pick.contains(QStringLiteral("colour"))) made.colour = pick.value(QStringLiteral("colour")).toInt();
            out.push_back(made);
        }
        controller->restore(text, std::move(out));
    }
    // A repeat of a held key.
    Q_INVOKABLE bool repeat(QQuickItem* item, int key, int modifiers) {
        const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text, true);
        QCoreApplication::sendEvent(item, &event);
        return event.isAccepted();
    }
};

class TestClock : public QObject {
    Q_OBJECT
public:
    kavru::ManualClock clock{1'700'000'000'000};
    Q_INVOKABLE void advance(int ms) { clock.advance(ms); }
};

class ComposerQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Before the design's objects are made: they time on this clock.
        kavru::ServiceRegistry& registry = kavru::serviceRegistry();
        if (!registry.isRegistered<kavru::Clock>()) {
            registry.registerLazySingleton<kavru::Clock>(
                [this] { return std::shared_ptr<kavru::Clock>(&clock_.clock, [](kavru::Clock*) {}); });
        }
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("KeyEvents"), &keys_);
        engine->rootContext()->setContextProperty(QStringLiteral("TestClock"), &clock_);
    }

private:
    KeyEvents keys_;
    TestClock clock_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_composer_qml_tests, ComposerQuickTestSetup)

#include "main.moc"
