#pragma once

// The QML modules the program's views import, as the areas contribute them.
//
// Each area adds its module (`Kavru.<Area>`) from its `register<Area>`:
//
//     registry.get<QmlModules>().add({QStringLiteral("Kavru.Groups"),
//                                     [](DesignRuntime& design, ServiceRegistry& registry) {
//                                         registerGroupsQmlTypes(design, registry);
//                                     }});
//
// The QML engine set-up registers the design's own module and the
// composer's first, then every contributed module in the order the areas
// were registered, once per process (type registration is global).

#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace kavru {

class DesignRuntime;
class ServiceRegistry;

struct QmlModule {
    // The import name ("Kavru.Groups").
    QString uri;
    // Registers the module's C++ types and singletons.
    std::function<void(DesignRuntime& design, ServiceRegistry& registry)> registerTypes;
};

// A second contribution of a module's import name.
class QmlModuleRefused : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class QmlModules {
public:
    // Throws QmlModuleRefused when `module`'s import name is taken or it
    // registers nothing.
    void add(QmlModule module) {
        if (!module.registerTypes)
            throw QmlModuleRefused("the QML module " + module.uri.toStdString() + " registers nothing");
        for (const QmlModule& held : modules_) {
            if (held.uri == module.uri)
                throw QmlModuleRefused("the QML module " + module.uri.toStdString() + " is contributed twice");
        }
        modules_.push_back(std::move(module));
    }
    bool has(const QString& uri) const {
        for (const QmlModule& held : modules_) {
            if (held.uri == uri) return true;
        }
        return false;
    }
    const std::vector<QmlModule>& all() const { return modules_; }

private:
    std::vector<QmlModule> modules_;
};

}  // namespace kavru
