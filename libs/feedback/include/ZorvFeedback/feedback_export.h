/*
 * Exports the library's symbols when it is being built, and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(ZORVFEEDBACK_LIBRARY)
#define ZORVFEEDBACK_EXPORT Q_DECL_EXPORT
#else
#define ZORVFEEDBACK_EXPORT Q_DECL_IMPORT
#endif
