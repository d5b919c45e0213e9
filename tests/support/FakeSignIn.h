#pragma once

#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"

#include "app/AppState.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/LoginResult.h>

#include <QTest>

#include <memory>

// An application state reaching the fake sign-in realm, account service and
// notes service through its normal service addresses, made afresh for every
// test function.
class FakeSignIn
{
protected:
    // Starts the services and the state; false when either cannot start.
    bool start()
    {
        cloud = std::make_unique<FakeCloud>();
        if (!cloud->listen())
            return false;
        accounts = std::make_unique<FakeAccountService>(*cloud);
        accounts->createOwnGroup();
        notes = std::make_unique<FakeNotesService>(*cloud, accounts.get());
        qputenv("AUTH_BASE_URL", accounts->authBaseUrl().toUtf8());
        qputenv("ACCOUNT_API_URL", accounts->accountApiUrl().toUtf8());
        qputenv("SYNC_API_URL", notes->baseUrl().toString().toUtf8());

        state = std::make_unique<AppState>();
        return state->initialize();
    }

    // Waits until the state knows whether someone is signed in.
    bool waitForAuthState() const
    {
        return QTest::qWaitFor(
            [this] { return state->zorvAccount()->auth()->state() != ZorvAccount::AuthState::Unknown; });
    }

    // Signs in with the account the fake service holds.
    bool signIn()
    {
        bool done = false;
        state->zorvAccount()->auth()->login(
            accounts->email, accounts->password, [&](ZorvAccount::LoginResult) { done = true; });
        return QTest::qWaitFor([&] { return done && state->zorvAccount()->isAuthenticated(); }, 5000);
    }

    // How often the notes service was asked for changes.
    int pullCount() const
    {
        return cloud->requestCount("GET", notes->path(QStringLiteral("/sync/pull")))
            + cloud->requestCount("POST", notes->path(QStringLiteral("/sync/pull")));
    }

    // Signs out and drops the state while the services still answer.
    void dropState()
    {
        if (!state)
            return;
        state->zorvAccount()->auth()->logout();
        state.reset();
    }

    // Signs out first, so the next test starts signed out.
    void stop()
    {
        dropState();
        notes.reset();
        accounts.reset();
        cloud.reset();
    }

    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<FakeAccountService> accounts;
    std::unique_ptr<FakeNotesService> notes;
    std::unique_ptr<AppState> state;
};
