/*
 * Exports library symbols when ZORVACCOUNT_LIBRARY is defined, imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(ZORVACCOUNT_LIBRARY)
#define ZORVACCOUNT_EXPORT Q_DECL_EXPORT
#else
#define ZORVACCOUNT_EXPORT Q_DECL_IMPORT
#endif
