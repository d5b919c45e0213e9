#pragma once

#include <ZorvAccount/account_export.h>

#include <QWidget>

#include <memory>

namespace ZorvAccount {

class Client;

// The account window: profile, family group, devices, sessions and account
// deletion, each on its own page. The caller makes it a window, sizes and
// shows it, and calls refresh() once; nothing is loaded before that.
class ZORVACCOUNT_EXPORT AccountScreen : public QWidget
{
    Q_OBJECT

public:
    // The pages in side-list order; a value is both the row and the page index.
    enum class Tab { Profile, Group, Devices, Security, DataPrivacy };
    Q_ENUM(Tab)

    // The client must outlive the window.
    explicit AccountScreen(Client* client, QWidget* parent = nullptr);
    ~AccountScreen() override;

    void refresh();
    void showTab(Tab tab);

Q_SIGNALS:
    // The server accepted the account's deletion; signing out is left to the
    // listener.
    void logoutRequested();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
