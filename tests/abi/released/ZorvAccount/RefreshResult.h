#pragma once

namespace ZorvAccount {

// Outcome of a token refresh.
enum class RefreshResult : int {
    Success = 0,
    Rejected = 1, // the server refused the refresh token, or there is none to send
    TransientFailure = 2, // no answer, or an answer that says nothing about the token
};

} // namespace ZorvAccount
