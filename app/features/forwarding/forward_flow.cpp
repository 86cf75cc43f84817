#include "features/forwarding/forward_flow.h"

#include "base/async/event_loop.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/forwarding/forwarding_texts.h"
#include "shared/theme/theme_controller.h"

#include <QSet>

namespace kavru::forwarding {

namespace {

QString kindName(PickerEntry::Kind kind) {
    switch (kind) {
    case PickerEntry::Kind::header:
        return QStringLiteral("header");
    case PickerEntry::Kind::conversation:
        return QStringLiteral("conversation");
    case PickerEntry::Kind::secretChannel:
        return QStringLiteral("secret");
    case PickerEntry::Kind::textChannel:
        return QStringLiteral("channel");
    }
    return {};
}

}  // namespace

QVariant PickerEntriesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PickerEntry& entry = rowAt(index.row());
    switch (role) {
    case KindRole:
        return kindName(entry.kind);
    case IdRole:
        return entry.id;
    case TitleRole:
        return entry.title;
    case SubtitleRole:
        return entry.subtitle;
    case CostRole:
        return entry.costLine;
    default:
        return {};
    }
}

QHash<int, QByteArray> PickerEntriesModel::roleNames() const {
    return {{KindRole, "kind"},
            {IdRole, "rowId"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {CostRole, "costLine"}};
}

QString PickerEntriesModel::keyOf(const PickerEntry& entry) const {
    return (entry.kind == PickerEntry::Kind::header ? QStringLiteral("h:") : QStringLiteral("r:")) + entry.id;
}

ForwardPickerFacade::ForwardPickerFacade(ForwardReads& reads, ThemeController& theme, bool fromServer,
                                         bool hasAttachment, QString preview, QObject* parent)
    : QObject(parent), reads_(reads), theme_(theme), preview_(std::move(preview)), model_(fromServer, hasAttachment) {
    model_.setLanguage(theme_.language());
    connect(&selection_, &SelectionController::changed, this, &ForwardPickerFacade::changed);
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        model_.setLanguage(theme_.language());
        refresh();
    });
    load();
}

ForwardPickerFacade::~ForwardPickerFacade() = default;

QString ForwardPickerFacade::locale() const {
    return theme_.language();
}

void ForwardPickerFacade::setQuery(const QString& text) {
    if (text.trimmed() == model_.query()) return;
    model_.setQuery(text);
    refresh();
}

QString ForwardPickerFacade::emptyLine() const {
    return loaded_ ? model_.emptyLine() : QString();
}

QString ForwardPickerFacade::countLine() const {
    if (selection_.count() == 0) return texts::kChooseUpTo5.pick(locale());
    return texts::kChosenOf5.pick(locale()).arg(selection_.count());
}

QString ForwardPickerFacade::sendLabel() const {
    if (selection_.count() == 0) return texts::kSend.pick(locale());
    return texts::kSendCount.pick(locale()).arg(selection_.count());
}

void ForwardPickerFacade::refresh() {
    std::vector<PickerEntry> rows;
    if (loaded_) {
        // A row is listed once, whatever section would list it again.
        QSet<QString> seen;
        for (PickerEntry& entry : model_.entries()) {
            const QString key =
                (entry.kind == PickerEntry::Kind::header ? QStringLiteral("h:") : QStringLiteral("r:")) + entry.id;
            if (seen.contains(key)) continue;
            seen.insert(key);
            rows.push_back(std::move(entry));
        }
    }
    entries_.setRows(std::move(rows));
    emit changed();
}

void ForwardPickerFacade::load() {
    spawn(loadLists(lifetime_.guard()), "forward picker lists");
}

QCoro::Task<> ForwardPickerFacade::loadLists(LifetimeGuard guard) {
    ForwardReads& reads = reads_;
    std::vector<storage::Conversation> conversations;
    QSet<QString> deleted;
    std::vector<storage::ForwardChannelDest> held;
    bool failed = false;
    try {
        auto readingConversations = reads.conversations();
        conversations = co_await guarded(guard, std::move(readingConversations));
        QStringList participants;
        for (const storage::Conversation& c : conversations)
            if (c.convType != QStringLiteral("group") && !c.participantId.isEmpty()) participants << c.participantId;
        auto readingNames = reads.userNames(participants);
        const std::map<QString, storage::FaceNames> names = co_await guarded(guard, std::move(readingNames));
        for (const auto& [id, face] : names)
            if (face.deleted) deleted.insert(id);
        auto readingHeld = reads.channelDestinations();
        held = co_await guarded(guard, std::move(readingHeld));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        loadFailed_ = true;
        loaded_ = false;
        refresh();
        co_return;
    }
    model_.setConversations(std::move(conversations), deleted);
    model_.setChannels(std::move(held));
    loaded_ = true;
    loadFailed_ = false;
    refresh();

    ForwardChannelSource channels(reads);
    std::vector<storage::ForwardChannelDest> everything;
    try {
        auto readingAll = channels.all();
        everything = co_await guarded(guard, std::move(readingAll));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return;
    }
    model_.setChannels(std::move(everything));
    refresh();
}

ForwardFlow::ForwardFlow(ForwardSource source, QString preview, ForwardSends& sends, ForwardDownloads& downloads,
                         ForwardReads& reads, ThemeController& theme, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      sends_(sends),
      downloads_(downloads),
      theme_(theme),
      picker_(std::make_unique<ForwardPickerFacade>(reads, theme, source_.serverId.has_value(),
                                                    source_.carriesAttachment(), std::move(preview))) {}

ForwardFlow::~ForwardFlow() = default;

QString ForwardFlow::progressText() const {
    return progressLine(theme_.language(), index_, static_cast<int>(targets_.size()));
}

bool ForwardFlow::start() {
    if (ran_) return false;
    targets_ = picker_->targets();
    if (targets_.empty()) return false;
    ran_ = true;
    running_ = true;
    showsProgress_ = forwarding::showsProgress(source_, targets_);
    emit started();
    // The legs start on the next turn of the loop, once the views have
    // shown the progress.
    postToThisThread([this, guard = lifetime_.guard()] {
        if (!guard.alive()) return;
        spawn(run(guard, std::make_shared<Forwarder>(sends_, downloads_)), "forward");
    });
    return true;
}

// The forwarder lives as long as its forward, even past the flow.
QCoro::Task<> ForwardFlow::run(LifetimeGuard guard, std::shared_ptr<Forwarder> forwarder) {
    auto forwarding = forwarder->forward(source_, targets_, [this, guard](int index) {
        if (!guard.alive()) return;
        index_ = index;
        emit progressChanged();
    });
    const std::vector<ForwardOutcome> outcomes = co_await guarded(guard, std::move(forwarding));
    running_ = false;
    const OutcomeLine line = forwardOutcomeLine(theme_.language(), outcomes);
    emit finished(line.text, line.failure);
}

}  // namespace kavru::forwarding
