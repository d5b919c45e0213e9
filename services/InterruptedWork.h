#pragma once

#include "store/Repositories.h"

// What the program's own file work leaves behind when it is killed, put
// right at the next start, before anything writes: attachment files staged
// for rows that never came (or came, and the files were not moved into place
// yet), and the work folders it made in the temporary directory. Only the
// program's own leftovers are touched: named, marked and owned as its work
// folders are.
namespace InterruptedWork {

void settle(const Repositories& repositories);

} // namespace InterruptedWork
