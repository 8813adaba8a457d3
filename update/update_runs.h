// The update utility's runs, one code path for both kinds of source, each phase
// driven by the kind's row of the table in source_kind.h. Each declaration
// names the file that defines it.
#pragma once

#include <cstdint>

#include "common/file_system.h"
#include "update/screen/effects.h"
#include "update/source_kind.h"

namespace bramble {

// What every phase works with: the files and the screen.
struct UpdateContext {
  FileSystem& files;
  Ui& ui;
};

// What the merge pass did; handed to the completion step.
struct MergeCounts {
  long long added = 0;      // games appended to the database
  long long modified = 0;   // matched games rewritten (Yes or Change all)
  long long differing = 0;  // matched games found to differ, whatever the answer
  friend bool operator==(const MergeCounts&, const MergeCounts&) = default;
};

// update_runs.cpp: the update run of `kind` (the catalogue or the update
// file, see source_kind.h): preparation, then on Yes the merge and the
// completion.
void RunUpdate(UpdateContext& context, SourceKind kind);

// preparation.cpp: finds and checks the source, backs the database up, asks
// "Continue with update (Y/N)?". True on Yes; on false the run has ended and
// its closing key wait has taken place.
bool PrepareUpdate(UpdateContext& context, SourceKind kind);

// merge.cpp: merges the source into system/msx.bin, prompting for every
// differing game.
MergeCounts MergeIntoDatabase(UpdateContext& context, SourceKind kind);

// completion.cpp: the no-change screen, or the cache reset, the counts, the
// sort and the restart notice; returns after the user's key. With
// `sort_pending` (an earlier run's sort was cut short) the database is
// sorted on the update screen even when the merge found nothing, unless it
// is found in order.
void CompleteUpdate(UpdateContext& context, SourceKind kind, const MergeCounts& counts,
                    bool sort_pending = false);

// sort.cpp: exchange sort of system/msx.bin by title, with the running
// percentage at (column, row): on a copy written back into the database
// where there is room for one, in place otherwise; the mark goes once the
// database is sorted and on the disk. A database already in order is not
// written. Returns the number of exchanges.
std::uint64_t SortDatabase(UpdateContext& context, int column, int row);

// sort.cpp: the mark, system/msx.srt, made (or, where one stands, given the
// room for its journal) before the merge's first write.
void MarkSortPending(FileSystem& files);

// sort.cpp: what a run finds of an earlier run's sort, put right before
// anything else: an exchange in place cut short is completed, a sorted copy
// in the mark is written back. True when the database is still to be
// sorted (the mark stands).
bool FinishInterruptedSort(FileSystem& files);

// sort.cpp: true, and the mark gone, when the database is in title order
// (put on the disk first).
bool DatabaseFoundInOrder(FileSystem& files);

// startup.cpp: the main routine of the update utility: opening wipe and
// banner, mode from the control file, the run or the refusal screen, the
// hand-back of "loader", the closing wipe. A failure is thrown as Failure.
void RunUpdateUtility(UpdateContext& context);

// startup.cpp: RunUpdateUtility with the standard failure report written on
// the screen when it fails. Returns the program's exit code (0).
int UpdateProgram(UpdateContext& context);

}  // namespace bramble
