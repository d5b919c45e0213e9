/*
 * Chooses export or import linkage for the library's public symbols, depending on whether
 * ZORVUPDATE_LIBRARY is defined.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(ZORVUPDATE_LIBRARY)
#define ZORVUPDATE_EXPORT Q_DECL_EXPORT
#else
#define ZORVUPDATE_EXPORT Q_DECL_IMPORT
#endif
