// Another process writing to the store, as a second program of the user's
// would: again and again it takes the write lock (BEGIN IMMEDIATE), writes a
// row, keeps the lock for <held ms>, commits, and leaves the store alone for
// <free ms>, until it is killed. It tells "held" on standard output the first
// time it holds the lock.
//
// Usage: services_lock_holder <database> <held ms> <free ms>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

bool run(sqlite3* connection, const char* statement)
{
    return sqlite3_exec(connection, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const auto held = std::chrono::milliseconds(std::atoi(argv[2]));
    const auto free = std::chrono::milliseconds(std::atoi(argv[3]));
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(argv[1], &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 3;
    // Waits for the lock as long as the test's writer may hold it.
    sqlite3_busy_timeout(connection, 120000);
    bool told = false;
    for (long round = 0;; ++round) {
        if (!run(connection, "BEGIN IMMEDIATE"))
            return 4;
        char* write = sqlite3_mprintf(
            "INSERT OR REPLACE INTO preferences (key, value) VALUES ('lock_holder_round', '%ld')", round);
        const bool wrote = run(connection, write);
        sqlite3_free(write);
        if (!wrote)
            return 5;
        if (!told) {
            std::printf("held\n");
            std::fflush(stdout);
            told = true;
        }
        std::this_thread::sleep_for(held);
        if (!run(connection, "COMMIT"))
            return 6;
        std::this_thread::sleep_for(free);
    }
}
