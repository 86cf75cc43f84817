#include "core/sync/inbound/intake_plan.h"

#include "core/crypto/errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace kavru::sync {

UnknownConversationException::UnknownConversationException(const QString& conversationId)
    : std::runtime_error("unknown conversation: " + conversationId.toStdString()), conversationId_(conversationId) {}

SenderNotInScopeException::SenderNotInScopeException(const QString& conversationId, const QString& senderId)
    : std::runtime_error("sender " + senderId.toStdString() + " is not in " + conversationId.toStdString()),
      conversationId_(conversationId),
      senderId_(senderId) {}

std::string SealedConversationMismatchException::textOf(const QString& frame, const QString& payload) {
    return "direct copy labelled " + frame.toStdString() + " was sealed in " +
           (payload.isEmpty() ? std::string("no chat") : payload.toStdString());
}

SealedConversationMismatchException::SealedConversationMismatchException(const QString& frameConversationId,
                                                                         const QString& payloadConversationId)
    : std::runtime_error(textOf(frameConversationId, payloadConversationId)) {}

InboundPlan InboundPlan::storedPlan(QString id, bool notify, QStringList further, InboundMessageStored facts) {
    InboundPlan p;
    p.kind = InboundPlanKind::stored;
    p.messageId = std::move(id);
    p.acknowledge = true;
    p.notify = notify;
    p.furtherAcks = std::move(further);
    p.stored = std::move(facts);
    return p;
}

InboundPlan InboundPlan::changedPlan(QString id, bool notify, QStringList further) {
    InboundPlan p;
    p.kind = InboundPlanKind::changed;
    p.messageId = std::move(id);
    p.acknowledge = true;
    p.notify = notify;
    p.furtherAcks = std::move(further);
    return p;
}

InboundPlan InboundPlan::skippedPlan(QString id) {
    InboundPlan p;
    p.kind = InboundPlanKind::skipped;
    p.messageId = std::move(id);
    p.acknowledge = true;
    return p;
}

InboundPlan InboundPlan::parkedPlan(QString id) {
    InboundPlan p;
    p.kind = InboundPlanKind::parked;
    p.messageId = std::move(id);
    return p;
}

InboundPlan InboundPlan::fromError(QString id, std::exception_ptr error) {
    InboundPlan p;
    p.messageId = std::move(id);
    p.kind = InboundPlanKind::failed;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const crypto::KeyPinRefused&) {
        p.kind = InboundPlanKind::refused;
    } catch (const crypto::KeyHandOutRefused& e) {
        if (e.innerReason() == "pin") p.kind = InboundPlanKind::refused;
    } catch (...) {}
    if (p.kind == InboundPlanKind::failed) p.error = error;
    return p;
}

bool intakeWorthRetrying(const InboundPlan& plan, int attemptsMade) {
    if (plan.kind != InboundPlanKind::failed || !plan.error || attemptsMade >= kIntakeAttempts) return false;
    try {
        std::rethrow_exception(plan.error);
    } catch (const UnknownConversationException&) {
        return true;
    } catch (const SenderNotInScopeException&) {
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// The error's class name without its namespaces, as the named cases above.
QString typeNameOf(const std::exception& e) {
    int status = 0;
    char* readable = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = status == 0 && readable ? QString::fromLatin1(readable) : QString::fromLatin1(typeid(e).name());
    std::free(readable);
    const auto colons = name.lastIndexOf(QLatin1String("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

}  // namespace

QString secretFailureReason(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
        return QStringLiteral("unknown");
    } catch (const crypto::KeyHandOutRefused& e) {
        return QString::fromStdString(e.reason() + " " + e.innerReason());
    } catch (const crypto::StrictCheckRefused& e) {
        return QString::fromStdString(e.reason());
    } catch (const UnknownConversationException&) {
        return QStringLiteral("UnknownConversationException");
    } catch (const SenderNotInScopeException&) {
        return QStringLiteral("SenderNotInScopeException");
    } catch (const SealedConversationMismatchException&) {
        return QStringLiteral("SealedConversationMismatchException");
    } catch (const std::exception& e) {
        return typeNameOf(e);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

}  // namespace kavru::sync
