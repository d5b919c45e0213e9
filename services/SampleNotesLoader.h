#pragma once

#include "store/Repositories.h"

#include <QString>

// Seeds the store with ready-made notes: the welcome notes of a new
// database, and sample notes on request.
namespace SampleNotesLoader {

// Writes the three welcome notes unless they were written once already.
void insertWelcomeNotesIfFirstRun(const Repositories& repositories);
// Writes the seven sample notes; returns how many were written.
int loadSampleNotes(const Repositories& repositories);

// The small Markdown dialect the sample notes are held in, as a note body.
QString markdownToDeltaJson(const QString& markdown);

} // namespace SampleNotesLoader
