#include "features/shell/command_menu.h"

#include "base/async/spawn.h"

#include <algorithm>

namespace kavru::shell {

namespace {

QString kindName(CommandKind kind) {
    switch (kind) {
    case CommandKind::person:
        return QStringLiteral("person");
    case CommandKind::chat:
        return QStringLiteral("chat");
    case CommandKind::channel:
        return QStringLiteral("channel");
    case CommandKind::server:
        return QStringLiteral("server");
    case CommandKind::startChat:
        return QStringLiteral("startChat");
    }
    return {};
}

QString faceOf(const CommandHit& hit) {
    switch (hit.kind) {
    case CommandKind::person:
        return hit.userId;
    case CommandKind::chat:
        return hit.conversationId;
    case CommandKind::channel:
        return hit.channel ? hit.channel->kind : QString();
    case CommandKind::server:
        return hit.id;
    case CommandKind::startChat:
        return {};
    }
    return {};
}

}  // namespace

QVariant CommandMenuRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CommandMenuRow& row = rowAt(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case CaptionRole:
        return row.caption;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case KindRole:
        return row.kind;
    case FaceRole:
        return row.face;
    case HitRole:
        return row.hit;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> CommandMenuRows::roleNames() const {
    return {{KeyRole, "rowKey"}, {CaptionRole, "caption"}, {TitleRole, "title"},  {SubtitleRole, "subtitle"},
            {KindRole, "kind"},  {FaceRole, "face"},       {HitRole, "hitIndex"}, {SelectedRole, "selected"}};
}

CommandMenuFacade::CommandMenuFacade(CommandIndexLoader& loader, QString language, bool primaryIsCommand,
                                     QObject* parent)
    : QObject(parent), language_(std::move(language)), primaryIsCommand_(primaryIsCommand) {
    refresh();
    spawn(load(loader), "command menu index");
}

CommandMenuFacade::~CommandMenuFacade() {
    lifetime_.end();
}

QCoro::Task<> CommandMenuFacade::load(CommandIndexLoader& loader) {
    const LifetimeGuard alive = lifetime_.guard();
    auto loading = loader.load(language_);
    CommandIndex index = co_await std::move(loading);
    if (!alive) co_return;
    index_ = std::move(index);
    loaded_ = true;
    search_.reset();
    refresh();
}

void CommandMenuFacade::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    refresh();
}

void CommandMenuFacade::refresh() {
    // Folding every title is paid once per index, not per keystroke.
    if (!search_) search_ = std::make_unique<CommandSearch>(index_, language_);
    groups_ = search_->query(text_);
    hits_.clear();
    for (const CommandGroup& group : groups_) {
        for (const CommandHit& hit : group.hits) hits_.push_back(hit);
    }
    selection_ = hits_.empty() ? 0 : std::clamp(selection_, 0, static_cast<int>(hits_.size()) - 1);
    publishRows();
}

int CommandMenuFacade::selectedRow() const {
    const auto& rows = rows_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].selected) return static_cast<int>(i);
    }
    return -1;
}

void CommandMenuFacade::publishRows() {
    std::vector<CommandMenuRow> rows;
    int hit = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const CommandGroup& group = groups_[g];
        rows.push_back(CommandMenuRow{QStringLiteral("g%1").arg(g), true, group.title, {}, {}, {}, -1, false});
        for (std::size_t i = 0; i < group.hits.size(); ++i, ++hit) {
            const CommandHit& h = group.hits[i];
            rows.push_back(CommandMenuRow{QStringLiteral("h%1:%2:%3").arg(g).arg(i).arg(h.id), false, h.title,
                                          h.subtitle, kindName(h.kind), faceOf(h), hit, hit == selection_});
        }
    }
    rows_.setRows(std::move(rows));
    emit changed();
}

bool CommandMenuFacade::handleKey(int key, int modifiers) {
    if (finished_) return true;
    const int last = static_cast<int>(hits_.size()) - 1;
    switch (menuKeyOf(key, Qt::KeyboardModifiers(modifiers), primaryIsCommand_)) {
    case MenuKey::pass:
        return false;
    case MenuKey::down:
        if (last >= 0) selection_ = std::min(selection_ + 1, last);
        publishRows();
        return true;
    case MenuKey::up:
        if (last >= 0) selection_ = std::max(selection_ - 1, 0);
        publishRows();
        return true;
    case MenuKey::choose:
        if (selection_ >= 0 && selection_ <= last) choose(selection_);
        return true;
    case MenuKey::dismiss:
        dismiss();
        return true;
    case MenuKey::swallow:
        return true;
    }
    return false;
}

void CommandMenuFacade::choose(int hitIndex) {
    if (finished_ || hitIndex < 0 || hitIndex >= static_cast<int>(hits_.size())) return;
    finished_ = true;
    emit finished(hitIndex);
}

void CommandMenuFacade::dismiss() {
    if (finished_) return;
    finished_ = true;
    emit finished(-1);
}

}  // namespace kavru::shell
