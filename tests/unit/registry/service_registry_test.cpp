/*
 * Checks how ServiceRegistry stores makers and ready objects under a type and an optional name,
 * and hands them out through get, shared, make and makeWith. Small structs stand in for real
 * services; makers that take the registry fetch their collaborators from it, so a look-up can set
 * off further look-ups inside it. The tests cover when an object is made, who shares it, which
 * error a wrong look-up gives, and the order of destruction. Apart from the check of the
 * process-wide registry, the tests build their own registry on the stack, so nothing carries over
 * between them.
 */
#include "base/registry/service_registry.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kavru;

namespace {

// Shapes of the services the registry will hold: an interface answered by
// a concrete class, a state holder made per look-up, one made per id, and
// a named client.
struct SignedInDevice {
    virtual ~SignedInDevice() = default;
    virtual int deviceId() const = 0;
};

struct TokenStorage : SignedInDevice {
    int deviceId() const override { return 7; }
};

struct FriendsCubit {};

struct ChatBloc {
    // Taken by value and moved, so a caller that gives up its string pays for no copy.
    explicit ChatBloc(QString id) : conversationId(std::move(id)) {}
    QString conversationId;
};

struct HttpClient {
    // Keeps a reference, not ownership, so the token storage has to outlive the client. In a
    // registry that holds because the collaborator is made first and destroyed last.
    explicit HttpClient(TokenStorage& t) : tokens(t) {}
    TokenStorage& tokens;
};

struct Unregistered {};

struct Exploding {
    // Throwing from the constructor means that no object ever exists; std::make_unique frees the
    // memory and lets the error through.
    Exploding() { throw std::runtime_error("keychain unavailable"); }
};

// Records construction and destruction order.
struct Journal {
    // Must be declared before the registry whose services write to it, because their destructors
    // still add lines while the registry goes away.
    std::vector<std::string> lines;
};

struct Early {
    explicit Early(Journal& j) : journal(j) { journal.lines.push_back("make early"); }
    ~Early() { journal.lines.push_back("drop early"); }
    Journal& journal;
};

struct Late {
    // Needing an Early in the constructor forces Early to be made before Late, whichever was
    // registered first.
    Late(Journal& j, Early& e) : journal(j), early(e) { journal.lines.push_back("make late"); }
    // Reads through early inside the destructor, which is valid only while Early is still alive.
    // The comparison turns into the number 1 when both refer to the same journal.
    ~Late() { journal.lines.push_back("drop late, early still here: " + std::to_string(&early.journal == &journal)); }
    Journal& journal;
    Early& early;
};

struct SelfNeedy {
    // Asks for its own type while it is still being built, the shortest possible dependency cycle.
    explicit SelfNeedy(ServiceRegistry& r) { r.get<SelfNeedy>(); }
};

}  // namespace

TEST(ServiceRegistry, LazySingletonIsMadeAtFirstLookUpAndSharedAfter) {
    ServiceRegistry r;
    int made = 0;
    // The counter is captured by reference, so it shows how often the registry really ran the
    // maker, not just which object came back.
    r.registerLazySingleton<TokenStorage>([&] {
        ++made;
        return std::make_unique<TokenStorage>();
    });
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(r.isMade<TokenStorage>());
    TokenStorage& a = r.get<TokenStorage>();
    TokenStorage& b = r.get<TokenStorage>();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(r.isMade<TokenStorage>());
}

TEST(ServiceRegistry, FactoriesGiveANewInstanceEveryTime) {
    ServiceRegistry r;
    r.registerFactory<FriendsCubit>([] { return std::make_unique<FriendsCubit>(); });
    r.registerParamFactory<ChatBloc, QString>([](QString id) { return std::make_unique<ChatBloc>(std::move(id)); });

    std::unique_ptr<FriendsCubit> f1 = r.make<FriendsCubit>();
    std::unique_ptr<FriendsCubit> f2 = r.make<FriendsCubit>();
    // Both objects are held at the same time; if the first were already freed, the second could
    // land on its address and the comparison would prove nothing.
    EXPECT_NE(f1.get(), f2.get());

    // The same argument twice still gives two objects: the parameter is passed to the maker and is
    // not a key for sharing.
    auto c1 = r.makeWith<ChatBloc>(QString("conv-1"));
    auto c2 = r.makeWith<ChatBloc>(QString("conv-1"));
    EXPECT_NE(c1.get(), c2.get());
    EXPECT_EQ(c1->conversationId, "conv-1");
    EXPECT_EQ(c2->conversationId, "conv-1");

    // A name is a name, never taken for a factory's argument.
    r.registerFactory<FriendsCubit>([] { return std::make_unique<FriendsCubit>(); }, "badge");
    // The unnamed factory for the same type is still registered; type and name together form the
    // key, so the two do not clash.
    EXPECT_NE(r.make<FriendsCubit>("badge"), nullptr);
}

TEST(ServiceRegistry, AliasAnswersTheSameObject) {
    ServiceRegistry r;
    r.registerLazySingleton<TokenStorage>([] { return std::make_unique<TokenStorage>(); });
    r.registerAlias<SignedInDevice, TokenStorage>();

    // Through the alias first: the target is made once and shared.
    SignedInDevice& device = r.get<SignedInDevice>();
    TokenStorage& tokens = r.get<TokenStorage>();
    // The cast brings both sides to the base type before comparing, since a base part need not
    // start at the address of the whole object.
    EXPECT_EQ(&device, static_cast<SignedInDevice*>(&tokens));
    EXPECT_EQ(device.deviceId(), 7);
}

TEST(ServiceRegistry, NamedRegistrationIsFoundOnlyByTypeAndName) {
    ServiceRegistry r;
    r.registerLazySingleton<TokenStorage>([] { return std::make_unique<TokenStorage>(); });
    r.registerLazySingleton<HttpClient>(
        [](ServiceRegistry& reg) { return std::make_unique<HttpClient>(reg.get<TokenStorage>()); }, "api");

    HttpClient& api = r.get<HttpClient>("api");
    // The maker found its collaborator through the registry it was given, so the client refers to
    // the shared storage and not to a second one.
    EXPECT_EQ(&api.tokens, &r.get<TokenStorage>());
    EXPECT_TRUE(r.isRegistered<HttpClient>("api"));
    EXPECT_FALSE(r.isRegistered<HttpClient>());

    try {
        r.get<HttpClient>();
        FAIL() << "a look-up by type alone must fail";
    } catch (const ServiceNotRegistered& e) {
        // The message has to quote the name under which the type does exist, so that a forgotten
        // name can be told from a missing registration.
        EXPECT_NE(std::string(e.what()).find("\"api\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(r.get<HttpClient>("other"), ServiceNotRegistered);
}

TEST(ServiceRegistry, LookUpErrors) {
    ServiceRegistry r;
    r.registerLazySingleton<TokenStorage>([] { return std::make_unique<TokenStorage>(); });
    r.registerFactory<FriendsCubit>([] { return std::make_unique<FriendsCubit>(); });
    r.registerParamFactory<ChatBloc, QString>([](QString id) { return std::make_unique<ChatBloc>(std::move(id)); });

    struct Case {
        const char* what;
        std::function<void()> lookUp;
        std::function<bool(const std::exception&)> expected;
    };
    // A dynamic_cast on a pointer gives null for another type instead of throwing, and the
    // std::function turns the pointer into the bool.
    auto notRegistered = [](const std::exception& e) { return dynamic_cast<const ServiceNotRegistered*>(&e); };
    auto mismatch = [](const std::exception& e) { return dynamic_cast<const ServiceKindMismatch*>(&e); };
    // Not registered means that the type is unknown; mismatch means that it is known but was asked
    // for the wrong way. The parameter type must match exactly: a std::string is refused where the
    // factory was registered with QString, even with the same text.
    const std::vector<Case> cases = {
        {"unregistered singleton", [&] { r.get<Unregistered>(); }, notRegistered},
        {"unregistered factory", [&] { r.make<Unregistered>(); }, notRegistered},
        {"get on a factory", [&] { r.get<FriendsCubit>(); }, mismatch},
        {"make on a singleton", [&] { r.make<TokenStorage>(); }, mismatch},
        {"make without the parameter", [&] { r.make<ChatBloc>(); }, mismatch},
        {"wrong parameter type", [&] { r.makeWith<ChatBloc>(std::string("conv-1")); }, mismatch},
        {"parameter to a plain factory", [&] { r.makeWith<FriendsCubit>(QString("x")); }, mismatch},
        {"parameter to a singleton", [&] { r.makeWith<TokenStorage>(1); }, mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.lookUp();
            ADD_FAILURE() << "no error";
        } catch (const RegistryError& e) {
            // The catch takes the common base class, so a wrong kind of registry error is reported
            // here with its message and the remaining rows still run.
            EXPECT_TRUE(c.expected(e)) << e.what();
        }
    }
}

TEST(ServiceRegistry, RegisteringTheSameTypeAndNameTwiceFails) {
    ServiceRegistry r;
    r.registerLazySingleton<TokenStorage>([] { return std::make_unique<TokenStorage>(); });
    // The lifetime is not part of the key: a factory clashes with a lazy singleton of the same
    // type just as a second singleton would.
    EXPECT_THROW(r.registerFactory<TokenStorage>([] { return std::make_unique<TokenStorage>(); }),
                 ServiceAlreadyRegistered);
    EXPECT_THROW(r.registerInstance(std::make_unique<TokenStorage>()), ServiceAlreadyRegistered);
    // The same type under a name is a different registration.
    EXPECT_NO_THROW(r.registerLazySingleton<TokenStorage>([] { return std::make_unique<TokenStorage>(); }, "spare"));
    EXPECT_NE(&r.get<TokenStorage>(), &r.get<TokenStorage>("spare"));
}

TEST(ServiceRegistry, ThrowingConstructorFailsTheLookUpWithTheSameErrorAndIsRetried) {
    ServiceRegistry r;
    int attempts = 0;
    r.registerLazySingleton<TokenStorage>([&]() -> std::unique_ptr<TokenStorage> {
        // Fails on the first call only, so a second look-up can succeed if the registry runs the
        // maker again.
        if (++attempts == 1) throw std::runtime_error("keychain unavailable");
        return std::make_unique<TokenStorage>();
    });
    try {
        r.get<TokenStorage>();
        FAIL() << "expected the constructor's error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "keychain unavailable");
    }
    // After the failure the singleton must still count as not made; otherwise the next look-up
    // would have nothing valid to hand out.
    EXPECT_FALSE(r.isMade<TokenStorage>());
    EXPECT_NO_THROW(r.get<TokenStorage>());
    EXPECT_EQ(attempts, 2);

    r.registerFactory<Exploding>([] { return std::make_unique<Exploding>(); });
    EXPECT_THROW(r.make<Exploding>(), std::runtime_error);
}

TEST(ServiceRegistry, EagerSingletonIsMadeWhileRegistering) {
    ServiceRegistry r;
    int made = 0;
    r.registerEagerSingleton<TokenStorage>([&] {
        ++made;
        return std::make_unique<TokenStorage>();
    });
    // No look-up has happened yet, so the one run came from the registration itself.
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(r.isMade<TokenStorage>());
    r.get<TokenStorage>();
    EXPECT_EQ(made, 1);

    // A failing eager singleton fails the registration and leaves nothing.
    EXPECT_THROW(r.registerEagerSingleton<Exploding>([] { return std::make_unique<Exploding>(); }), std::runtime_error);
    EXPECT_FALSE(r.isRegistered<Exploding>());
}

TEST(ServiceRegistry, EagerSingletonMadeLastFindsLazyCollaborators) {
    // The router is added last and made at once; the lazy state holder it
    // needs comes into being at that moment.
    ServiceRegistry r;
    // Has to come before the eager registration, which runs its maker at once; in the other order
    // the inner look-up would find no token storage and throw.
    r.registerLazySingleton<TokenStorage>([] { return std::make_unique<TokenStorage>(); });
    r.registerEagerSingleton<HttpClient>(
        [](ServiceRegistry& reg) { return std::make_unique<HttpClient>(reg.get<TokenStorage>()); });
    EXPECT_TRUE(r.isMade<TokenStorage>());
    EXPECT_EQ(&r.get<HttpClient>().tokens, &r.get<TokenStorage>());
}

TEST(ServiceRegistry, ReadyInstanceIsHandedOutAsIs) {
    ServiceRegistry r;
    auto owned = std::make_unique<TokenStorage>();
    // Taken before the move, since owned is null afterwards.
    TokenStorage* raw = owned.get();
    r.registerInstance(std::move(owned));
    EXPECT_EQ(&r.get<TokenStorage>(), raw);
    EXPECT_EQ(r.lifetimeOf<TokenStorage>(), ServiceLifetime::readyInstance);
    // An empty pointer is refused at registration, so the error shows up there and not at a later
    // look-up.
    EXPECT_THROW(r.registerInstance(std::unique_ptr<FriendsCubit>()), RegistryError);
}

TEST(ServiceRegistry, ReportsLifetimes) {
    ServiceRegistry r;
    r.registerLazySingleton<TokenStorage>([] { return std::make_unique<TokenStorage>(); });
    r.registerAlias<SignedInDevice, TokenStorage>();
    r.registerFactory<FriendsCubit>([] { return std::make_unique<FriendsCubit>(); });
    r.registerParamFactory<ChatBloc, QString>([](QString id) { return std::make_unique<ChatBloc>(std::move(id)); });
    EXPECT_EQ(r.lifetimeOf<TokenStorage>(), ServiceLifetime::lazySingleton);
    // An alias reports its own kind, not the lazy lifetime of its target.
    EXPECT_EQ(r.lifetimeOf<SignedInDevice>(), ServiceLifetime::alias);
    EXPECT_EQ(r.lifetimeOf<FriendsCubit>(), ServiceLifetime::factory);
    EXPECT_EQ(r.lifetimeOf<ChatBloc>(), ServiceLifetime::paramFactory);
    // Asking for the lifetime of an unknown type gives an empty optional, where get would throw.
    EXPECT_EQ(r.lifetimeOf<Unregistered>(), std::nullopt);
}

TEST(ServiceRegistry, SingletonAskingForItselfIsACycleNotARecursion) {
    ServiceRegistry r;
    r.registerLazySingleton<SelfNeedy>([](ServiceRegistry& reg) { return std::make_unique<SelfNeedy>(reg); });
    // The inner look-up throws while the outer one is still making the object; the error passes
    // through the constructor and the maker to this caller.
    EXPECT_THROW(r.get<SelfNeedy>(), ServiceCycle);
    // Still not made; the same error again rather than a half-made object.
    EXPECT_THROW(r.get<SelfNeedy>(), ServiceCycle);
}

TEST(ServiceRegistry, AliasOfAnUnregisteredTargetFailsAtLookUp) {
    ServiceRegistry r;
    // Accepted although the target is unknown, so an alias may be registered before its target.
    r.registerAlias<SignedInDevice, TokenStorage>();
    EXPECT_THROW(r.get<SignedInDevice>(), ServiceNotRegistered);
}

TEST(ServiceRegistry, DestroysSingletonsInReverseOrderOfCreation) {
    Journal journal;
    {
        ServiceRegistry r;
        // Late is registered first but made second, because its maker fetches Early before
        // constructing. Reverse order of registration would drop Early first, so the expected
        // lines tell the two orders apart.
        r.registerLazySingleton<Late>(
            [&](ServiceRegistry& reg) { return std::make_unique<Late>(journal, reg.get<Early>()); });
        r.registerLazySingleton<Early>([&] { return std::make_unique<Early>(journal); });
        r.get<Late>();
    }
    const std::vector<std::string> expected = {"make early", "make late", "drop late, early still here: 1",
                                               "drop early"};
    EXPECT_EQ(journal.lines, expected);
}

TEST(ServiceRegistry, ProcessRegistryIsOneInstance) {
    EXPECT_EQ(&serviceRegistry(), &serviceRegistry());
}

TEST(ServiceRegistry, SharedSingletonsOutliveTheRegistryWhileHeld) {
    std::shared_ptr<TokenStorage> held;
    std::weak_ptr<TokenStorage> watched;
    {
        ServiceRegistry r;
        auto made = std::make_shared<TokenStorage>();
        // A weak pointer watches the object without counting as an owner.
        watched = made;
        // The maker holds its own copy of the shared pointer. After the block the local, the
        // registry and that copy are gone, which leaves held as the only owner.
        r.registerLazySingleton<TokenStorage>([made] { return made; });
        r.registerInstance(std::make_unique<int>(7));
        held = r.shared<TokenStorage>();
        EXPECT_EQ(held.get(), &r.get<TokenStorage>());
        EXPECT_EQ(*r.shared<int>(), 7);
    }
    // The maker's copy is gone with the registry; the holder keeps it alive.
    EXPECT_FALSE(watched.expired());
    held.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(ServiceRegistry, ResolvingEverySingletonNamesTheMissingCollaborator) {
    ServiceRegistry r;
    int made = 0;
    r.registerLazySingleton<TokenStorage>([&] {
        ++made;
        return std::make_unique<TokenStorage>();
    });
    r.registerFactory<int>([] { return std::make_unique<int>(1); });
    // The result counts singletons: the token storage is one, the int factory is not.
    EXPECT_EQ(r.resolveEverySingleton(), 1);
    EXPECT_EQ(made, 1);

    r.registerLazySingleton<double>([](ServiceRegistry& reg) {
        reg.get<float>();
        return std::make_unique<double>(0);
    });
    try {
        r.resolveEverySingleton();
        FAIL() << "a singleton whose collaborator is missing resolved";
    } catch (const ServiceNotRegistered& e) {
        // The error must name float, the type that is missing, and not just double, whose making
        // led to it.
        EXPECT_NE(std::string(e.what()).find("float"), std::string::npos) << e.what();
    }
}
