#pragma once

// What sits between a text channel's list and its composer: the slash menu
// of the channel's bot commands, the mention picker, and the command form
// that replaces the composer while a picked command is filled in. They
// follow the composer's field; the rules live in the community library,
// these objects only carry them to the view and back.

#include "base/async/lifetime.h"
#include "core/community/command_form_model.h"
#include "core/community/mention_picker_state.h"
#include "core/community/slash_menu.h"
#include "features/channel/channel_chat_row.h"
#include "shared/composer/composer_session.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kavru {
class ThemeController;
}  // namespace kavru

namespace kavru::channel {

using ChannelComposerSession = ComposerSession<ChannelChatRow>;

// The slash menu's items as the view draws them, in display order: a
// heading per bot ({heading: true, key, botId, name, stateText}) followed by
// its commands ({heading: false, key, row, botId, command, blanks,
// description}); rows are numbered across groups.
QVariantList slashMenuItems(const AppLocalizations& texts, const std::vector<community::SlashMenuGroup>& groups);

// The mention picker's rows: {key, kind ("member", "role", "everyone"),
// label, handle (shown only when it differs from the label), colour (a
// "#rrggbb" or empty), bot}.
QVariantList mentionPickerItems(const std::vector<MentionCandidate>& candidates);

// A message text split at its plain-text mentions, as mention runs for the
// link text: a mention is a "user" run without an id.
QVariantList plainMentionRuns(const QString& text);

// "ChannelMentions": the plain-text mentions of a text, for the views.
class ChannelMentions final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QVariantList plainRuns(const QString& text) const;
};

// The composer's picked command made: the command's first blank filled from
// what was typed after the command name.
CommandDraft pickedDraft(const community::SlashPick& pick, const QString& composerText);

// The people, roles and channels the command form's pickers offer.
struct ChannelBlankSources {
    std::vector<community::BlankOption> members;
    std::vector<community::BlankOption> roles;
    std::function<QCoro::Task<std::vector<community::BlankOption>>()> channels;
};

// One picker sheet of a command blank: the options given, or loaded when
// it opens, and the search over them from nine options.
class CommandPickerSheet final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // "loading", "failed", "empty" or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool hasSearch READ hasSearch NOTIFY changed)
    // The options the search lets through: {key, label, subLabel, icon, bot}.
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
public:
    CommandPickerSheet(QString blank, QString title, std::optional<std::vector<community::BlankOption>> options,
                       QObject* parent = nullptr);
    ~CommandPickerSheet() override;

    QString title() const { return title_; }
    QString phase() const;
    bool hasSearch() const { return community::pickerHasSearch(all_.size()); }
    QVariantList options() const;
    const QString& blank() const { return blank_; }

    // Loads the options; a failure shows its line.
    void load(std::function<QCoro::Task<std::vector<community::BlankOption>>()> loader);
    Q_INVOKABLE void search(const QString& query);
    // A tap on the shown option at `index`.
    Q_INVOKABLE void choose(int index);

    std::function<void(const community::BlankOption&)> onChosen;

signals:
    void changed();

private:
    QCoro::Task<> loadInto(std::function<QCoro::Task<std::vector<community::BlankOption>>()> loader);

    QString blank_;
    QString title_;
    bool loading_ = false;
    bool failed_ = false;
    std::vector<community::BlankOption> all_;
    std::vector<community::BlankOption> shown_;
    QString query_;
    Lifetime lifetime_;
};

// The form of one picked command: its shown blanks with their labels,
// typed texts and picks, "More", Enter and the pickers. Every change of the
// draft goes back through `onChange`.
class CommandFormFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString command READ command CONSTANT)
    Q_PROPERTY(QString botName READ botName CONSTANT)
    // {key, name, labelLine, hint, kind, typed, text, picked, invalid,
    // required, clearable}, in the command's order.
    Q_PROPERTY(QVariantList blanks READ blanks NOTIFY changed)
    Q_PROPERTY(bool offersMore READ offersMore NOTIFY changed)
    Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The field that takes the focus when the form opens; empty: the form.
    Q_PROPERTY(QString firstFocus READ firstFocus CONSTANT)
    Q_PROPERTY(kavru::channel::CommandPickerSheet* sheet READ sheet NOTIFY sheetChanged)
public:
    CommandFormFacade(CommandDraft draft, ChannelBlankSources sources, std::function<const AppLocalizations&()> texts,
                      QObject* parent = nullptr);
    ~CommandFormFacade() override;

    const CommandDraft& draft() const { return draft_; }
    QString command() const { return draft_.command().token(); }
    QString botName() const { return draft_.bot().name(); }
    QVariantList blanks() const;
    bool offersMore() const { return model_.offersMore(); }
    QString moreLabel() const { return model_.moreLabel(texts_()); }
    bool ready() const { return draft_.ready(); }
    QString firstFocus() const;
    CommandPickerSheet* sheet() const { return sheet_.get(); }

    // The text of a typed field changed: what the field may hold of it.
    Q_INVOKABLE QString typed(const QString& name, const QString& text);
    Q_INVOKABLE void showMore();
    Q_INVOKABLE void clearPick(const QString& name);
    // Opens the picker sheet of a picked blank.
    Q_INVOKABLE void openPicker(const QString& name);
    Q_INVOKABLE void closePicker();
    // Enter: {action: "ignored", "nothing", "send", "openPicker" or "focus",
    // key: the blank's field key}. `focused` is the blank whose field has
    // the focus, empty for the form itself.
    Q_INVOKABLE QVariantMap enter(const QString& focused, bool shift, bool composing);
    Q_INVOKABLE void send();
    Q_INVOKABLE void close();

    std::function<void(const CommandDraft&)> onChange;
    std::function<void(const CommandDraft&)> onSend;
    std::function<void()> onClose;

signals:
    void changed();
    void sheetChanged();

private:
    community::BlankStatusOf statusOf() const;
    const CommandBlank* blankNamed(const QString& name) const;
    void setDraft(CommandDraft next);

    CommandDraft draft_;
    ChannelBlankSources sources_;
    std::function<const AppLocalizations&()> texts_;
    community::CommandFormModel model_;
    std::unique_ptr<CommandPickerSheet> sheet_;
};

// The slash menu, the mention picker and the command form of one channel
// view, over its composer session.
class ChannelPopups final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool slashShown READ slashShown NOTIFY slashChanged)
    Q_PROPERTY(QVariantList slashItems READ slashItems NOTIFY slashChanged)
    Q_PROPERTY(int slashHighlight READ slashHighlight NOTIFY slashChanged)
    Q_PROPERTY(bool mentionShown READ mentionShown NOTIFY mentionChanged)
    Q_PROPERTY(QVariantList mentionItems READ mentionItems NOTIFY mentionChanged)
    // -1 while nothing is highlighted.
    Q_PROPERTY(int mentionHighlight READ mentionHighlight NOTIFY mentionChanged)
    // The open command form, or null while the composer shows.
    Q_PROPERTY(kavru::channel::CommandFormFacade* form READ form NOTIFY formChanged)
public:
    ChannelPopups(ChannelComposerSession& session, std::function<const AppLocalizations&()> texts,
                  QObject* parent = nullptr);
    ~ChannelPopups() override;

    // What the ready channel offers: its command bots (the menu is off
    // without any), and the people and roles mentions and blanks name.
    void setCommandBots(std::vector<CommandBot> bots);
    void setDirectory(std::vector<std::pair<QString, QString>> names, std::map<QString, QString> handles,
                      std::set<QString> bots);
    void setRoles(std::vector<Role> roles);
    // Whether the channel is ready; neither list shows before.
    void setReady(bool ready);
    void setChannelLoader(std::function<QCoro::Task<std::vector<community::BlankOption>>()> loader);

    bool slashShown() const { return slashOn() && !slash_.shown().empty(); }
    QVariantList slashItems() const;
    int slashHighlight() const { return slash_.highlight(); }
    bool mentionShown() const { return ready_ && mention_.shownCount() > 0; }
    QVariantList mentionItems() const;
    int mentionHighlight() const { return mention_.highlight().value_or(-1); }
    CommandFormFacade* form() const { return form_.get(); }
    // A message text's mention tokens as chips, named through the directory.
    Q_INVOKABLE QVariantList chipRuns(const QString& text) const;

    // A key pressed in the composer: offered to the slash menu, then to the
    // mention picker; true when one of them took it.
    Q_INVOKABLE bool composerKey(int key);
    Q_INVOKABLE void hoverSlash(int row);
    Q_INVOKABLE void pickSlash(int row);
    Q_INVOKABLE void hoverMention(int index);
    Q_INVOKABLE void pickMention(int index);

    // The filled command goes to the channel.
    std::function<void(const CommandDraft&)> onCommand;

signals:
    void slashChanged();
    void mentionChanged();
    void formChanged();

private:
    bool slashOn() const;
    void fieldChanged();
    void sessionChanged();
    void follow();
    void pick(const community::SlashPick& pick);
    void openForm();
    void closeForm();
    std::vector<MentionCandidate> candidates() const;
    std::vector<MentionRole> mentionRoles() const;
    ChannelBlankSources sources() const;

    ChannelComposerSession& session_;
    std::function<const AppLocalizations&()> texts_;
    bool ready_ = false;
    std::vector<CommandBot> commandBots_;
    std::vector<std::pair<QString, QString>> names_;
    std::map<QString, QString> handles_;
    std::vector<Role> roles_;
    std::set<QString> bots_;
    std::function<QCoro::Task<std::vector<community::BlankOption>>()> channelLoader_;
    community::ChannelSlashMenuState slash_;
    bool slashWasOn_ = false;
    community::ChannelMentionPickerState mention_;
    std::vector<MentionCandidate> shownCandidates_;
    std::unique_ptr<CommandFormFacade> form_;
};

}  // namespace kavru::channel
