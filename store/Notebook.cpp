/*
 * A notebook counts as deleted exactly when it carries a deletion time.
 */
#include "store/Notebook.h"

bool Notebook::isDeleted() const
{
    return deletedAt.has_value();
}
