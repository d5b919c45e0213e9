#pragma once

#include <QtGlobal>

// The most heap memory the program had in use at once, in kB; -1 where it is
// not measured.
qint64 heapHighWaterKilobytes();
