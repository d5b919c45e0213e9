#pragma once

#include "store/Database.h"

#include <QString>

// What the "Database Error" box at start-up says, for why the store could not be used.
QString databaseErrorText(Database::Problem problem, const QString& dataDir);
