/*
 * Hangs the service carrier on a QML engine as a property and finds it again from an item,
 * stopping the process when the chain is broken.
 */
#include "shared/design/engine_services.h"

#include <QQmlEngine>
#include <QVariant>

namespace kavru {

namespace {

constexpr const char* kCarrierProperty = "kavruEngineServices";

// Accepts null, so the fatal messages can be built even without an item.
QByteArray describe(const QObject* item) {
    if (!item) return QByteArrayLiteral("(no item)");
    QByteArray name = item->metaObject()->className();
    if (!item->objectName().isEmpty()) name += " \"" + item->objectName().toUtf8() + '"';
    return name;
}

}  // namespace

// Stored as a plain QObject pointer, which gives the engine no ownership; a second install
// replaces the first.
void EngineServices::install(QQmlEngine& engine, EngineServices& services) {
    engine.setProperty(kCarrierProperty, QVariant::fromValue(static_cast<QObject*>(&services)));
}

// Null at any step gives null: no item, no engine, or no carrier property.
EngineServices* EngineServices::find(const QObject* item) {
    const QQmlEngine* engine = item ? qmlEngine(item) : nullptr;
    if (!engine) return nullptr;
    return qobject_cast<EngineServices*>(engine->property(kCarrierProperty).value<QObject*>());
}

EngineServices& EngineServices::of(const QObject* item) {
    EngineServices* services = find(item);
    if (!services) {
        // qFatal doesn't return, so the dereference below has a carrier.
        qFatal("%s was made outside an engine set up by configureQmlEngine: its engine carries no services",
               describe(item).constData());
    }
    return *services;
}

void EngineServices::missingService(const QObject* asker, const char* service) {
    qFatal("%s asks its engine for a service nobody provided (%s)", describe(asker).constData(), service);
}

}  // namespace kavru
