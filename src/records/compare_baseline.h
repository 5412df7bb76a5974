#pragma once
// The comparison with an earlier run, on the side of the run's folders: the
// baseline and the current run read from their folders' records, and where
// the comparison's own records go. The one place that reads another run's
// folder for it.

#include "records/review_sheet_types.h"
#include "compare/display_comparison.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <set>

// Why a folder cannot be the baseline.
enum class BaselineRefusal {
    Missing,         // there is no such folder
    SameFolder,      // it is the output folder itself
    NotOutputFolder, // it has no records: another program's folder
    Damaged,         // its records cannot be read
    NoPictures,      // it holds no picture of a display
};

// The baseline from an output folder of the tool; nullopt with the reason
// in `why` when it cannot be one. Reads only.
std::optional<Baseline> read_baseline(const QString &folder, const QString &current,
                                      BaselineRefusal &why);

// The current run of `save_dir` as a comparison sees it: each display of
// its records, by name, with its latest attempt.
std::map<QString, RunDisplay> read_run_displays(const QString &save_dir);

// What a batch's decided entry is to the comparison.
RunDisplay run_display_of(const QString &save_dir, const SheetEntry &entry, const QImage &picture);

// Opens the next comparison's records in the folder's records folder.
// Throws DesktopError or std::runtime_error.
std::unique_ptr<ComparisonRecorder> open_comparison_records(const QString &save_dir,
                                                            const QString &baseline_folder);

// The comparison outcomes the sheet shows: those against the baseline of
// the folder's newest comparison, each display's latest, from every
// comparison against that baseline, oldest first. Empty when none.
std::optional<RecordedComparison> latest_comparison(const QString &save_dir);
