#pragma once

// The open command menu as QML sees it: the field's text, the groups as
// rows (captions and hits), the selection, and the keys it takes. It loads
// a fresh index when it opens and searches the empty one until then.

#include "base/async/lifetime.h"
#include "base/state/keyed_list_model.h"
#include "features/shell/command_search.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kavru::shell {

struct CommandMenuRow {
    QString key;
    bool caption = false;
    QString title;
    QString subtitle;
    // "person", "chat", "channel", "server", "startChat"; empty for captions.
    QString kind;
    // The picture's id (user, conversation or server) or the channel kind.
    QString face;
    // Index among the hits (captions: -1).
    int hit = -1;
    bool selected = false;
    bool operator==(const CommandMenuRow&) const = default;
};

// Roles: rowKey, caption, title, subtitle, kind, face, hitIndex, selected.
class CommandMenuRows final : public KeyedListModel<CommandMenuRow> {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        CaptionRole,
        TitleRole,
        SubtitleRole,
        KindRole,
        FaceRole,
        HitRole,
        SelectedRole
    };
    using KeyedListModel::KeyedListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const CommandMenuRow& row) const override { return row.key; }
};

class CommandMenuFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(int selection READ selection NOTIFY changed)
    // The row index of the selected hit (for scrolling it into view).
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY changed)
    Q_PROPERTY(int hitCount READ hitCount NOTIFY changed)
    Q_PROPERTY(bool blank READ blank NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    CommandMenuFacade(CommandIndexLoader& loader, QString language, bool primaryIsCommand, QObject* parent = nullptr);
    ~CommandMenuFacade() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    QObject* rows() { return &rows_; }
    int selection() const { return selection_; }
    int selectedRow() const;
    int hitCount() const { return static_cast<int>(hits_.size()); }
    bool blank() const { return text_.trimmed().isEmpty(); }
    bool loaded() const { return loaded_; }

    // A key press on the menu; true when the menu took it.
    Q_INVOKABLE bool handleKey(int key, int modifiers);
    // A click on a hit row.
    Q_INVOKABLE void choose(int hitIndex);
    Q_INVOKABLE void dismiss();

    const std::vector<CommandHit>& hits() const { return hits_; }

signals:
    void changed();
    // The menu ended: with a hit, or with none (-1).
    void finished(int hitIndex);

private:
    QCoro::Task<> load(CommandIndexLoader& loader);
    void refresh();
    void publishRows();

    QString language_;
    bool primaryIsCommand_;
    QString text_;
    CommandIndex index_;
    std::unique_ptr<CommandSearch> search_;
    std::vector<CommandGroup> groups_;
    std::vector<CommandHit> hits_;
    int selection_ = 0;
    bool loaded_ = false;
    bool finished_ = false;
    CommandMenuRows rows_;
    Lifetime lifetime_;
};

}  // namespace kavru::shell
