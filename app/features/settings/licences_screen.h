#pragma once

// The open-source licences page ("/settings/licences"): the components the
// program ships with, one row each; a chosen one shows its notice in place
// of the list, and back returns to the list before it leaves the page.

#include "features/settings/licence_notices.h"

#include <QObject>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru::account {
class AccountNavigator;
}

namespace kavru::settings {

class LicencesFacade final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList names READ names CONSTANT)
    Q_PROPERTY(bool noticeOpen READ noticeOpen NOTIFY changed)
    Q_PROPERTY(QString openName READ openName NOTIFY changed)
    Q_PROPERTY(QString openText READ openText NOTIFY changed)

public:
    LicencesFacade(std::vector<LicenceNotice> notices, account::AccountNavigator& navigator, QObject* parent = nullptr);

    QStringList names() const;
    bool noticeOpen() const { return open_.has_value(); }
    QString openName() const { return open_ ? notices_[*open_].name : QString(); }
    QString openText() const { return open_ ? notices_[*open_].text : QString(); }

    // Shows the notice at `index` of `names`; nothing for another index.
    Q_INVOKABLE void open(int index);
    // Back to the list from a notice, or off the page from the list.
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    std::vector<LicenceNotice> notices_;
    account::AccountNavigator& navigator_;
    std::optional<std::size_t> open_;
};

}  // namespace kavru::settings
