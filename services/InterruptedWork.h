#pragma once

#include "store/Repositories.h"

// What the program's own file work leaves behind when it is killed, put
// right at the next start, before anything writes: attachment files staged
// for rows that never came (or came, and the files were not moved into place
// yet), and the working folders earlier versions made in the temporary
// directory for a backup or an unpacked archive. Only the program's own
// leftovers are touched: recognised by their names and owned by the user.
namespace InterruptedWork {

void settle(const Repositories& repositories);

} // namespace InterruptedWork
