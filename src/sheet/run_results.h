#pragma once
// The run's results to take away, beside the review sheet: results.csv
// (UTF-8 with a byte-order mark, so that a spreadsheet reads it in every
// language) and results.json, a row per display of the run with its latest
// outcome. The run is the output folder's (records/output_folder.h); a
// display's latest outcome is its latest decided
// attempt there, or, never reached, its latest listing. Both files are
// written whole at each batch's end, with the sheet, and give the sheet its
// summary of the run.

#include <QString>

class OutputFolder;

#include <vector>

struct RunSummary {
    std::vector<int> batches; // the run's batch numbers, oldest first; empty without records
    int displays = 0;
    int clean = 0;   // saved with nothing to check
    int flagged = 0; // saved, to check
    int failed = 0;
    int not_reached = 0;
};

// Reads the run from the records and writes both files, each replacing the
// one before in one step. Throws DesktopError.
RunSummary write_run_results(const OutputFolder &folder);
