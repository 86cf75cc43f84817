#pragma once

// The service registry: the one place where services are made and found.
//
// A registration maps a type, and optionally an instance name, to one of
// five lifetimes:
//
//   lazy singleton     made at the first look-up, the same instance after;
//                      owned by the registry
//   eager singleton    made while registering; owned by the registry
//   ready instance     made by the caller and handed over; owned by the
//                      registry
//   factory            a new instance at every look-up; owned by the caller
//   factory with a     the same, given one argument (e.g. a conversation id)
//   parameter
//
// plus aliases: a second type (usually an interface) that answers the very
// object of another singleton registration.
//
// A singleton maker may also return a std::shared_ptr (the network layer's
// clients are shared by the API classes); `shared<T>()` answers a
// std::shared_ptr to any singleton or ready instance that shares ownership
// with the registry, so it stays alive while a holder keeps it.
//
// Singletons are found with get<T>() (a reference), factories with
// make<T>() / makeWith<T>(arg) (a std::unique_ptr the caller owns). A factory
// callable may take the registry (to look up its collaborators) or nothing:
//
//     ServiceRegistry& r = serviceRegistry();
//     r.registerLazySingleton<TokenStorage>([](ServiceRegistry& r) {
//         return std::make_unique<TokenStorage>(r.get<KeychainStore>());
//     });
//     r.registerAlias<SignedInDevice, TokenStorage>();
//     r.registerLazySingleton<HttpClient>(makeHttpClient, "api");
//     r.registerFactory<FriendsCubit>(...);
//     r.registerParamFactory<ChatBloc, QString>(
//         [](ServiceRegistry& r, QString conversationId) { ... });
//
//     auto& http = r.get<HttpClient>("api");       // get<HttpClient>() fails
//     auto chat = r.makeWith<ChatBloc>(QString(id));
//
// Errors are exceptions derived from RegistryError: an unregistered type or
// name, a second registration of the same type and name, a look-up of the
// wrong kind (get on a factory, make on a singleton), a wrong parameter
// type, and a singleton whose construction asks for itself. A factory that
// throws makes the look-up fail with that same exception; a lazy singleton
// whose construction failed is tried again at the next look-up.
//
// The registry is used from the UI thread only and is not thread-safe.
// Singletons are destroyed in reverse order of creation when the registry is
// destroyed; the process-wide registry (serviceRegistry()) never is.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kavru {

// How long an instance of a registration lives and who owns it.
enum class ServiceLifetime {
    lazySingleton,
    eagerSingleton,
    readyInstance,
    factory,
    paramFactory,
    alias,
};

const char* lifetimeName(ServiceLifetime lifetime);

// The readable name of a C++ type, for error messages.
std::string readableTypeName(const std::type_info& type);

class RegistryError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Nothing is registered under the type (and name) that was asked for.
class ServiceNotRegistered : public RegistryError {
public:
    using RegistryError::RegistryError;
};

// The type (and name) already has a registration.
class ServiceAlreadyRegistered : public RegistryError {
public:
    using RegistryError::RegistryError;
};

// The registration exists but is of another kind than the look-up asks for
// (get on a factory, make on a singleton, a wrong parameter type).
class ServiceKindMismatch : public RegistryError {
public:
    using RegistryError::RegistryError;
};

// A singleton's construction looked itself up, directly or through its
// collaborators.
class ServiceCycle : public RegistryError {
public:
    using RegistryError::RegistryError;
};

class ServiceRegistry {
public:
    ServiceRegistry();
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // ---- registration -----------------------------------------------------

    // `make` is callable as make(ServiceRegistry&) or make() and returns a
    // std::unique_ptr to T or to a class derived from T.
    template <class T, class Make>
    void registerLazySingleton(Make make, std::string_view name = {}) {
        auto entry = newEntry<T>(ServiceLifetime::lazySingleton, name);
        entry.makeSingleton = wrapMaker<T>(std::move(make));
        insert(std::move(entry));
    }

    // Runs `make` at once; when it throws, nothing is registered and the
    // exception propagates.
    template <class T, class Make>
    void registerEagerSingleton(Make make, std::string_view name = {}) {
        auto entry = newEntry<T>(ServiceLifetime::eagerSingleton, name);
        entry.makeSingleton = wrapMaker<T>(std::move(make));
        Key key = entry.key;
        insert(std::move(entry));
        try {
            resolveSingleton(key);
        } catch (...) {
            entries_.erase(key);
            throw;
        }
    }

    template <class T>
    void registerInstance(std::unique_ptr<T> instance, std::string_view name = {}) {
        if (!instance) throw RegistryError("A ready instance of " + readableTypeName(typeid(T)) + " must not be null");
        auto entry = newEntry<T>(ServiceLifetime::readyInstance, name);
        Key key = entry.key;
        insert(std::move(entry));
        adopt(entries_.at(key), std::move(instance));
    }

    template <class T, class Make>
    void registerFactory(Make make, std::string_view name = {}) {
        auto entry = newEntry<T>(ServiceLifetime::factory, name);
        entry.factory = std::function<std::unique_ptr<T>(ServiceRegistry&)>(wrapTyped<T>(std::move(make)));
        insert(std::move(entry));
    }

    // `make` is callable as make(ServiceRegistry&, P) or make(P).
    template <class T, class P, class Make>
    void registerParamFactory(Make make, std::string_view name = {}) {
        static_assert(std::is_same_v<P, std::decay_t<P>>, "the parameter type is a plain value type");
        auto entry = newEntry<T>(ServiceLifetime::paramFactory, name);
        std::function<std::unique_ptr<T>(ServiceRegistry&, P)> fn;
        if constexpr (std::is_invocable_v<Make&, ServiceRegistry&, P>) {
            fn = [make = std::move(make)](ServiceRegistry& r, P arg) mutable -> std::unique_ptr<T> {
                return make(r, std::move(arg));
            };
        } else {
            static_assert(std::is_invocable_v<Make&, P>, "a factory takes (ServiceRegistry&, P) or (P)");
            fn = [make = std::move(make)](ServiceRegistry&, P arg) mutable -> std::unique_ptr<T> {
                return make(std::move(arg));
            };
        }
        entry.factory = std::move(fn);
        entry.parameterInfo = &typeid(P);
        insert(std::move(entry));
    }

    // Makes `Alias` answer the same object as the singleton registration of
    // `Target` (under `targetName`). Target must derive from Alias.
    template <class Alias, class Target>
    void registerAlias(std::string_view aliasName = {}, std::string_view targetName = {}) {
        static_assert(std::is_base_of_v<Alias, Target> || std::is_same_v<Alias, Target>,
                      "an alias names a base of the registered type");
        auto entry = newEntry<Alias>(ServiceLifetime::alias, aliasName);
        std::string target(targetName);
        entry.resolveAlias = [target](ServiceRegistry& r) -> void* {
            Alias* as = &r.get<Target>(target);
            return static_cast<void*>(as);
        };
        insert(std::move(entry));
    }

    // ---- look-up ----------------------------------------------------------

    // The singleton (lazy, eager, ready instance or alias) registered for T.
    template <class T>
    T& get(std::string_view name = {}) {
        return *static_cast<T*>(resolveSingleton(Key{std::type_index(typeid(T)), std::string(name)}));
    }

    // The singleton registered for T (made if need be) as a shared pointer
    // that shares ownership with the registry. Not for aliases.
    template <class T>
    std::shared_ptr<T> shared(std::string_view name = {}) {
        const Key key{std::type_index(typeid(T)), std::string(name)};
        if (find(key).lifetime == ServiceLifetime::alias) throw kindMismatch(find(key), "shared()");
        T* raw = static_cast<T*>(resolveSingleton(key));
        return std::shared_ptr<T>(entries_.at(key).owner.lock(), raw);
    }

    // A new instance from the factory registered for T.
    template <class T>
    std::unique_ptr<T> make(std::string_view name = {}) {
        Entry& entry = find(Key{std::type_index(typeid(T)), std::string(name)});
        if (entry.lifetime != ServiceLifetime::factory) throw kindMismatch(entry, "make()");
        return std::any_cast<std::function<std::unique_ptr<T>(ServiceRegistry&)>&>(entry.factory)(*this);
    }

    // A new instance from the factory with a parameter registered for T.
    // P must be exactly the registered parameter type. (A separate name from
    // make() so that make<T>("name") can never be taken for an argument.)
    template <class T, class P>
    std::unique_ptr<T> makeWith(P arg, std::string_view name = {}) {
        Entry& entry = find(Key{std::type_index(typeid(T)), std::string(name)});
        if (entry.lifetime != ServiceLifetime::paramFactory) throw kindMismatch(entry, "makeWith()");
        auto* fn = std::any_cast<std::function<std::unique_ptr<T>(ServiceRegistry&, P)>>(&entry.factory);
        if (!fn)
            throw ServiceKindMismatch(describe(entry.key) + " takes a parameter of type " +
                                      readableTypeName(*entry.parameterInfo) + ", not " + readableTypeName(typeid(P)));
        return (*fn)(*this, std::move(arg));
    }

    // Makes every singleton and resolves every alias not resolved yet, in
    // registration-key order; a failure propagates. Answers how many
    // registrations it resolved. (The composition test proves with it that
    // every registration's collaborators are registered.)
    int resolveEverySingleton();

    template <class T>
    bool isRegistered(std::string_view name = {}) const {
        return entries_.count(Key{std::type_index(typeid(T)), std::string(name)}) != 0;
    }

    template <class T>
    std::optional<ServiceLifetime> lifetimeOf(std::string_view name = {}) const {
        auto it = entries_.find(Key{std::type_index(typeid(T)), std::string(name)});
        if (it == entries_.end()) return std::nullopt;
        return it->second.lifetime;
    }

    // Whether the singleton registered for T has been made already.
    template <class T>
    bool isMade(std::string_view name = {}) const {
        auto it = entries_.find(Key{std::type_index(typeid(T)), std::string(name)});
        return it != entries_.end() && it->second.instance != nullptr;
    }

private:
    struct Key {
        std::type_index type;
        std::string name;
        bool operator<(const Key& other) const {
            if (type != other.type) return type < other.type;
            return name < other.name;
        }
    };

    struct Entry {
        Key key;
        ServiceLifetime lifetime;
        const std::type_info* typeInfo = nullptr;
        // lazy and eager singletons: makes the instance, gives ownership back
        // as a type-erased handle plus the pointer to hand out.
        std::function<std::pair<std::shared_ptr<void>, void*>(ServiceRegistry&)> makeSingleton;
        // factories: std::function<std::unique_ptr<T>(ServiceRegistry&[, P])>
        std::any factory;
        const std::type_info* parameterInfo = nullptr;
        // aliases: the pointer to hand out, through the target's look-up.
        std::function<void*(ServiceRegistry&)> resolveAlias;
        void* instance = nullptr;
        // singletons and ready instances: the owning handle in `owned_`.
        std::weak_ptr<void> owner;
        bool constructing = false;
    };

    template <class T>
    Entry newEntry(ServiceLifetime lifetime, std::string_view name) {
        Entry entry{Key{std::type_index(typeid(T)), std::string(name)}, lifetime};
        entry.typeInfo = &typeid(T);
        return entry;
    }

    template <class T, class Make>
    static auto wrapTyped(Make make) {
        if constexpr (std::is_invocable_v<Make&, ServiceRegistry&>) {
            return [make = std::move(make)](ServiceRegistry& r) mutable -> std::unique_ptr<T> { return make(r); };
        } else {
            static_assert(std::is_invocable_v<Make&>, "a factory takes (ServiceRegistry&) or nothing");
            return [make = std::move(make)](ServiceRegistry&) mutable -> std::unique_ptr<T> { return make(); };
        }
    }

    template <class T, class Make>
    static std::function<std::pair<std::shared_ptr<void>, void*>(ServiceRegistry&)> wrapMaker(Make make) {
        return [make = std::move(make)](ServiceRegistry& r) mutable -> std::pair<std::shared_ptr<void>, void*> {
            auto made = [&] {
                if constexpr (std::is_invocable_v<Make&, ServiceRegistry&>) {
                    return make(r);
                } else {
                    static_assert(std::is_invocable_v<Make&>, "a maker takes (ServiceRegistry&) or nothing");
                    return make();
                }
            }();
            if (!made) throw RegistryError("The factory of " + readableTypeName(typeid(T)) + " returned nothing");
            T* raw = made.get();
            return {std::shared_ptr<void>(std::move(made)), static_cast<void*>(raw)};
        };
    }

    template <class T>
    void adopt(Entry& entry, std::unique_ptr<T> instance) {
        T* raw = instance.get();
        owned_.push_back(std::shared_ptr<void>(std::move(instance)));
        entry.owner = owned_.back();
        entry.instance = static_cast<void*>(raw);
    }

    void insert(Entry entry);
    Entry& find(const Key& key);
    void* resolveSingleton(const Key& key);
    std::string describe(const Key& key) const;
    ServiceKindMismatch kindMismatch(const Entry& entry, const char* asked) const;

    std::map<Key, Entry> entries_;
    // Owned singletons in creation order; destroyed in reverse.
    std::vector<std::shared_ptr<void>> owned_;
};

// The process-wide registry. Built once at start-up and never torn down.
ServiceRegistry& serviceRegistry();

}  // namespace kavru
