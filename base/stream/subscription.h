/*
 * Ties the life of a listener to a handle its owner keeps. A Subscription reaches its target
 * through a small interface, so nothing here depends on the stream's event type. The target can
 * have other owners, so stopping it takes an explicit cancel(), not just a dropped reference.
 * SubscriptionBag groups handles that should end together.
 */
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace kavru {

namespace detail {
// What a Subscription cancels.
class SubscriptionTarget {
public:
    virtual ~SubscriptionTarget() = default;
    virtual void cancel() noexcept = 0;
    virtual bool active() const noexcept = 0;
};
}  // namespace detail

// An RAII handle on one listener: destroying it or cancel() stops delivery at
// once, including events already queued for it. Move-only.
class Subscription {
public:
    Subscription() noexcept = default;
    explicit Subscription(std::shared_ptr<detail::SubscriptionTarget> target) noexcept : target_(std::move(target)) {}
    ~Subscription() { cancel(); }
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            // Dropping the old target without this call would leave its listener running while the
            // stream's list still shares it.
            cancel();
            target_ = std::move(other.target_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel() noexcept {
        // The member is emptied before the target is called, so a second or nested cancel() does
        // nothing, and the local reference keeps the target alive until the call returns.
        if (auto target = std::move(target_)) {
            target->cancel();
        }
    }
    bool active() const noexcept { return target_ && target_->active(); }

private:
    std::shared_ptr<detail::SubscriptionTarget> target_;
};

// Holds many subscriptions; cancels them all when destroyed or on cancelAll().
class SubscriptionBag {
public:
    SubscriptionBag() = default;
    SubscriptionBag(SubscriptionBag&&) noexcept = default;
    SubscriptionBag& operator=(SubscriptionBag&& other) noexcept {
        if (this != &other) {
            cancelAll();
            subscriptions_ = std::move(other.subscriptions_);
        }
        return *this;
    }
    ~SubscriptionBag() { cancelAll(); }

    void add(Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }
    SubscriptionBag& operator+=(Subscription subscription) {
        add(std::move(subscription));
        return *this;
    }
    void cancelAll() noexcept {
        // Looping over a local list keeps the iteration valid even if a cancellation leads back to
        // this bag; a handle added meanwhile stays in the bag, uncancelled.
        auto taken = std::move(subscriptions_);
        subscriptions_.clear();
        for (auto& s : taken) {
            s.cancel();
        }
    }
    std::size_t size() const noexcept { return subscriptions_.size(); }
    bool empty() const noexcept { return subscriptions_.empty(); }

private:
    std::vector<Subscription> subscriptions_;
};

}  // namespace kavru
