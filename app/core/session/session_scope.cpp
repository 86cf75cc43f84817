#include "core/session/session_scope.h"

#include "base/async/guarded.h"

#include <algorithm>

namespace kavru::session {

void SessionParts::add(SessionPart part) {
    if (!part.make) throw SessionPartRefused("the session part \"" + part.step.toStdString() + "\" makes nothing");
    for (const SessionPart& held : parts_) {
        if (held.step == part.step)
            throw SessionPartRefused("the session step \"" + part.step.toStdString() + "\" is contributed twice");
        if (held.startPlace == part.startPlace || held.stopPlace == part.stopPlace)
            throw SessionPartRefused("the session step \"" + part.step.toStdString() + "\" takes a place of \"" +
                                     held.step.toStdString() + "\"");
    }
    parts_.push_back(std::move(part));
}

std::vector<QString> SessionParts::startOrder() const {
    std::vector<const SessionPart*> sorted;
    for (const SessionPart& part : parts_) sorted.push_back(&part);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->startPlace < b->startPlace; });
    std::vector<QString> steps;
    for (const SessionPart* part : sorted) steps.push_back(part->step);
    return steps;
}

std::vector<QString> SessionParts::stopOrder() const {
    std::vector<const SessionPart*> sorted;
    for (const SessionPart& part : parts_) sorted.push_back(&part);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->stopPlace < b->stopPlace; });
    std::vector<QString> steps;
    for (const SessionPart* part : sorted) steps.push_back(part->step);
    return steps;
}

std::unique_ptr<SessionScope> SessionParts::open() const {
    return std::make_unique<SessionScope>(parts_);
}

SessionScope::SessionScope(const std::vector<SessionPart>& parts) {
    // Made in start order.
    std::vector<const SessionPart*> sorted;
    for (const SessionPart& part : parts) sorted.push_back(&part);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->startPlace < b->startPlace; });
    members_.reserve(sorted.size());
    for (const SessionPart* part : sorted)
        members_.push_back({part->step, part->startPlace, part->stopPlace, part->timedStart, part->make()});
    for (Member& member : members_) stopOrder_.push_back(&member);
    std::sort(stopOrder_.begin(), stopOrder_.end(), [](auto* a, auto* b) { return a->stopPlace < b->stopPlace; });
}

SessionScope::~SessionScope() = default;

SessionService* SessionScope::member(const QString& step) const {
    for (const Member& member : members_)
        if (member.step == step) return member.service.get();
    return nullptr;
}

QCoro::Task<> SessionScope::start(StepRunner timed) {
    const LifetimeGuard guard = lifetime_.guard();
    for (Member& member : members_) {
        SessionService& service = *member.service;
        auto work = [&service] { return service.start(); };
        auto starting = member.timedStart && timed ? timed(member.step, work) : work();
        co_await guarded(guard, std::move(starting));
    }
}

QCoro::Task<> SessionScope::stop(StepRunner timed) {
    const LifetimeGuard guard = lifetime_.guard();
    for (Member* member : stopOrder_) {
        SessionService& service = *member->service;
        auto work = [&service] { return service.stop(); };
        auto stopping = timed ? timed(member->step, work) : work();
        co_await guarded(guard, std::move(stopping));
    }
}

}  // namespace kavru::session
