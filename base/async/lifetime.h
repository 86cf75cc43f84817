#pragma once

#include <memory>

namespace kavru {

// A cheap copyable token saying whether its owner still exists.
//   auto guard = lifetime_.guard();
//   const auto value = co_await guarded(guard, something());
//   // (base/async/guarded.h) ends here when the owner went away meanwhile
class LifetimeGuard {
public:
    LifetimeGuard() = default;
    bool alive() const noexcept { return !token_.expired(); }
    explicit operator bool() const noexcept { return alive(); }

private:
    friend class Lifetime;
    explicit LifetimeGuard(std::weak_ptr<const int> token) : token_(std::move(token)) {}
    std::weak_ptr<const int> token_;
};

// Held as a member by an owner; its guards turn dead when the owner is
// destroyed, or earlier through end(). Declare it as the LAST member so it
// ends first. Neither copyable nor movable: it belongs to one object.
class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    LifetimeGuard guard() const { return LifetimeGuard(token_); }
    // Ends every guard handed out so far (for a close() before destruction).
    void end() { token_ = std::make_shared<const int>(0); }

private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

}  // namespace kavru
