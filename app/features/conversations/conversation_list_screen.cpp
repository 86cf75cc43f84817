#include "features/conversations/conversation_list_screen.h"

#include "core/network/refusal_texts.h"
#include "features/conversations/conversation_verbs.h"
#include "features/conversations/start_chat_screen.h"
#include "l10n/app_localizations.h"
#include "shared/theme/theme_controller.h"

namespace kavru::conversations {

namespace {

constexpr TextPair kNotSignedIn{"Not signed in", "Oturum açık değil"};
constexpr TextPair kCouldNotRefresh{"Couldn't refresh your chats.", "Sohbetlerin yenilenemedi."};

QString failureLine(const std::exception_ptr& error, const AppLocalizations& texts) {
    if (std::optional<QString> line = requestFailureLine(texts, error)) return *line;
    return kCouldNotRefresh.pick(texts);
}

}  // namespace

QVariant ConversationRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ConversationRowView& row = rowAt(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case TimeLabelRole:
        return row.timeLabel;
    case UnreadRole:
        return static_cast<int>(row.unreadCount);
    case GroupRole:
        return row.isGroup;
    case PeerIdRole:
        return row.peerId;
    case MemberCountRole:
        return static_cast<int>(row.memberCount);
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationRowsModel::roleNames() const {
    return {{IdRole, "conversationId"},  {TitleRole, "title"},
            {SubtitleRole, "subtitle"},  {TimeLabelRole, "timeLabel"},
            {UnreadRole, "unreadCount"}, {GroupRole, "isGroup"},
            {PeerIdRole, "peerId"},      {MemberCountRole, "memberCount"}};
}

ConversationRowView rowViewOf(const ConversationListRow& row, const AppLocalizations& texts,
                              ConversationTimeLabels& times, NoticeWording noticeText) {
    ConversationRowView view;
    view.id = row.id;
    view.title = rowTitleIn(row, texts);
    view.subtitle = rowSubtitleIn(row, texts, noticeText);
    view.timeLabel = times.labelOf(row.lastMessageAt);
    view.unreadCount = row.unreadCount;
    view.isGroup = row.isGroup();
    view.peerId = row.peerId;
    view.memberCount = row.memberCount.value_or(-1);
    return view;
}

ConversationRowView rowViewOf(const ConversationListRow& row, const AppLocalizations& texts, const QDateTime& now,
                              bool use24Hour, NoticeWording noticeText, const QTimeZone& zone) {
    ConversationTimeLabels times(now, texts.localeName(), use24Hour, zone);
    return rowViewOf(row, texts, times, noticeText);
}

QString chatWorkspaceLayoutName(double width) {
    switch (chatWorkspaceLayoutFor(width)) {
    case shell::PaneLayout::docked:
        return QStringLiteral("docked");
    case shell::PaneLayout::split:
        return QStringLiteral("split");
    case shell::PaneLayout::single:
        break;
    }
    return QStringLiteral("single");
}

ConversationListFacade::ConversationListFacade(ConversationListBloc& list, ChatWorkspaceCubit& workspace,
                                               ConversationPanes& panes, ConversationNavigation& navigation,
                                               shell::ContentPanes& contentPanes, ThemeController& theme, Clock& clock,
                                               NoticeWording noticeText, std::unique_ptr<ConversationFlows> flows,
                                               std::unique_ptr<ConversationVerbs> verbs,
                                               account::SettingsCategoryDoor& settings, QObject* parent)
    : StateFacade(parent),
      list_(list),
      workspace_(workspace),
      panes_(panes),
      navigation_(navigation),
      contentPanes_(contentPanes),
      theme_(theme),
      clock_(clock),
      noticeText_(noticeText),
      settings_(settings),
      flows_(std::move(flows)),
      verbs_(std::move(verbs)) {
    follow<ConversationListState>(list_, [this](const ConversationListState&) { onList(); });
    follow<ChatWorkspaceState>(workspace_, [this](const ChatWorkspaceState&) { placePanes(); });
    connect(&theme_, &ThemeController::languageChanged, this, [this] {
        rebuildRows();
        emit stateChanged();
    });
    rebuildRows();
    placePanes();
}

ConversationListFacade::~ConversationListFacade() {
    stopFollowing();
    // The panes' screens close their holders as they go.
    if (chat_.screen) chat_.screen->close();
    if (info_.screen) info_.screen->close();
}

QObject* ConversationListFacade::flows() const {
    return flows_.get();
}

QObject* ConversationListFacade::conversationVerbs() const {
    return verbs_.get();
}

QString ConversationListFacade::status() const {
    const ConversationListState& state = list_.state();
    if (std::holds_alternative<ConversationListReady>(state)) return QStringLiteral("ready");
    if (std::holds_alternative<ConversationListError>(state)) return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString ConversationListFacade::errorText() const {
    const auto* error = std::get_if<ConversationListError>(&list_.state());
    if (!error) return {};
    const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
    if (error->notSignedIn) return kNotSignedIn.pick(texts);
    return failureLine(error->error, texts);
}

QString ConversationListFacade::failureText() const {
    const auto* ready = std::get_if<ConversationListReady>(&list_.state());
    if (!ready || !ready->failure) return {};
    return failureLine(ready->failure, lookupAppLocalizations(theme_.language()));
}

bool ConversationListFacade::showDeviceBanner() const {
    const auto* ready = std::get_if<ConversationListReady>(&list_.state());
    return ready && ready->showDeviceBanner;
}

const ConversationListRow* ConversationListFacade::selectedRow() const {
    const auto& selected = workspace_.state().selectedId;
    const auto* ready = std::get_if<ConversationListReady>(&list_.state());
    if (!selected || !ready) return nullptr;
    for (const ConversationListRow& row : ready->rows) {
        if (row.id == *selected) return &row;
    }
    return nullptr;
}

bool ConversationListFacade::showsPaneGround() const {
    return workspace_.state().selectedId && !selectedRow() &&
           !std::holds_alternative<ConversationListError>(list_.state());
}

QString ConversationListFacade::selectedTitle() const {
    const ConversationListRow* row = selectedRow();
    return row ? rowTitleIn(*row, lookupAppLocalizations(theme_.language())) : QString();
}

bool ConversationListFacade::selectedIsGroup() const {
    const ConversationListRow* row = selectedRow();
    return row && row->isGroup();
}

QString ConversationListFacade::selectedPeerId() const {
    const ConversationListRow* row = selectedRow();
    return row ? row->peerId : QString();
}

int ConversationListFacade::selectedMemberCount() const {
    const ConversationListRow* row = selectedRow();
    return row && row->memberCount ? static_cast<int>(*row->memberCount) : -1;
}

bool ConversationListFacade::showsInfoPane() const {
    return selectedIsGroup() && workspace_.state().infoOpen;
}

void ConversationListFacade::load() {
    list_.add(ConversationListLoadRequested{});
}

void ConversationListFacade::refresh() {
    list_.add(ConversationListRefreshRequested{});
}

void ConversationListFacade::dismissBanner() {
    list_.add(ConversationListDeviceBannerDismissed{});
}

void ConversationListFacade::reviewDevices(bool compactWindow) {
    dismissBanner();
    settings_.open(QStringLiteral("devices"), QStringLiteral("/settings/devices"), compactWindow);
}

void ConversationListFacade::open(const QString& conversationId, bool compact) {
    if (compact) {
        navigation_.push(QStringLiteral("/chat/") + conversationId);
        return;
    }
    workspace_.select(conversationId);
}

void ConversationListFacade::pushStartChat() {
    navigation_.push(QStringLiteral("/chat/start"));
}

void ConversationListFacade::onList() {
    rebuildRows();
    if (const auto* ready = std::get_if<ConversationListReady>(&list_.state());
        ready && workspace_.state().selectedId) {
        QStringList ids;
        for (const ConversationListRow& row : ready->rows) ids << row.id;
        workspace_.reconcile(ids);
    }
    placePanes();
}

void ConversationListFacade::rebuildRows() {
    std::vector<ConversationRowView> views;
    if (const auto* ready = std::get_if<ConversationListReady>(&list_.state())) {
        const AppLocalizations& texts = lookupAppLocalizations(theme_.language());
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_.nowMs());
        // The system zone looked up once: every lookup reads the file system.
        ConversationTimeLabels times(now, texts.localeName(), theme_.use24HourClock(), QTimeZone::systemTimeZone());
        views.reserve(ready->rows.size());
        for (const ConversationListRow& row : ready->rows) views.push_back(rowViewOf(row, texts, times, noticeText_));
    }
    rows_.setRows(std::move(views));
}

namespace {

// Closes a pane's screen now and destroys it a loop turn later, once the
// view that showed it has let go of its facade.
void retire(std::unique_ptr<shell::RouteScreen> screen, QObject* context) {
    if (!screen) return;
    screen->close();
    std::shared_ptr<shell::RouteScreen> held(std::move(screen));
    QMetaObject::invokeMethod(
        context, [held] {}, Qt::QueuedConnection);
}

}  // namespace

void ConversationListFacade::placePanes() {
    const ConversationListRow* row = selectedRow();
    const QString chatFor = row ? row->id : QString();
    const QString infoFor = row && showsInfoPane() ? row->id : QString();
    bool changed = false;
    if (chatFor != chatFor_) {
        retire(std::move(chat_.screen), this);
        chat_ = chatFor.isEmpty() ? ConversationPane{} : panes_.chatPane(chatFor, ConversationFacts::ofListRow(*row));
        chatFor_ = chatFor;
        changed = true;
    }
    if (infoFor != infoFor_) {
        retire(std::move(info_.screen), this);
        info_ = infoFor.isEmpty() ? ConversationPane{} : panes_.groupInfoPane(infoFor);
        infoFor_ = infoFor;
        changed = true;
    }
    if (changed) emit panesChanged();
}

}  // namespace kavru::conversations
