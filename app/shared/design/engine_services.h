#pragma once

// The services of the views made in one QML engine, carried by the engine.
//
// A helper item that QML makes (a face source, a design timer, an
// attachment tile...) takes what it runs on from the engine it is created
// in, never from a property QML writes: its `classBegin` asks
//
//     useServices(&EngineServices::of<DesignServices>(this));
//
// The engine set-up installs the program's carrier on every engine it
// prepares (`EngineServices::install`), and the areas' QML registrations
// fill it (`provide`). An item made in an engine without a carrier, or
// asking for a service nobody provided, is a programming error: the process
// stops with a message naming the item and the service, instead of the item
// quietly doing nothing.

#include <QObject>

#include <map>
#include <typeindex>
#include <typeinfo>

class QQmlEngine;

namespace kavru {

class EngineServices : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Carries `service` (which outlives every engine the carrier is on).
    template <class T>
    void provide(T& service) {
        services_[std::type_index(typeid(T))] = &service;
    }
    template <class T>
    bool provides() const {
        return services_.count(std::type_index(typeid(T))) > 0;
    }
    // The carried T; stops the process when none was provided.
    template <class T>
    T& get(const QObject* asker) const {
        const auto it = services_.find(std::type_index(typeid(T)));
        if (it == services_.end()) missingService(asker, typeid(T).name());
        return *static_cast<T*>(it->second);
    }

    // Sets `services` as `engine`'s carrier.
    static void install(QQmlEngine& engine, EngineServices& services);
    // The carrier of the engine `item` was created in; null without one.
    static EngineServices* find(const QObject* item);
    // The carrier of `item`'s engine; stops the process when the item has
    // no engine or the engine no carrier.
    static EngineServices& of(const QObject* item);
    template <class T>
    static T& of(const QObject* item) {
        return of(item).get<T>(item);
    }

private:
    [[noreturn]] static void missingService(const QObject* asker, const char* service);

    std::map<std::type_index, void*> services_;
};

}  // namespace kavru
