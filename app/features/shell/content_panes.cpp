#include "features/shell/content_panes.h"

namespace kavru::shell {

bool ContentPanes::shows(PaneKind kind, const QString& id) const {
    for (const auto& [view, entry] : entries_) {
        if (entry.kind == kind && entry.id == id) return true;
    }
    return false;
}

bool ContentPanes::showsConversation(const QString& conversationId) const {
    return shows(PaneKind::conversation, conversationId);
}

bool ContentPanes::showsChannel(const QString& channelId) const {
    return shows(PaneKind::channel, channelId);
}

void ContentPanes::record(const void* view, PaneKind kind, const QString& id) {
    auto it = entries_.find(view);
    if (it != entries_.end() && it->second.kind == kind && it->second.id == id) return;
    entries_[view] = Entry{kind, id};
    emit changed();
}

void ContentPanes::forget(const void* view) {
    if (entries_.erase(view) > 0) emit changed();
}

ShownInContentPane::ShownInContentPane(QQuickItem* parent) : QQuickItem(parent) {}

ShownInContentPane::~ShownInContentPane() {
    if (panes_) panes_->forget(this);
}

void ShownInContentPane::setPanes(ContentPanes* panes) {
    if (panes_ == panes) return;
    if (panes_) panes_->forget(this);
    panes_ = panes;
    update();
    emit settingsChanged();
}

void ShownInContentPane::setPaneId(const QString& id) {
    if (id_ == id) return;
    id_ = id;
    update();
    emit settingsChanged();
}

void ShownInContentPane::setKind(const QString& kind) {
    const PaneKind next = kind == u"channel" ? PaneKind::channel : PaneKind::conversation;
    if (kind_ == next) return;
    kind_ = next;
    update();
    emit settingsChanged();
}

void ShownInContentPane::componentComplete() {
    QQuickItem::componentComplete();
    complete_ = true;
    update();
}

void ShownInContentPane::update() {
    if (complete_ && panes_) panes_->record(this, kind_, id_);
}

}  // namespace kavru::shell
