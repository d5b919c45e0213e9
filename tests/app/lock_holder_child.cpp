// Holds the lock of a data directory in a process of its own, for tests that
// kill it. Prints "locked" or "held elsewhere", then waits until its standard
// input closes.
//   lock_holder_child <data directory>
#include "app/DataDirectoryLock.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    DataDirectoryLock lock(QString::fromLocal8Bit(argv[1]));
    const bool locked = lock.tryLock() == DataDirectoryLock::Result::Locked;
    std::puts(locked ? "locked" : "held elsewhere");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) { }
    return locked ? 0 : 1;
}
