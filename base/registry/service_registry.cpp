/*
 * Keeps services by type and name and makes singletons when they are first asked for.
 * resolveSingleton finds the entry, then returns its stored pointer, follows an alias or runs the
 * maker, which receives the registry and can resolve its own dependencies through it. An entry is
 * marked as constructing while that runs, and meeting the mark again reveals a cycle. Finished
 * singletons are appended to owned_, whose order drives the teardown.
 */
#include "base/registry/service_registry.h"

#include <cxxabi.h>

#include <cstdlib>

namespace kavru {

const char* lifetimeName(ServiceLifetime lifetime) {
    switch (lifetime) {
    case ServiceLifetime::lazySingleton:
        return "lazy singleton";
    case ServiceLifetime::eagerSingleton:
        return "eager singleton";
    case ServiceLifetime::readyInstance:
        return "ready instance";
    case ServiceLifetime::factory:
        return "factory";
    case ServiceLifetime::paramFactory:
        return "factory with a parameter";
    case ServiceLifetime::alias:
        return "alias";
    }
    return "unknown";
}

namespace {

std::string demangle(const char* mangled) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || !demangled) return mangled;
    // The demangler allocates its result with malloc, so the text is copied and the buffer
    // released with free.
    std::string name(demangled);
    std::free(demangled);
    return name;
}

}  // namespace

std::string readableTypeName(const std::type_info& type) {
    return demangle(type.name());
}

ServiceRegistry::ServiceRegistry() = default;

ServiceRegistry::~ServiceRegistry() {
    // Later services may hold references to earlier ones: undo in reverse.
    while (!owned_.empty()) owned_.pop_back();
}

std::string ServiceRegistry::describe(const Key& key) const {
    std::string type = demangle(key.type.name());
    if (key.name.empty()) return type;
    return type + " named \"" + key.name + "\"";
}

ServiceKindMismatch ServiceRegistry::kindMismatch(const Entry& entry, const char* asked) const {
    return ServiceKindMismatch(describe(entry.key) + " is registered as a " + lifetimeName(entry.lifetime) + "; " +
                               asked + " does not apply");
}

void ServiceRegistry::insert(Entry entry) {
    if (entries_.count(entry.key)) throw ServiceAlreadyRegistered(describe(entry.key) + " is already registered");
    // A separate copy is needed because the entry is moved into the map and keeps its own key,
    // which kindMismatch uses for its message.
    Key key = entry.key;
    entries_.emplace(std::move(key), std::move(entry));
}

ServiceRegistry::Entry& ServiceRegistry::find(const Key& key) {
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;

    std::string message = describe(key) + " is not registered";
    // Say when the type exists under other names: the usual slip is a look-up
    // by type alone of a named registration.
    std::string others;
    for (const auto& [other, entry] : entries_) {
        if (other.type == key.type && other.name != key.name)
            others += (others.empty() ? "" : ", ") +
                      (other.name.empty() ? std::string("(no name)") : "\"" + other.name + "\"");
    }
    if (!others.empty()) message += " (registered only under: " + others + ")";
    throw ServiceNotRegistered(message);
}

void* ServiceRegistry::resolveSingleton(const Key& key) {
    Entry& entry = find(key);
    switch (entry.lifetime) {
    case ServiceLifetime::factory:
    case ServiceLifetime::paramFactory:
        throw kindMismatch(entry, "get()");
    case ServiceLifetime::readyInstance:
        return entry.instance;
    case ServiceLifetime::alias: {
        // If following the alias leads back to this entry, the mark is still up and the look-up
        // ends in ServiceCycle rather than endless recursion.
        if (entry.constructing) throw ServiceCycle(describe(key) + " is an alias of itself");
        entry.constructing = true;
        try {
            void* target = entry.resolveAlias(*this);
            // The mark is lowered on success as well as on failure, because an alias stores no
            // result and is followed afresh at each look-up.
            entries_.at(key).constructing = false;
            return target;
        } catch (...) {
            entries_.at(key).constructing = false;
            throw;
        }
    }
    case ServiceLifetime::lazySingleton:
    case ServiceLifetime::eagerSingleton:
        break;
    }

    // Checked before the mark, so a finished singleton returns at once and its maker does not run
    // again.
    if (entry.instance) return entry.instance;
    if (entry.constructing) throw ServiceCycle(describe(key) + " depends on itself while it is being made");

    entry.constructing = true;
    // The first half carries ownership; the second is the address handed to callers.
    std::pair<std::shared_ptr<void>, void*> made;
    try {
        made = entry.makeSingleton(*this);
    } catch (...) {
        // Leave the registration as it was so a later look-up tries again.
        entries_.at(key).constructing = false;
        throw;
    }
    // The map node is stable, but look it up again for clarity after running
    // arbitrary factory code.
    Entry& settled = entries_.at(key);
    settled.constructing = false;
    // Appended only after the maker has returned, so singletons it made on the way are already in
    // the list. If A needs B, the order is B, A, and the destructor pops A first.
    owned_.push_back(std::move(made.first));
    settled.owner = owned_.back();
    settled.instance = made.second;
    return settled.instance;
}

int ServiceRegistry::resolveEverySingleton() {
    // The keys are copied before anything is resolved, because a maker that registers another
    // service would change entries_ in the middle of the loop.
    std::vector<Key> keys;
    for (const auto& [key, entry] : entries_) {
        if (entry.lifetime != ServiceLifetime::factory && entry.lifetime != ServiceLifetime::paramFactory)
            keys.push_back(key);
    }
    // An exception from one service ends the loop, but those already made stay stored, so a second
    // call returns them and goes on to the rest.
    for (const Key& key : keys) resolveSingleton(key);
    // Counts ready instances, aliases and singletons that existed before, not just those made by
    // this call.
    return int(keys.size());
}

ServiceRegistry& serviceRegistry() {
    // Deliberately never destroyed: services may outlive static destruction
    // order (the Qt application object, loggers), and the registry lives for
    // the whole process anyway.
    static ServiceRegistry* registry = new ServiceRegistry();
    return *registry;
}

}  // namespace kavru
