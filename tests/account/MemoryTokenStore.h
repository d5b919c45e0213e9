/*
 * Implements the token store on a shared in-memory hash. Setting failing on the shared State makes
 * every read miss and every write or remove return false, while the counters still record each
 * attempt.
 */
#pragma once

#include <ZorvAccount/TokenStore.h>

#include <QHash>

#include <memory>

// Token store in memory, shared with the test through a state object so the
// test can look inside after handing ownership to a TokenManager.
class MemoryTokenStore : public ZorvAccount::TokenStore
{
public:
    struct State
    {
        QHash<QString, QString> values;
        bool failing = false;
        int writes = 0;
        int removes = 0;
        int removeAlls = 0;
    };

    explicit MemoryTokenStore(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }

    std::optional<QString> read(const QString& key) override
    {
        // A failing store reads as empty, the same as for a missing key.
        if (m_state->failing || !m_state->values.contains(key))
            return std::nullopt;
        return m_state->values.value(key);
    }

    bool write(const QString& key, const QString& value) override
    {
        // Counted before the failing check, so refused writes are counted too.
        ++m_state->writes;
        if (m_state->failing)
            return false;
        m_state->values.insert(key, value);
        return true;
    }

    bool remove(const QString& key) override
    {
        ++m_state->removes;
        if (m_state->failing)
            return false;
        m_state->values.remove(key);
        return true;
    }

    void removeAll() override
    {
        ++m_state->removeAlls;
        // Counts the call, then leaves the removal itself to the base class.
        TokenStore::removeAll();
    }

private:
    std::shared_ptr<State> m_state;
};
