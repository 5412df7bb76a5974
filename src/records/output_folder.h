#pragma once
// A run's output folder, and the one place that knows its layout:
//
//   P101.png, P101(1).png ...        the pictures, one current per display
//   capture-log.txt                  every batch's whole log
//   index.html                       the review sheet
//   results.csv, results.json        the run's results to take away
//   earlier-attempts/                P101.attempt-1.png ...: pictures a
//                                    later batch replaced
//   .review-sheet/                   hidden:
//     batch-0001.jsonl               a batch's records
//     batch-0001.html                its part of the sheet
//     batch-0001-7.same.png          the marks of a "same as" picture
//     compare-0001.jsonl             a comparison with an earlier run
//     writer.lock                    the copy of the tool writing the folder
//
// and the one reader of "the run" it holds. The run is the folder's newest
// fresh batch with the continued and redone batches after it (records that
// cannot be read are passed over, not taken for a run's start); the folder's
// pictures are each display's latest picture of any batch (a fresh batch
// into a used folder does not take the earlier run's pictures away); the
// sheet shows every batch of the folder.
//
// Everything read back is treated as input that may be damaged or edited
// by hand: a record counts only for a display of the list it is read
// against, a picture only when it is a plain file directly in the folder
// under the name the tool gives that display, and a line longer than any
// record of the tool is passed over without being held.

#include "records/review_sheet_types.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

inline const QString REVIEW_SHEET_NAME = QStringLiteral("index.html");
inline const QString REVIEW_RECORDS_DIR = QStringLiteral(".review-sheet");
inline const QString EARLIER_ATTEMPTS_DIR = QStringLiteral("earlier-attempts");
inline const QString CAPTURE_LOG_NAME = QStringLiteral("capture-log.txt");
inline const QString RESULTS_CSV_NAME = QStringLiteral("results.csv");
inline const QString RESULTS_JSON_NAME = QStringLiteral("results.json");

// What the folder holds of its run, read from the records.
struct RunFolder {
    bool has_records = false; // the tool's records are there: an output folder of the tool
    // Each display with a picture in the folder: the file name of its
    // latest picture.
    std::map<QString, QString> pictures;
    // Every picture file name a record of the folder gives its own display
    // (whether or not that display is in the list read against).
    std::set<QString> claimed;
    // The names of the run whose latest attempt failed or was flagged, in
    // the run's order, each once.
    QStringList failed_or_flagged;

    // What the reading passed over. Records naming a display that is not
    // in the list read against, each name counted once:
    int foreign_names = 0;
    // Records whose picture is not a plain file of the folder named for
    // its display:
    int foreign_pictures = 0;
    int damaged_lines = 0; // cut short, not JSON, too long
    // Batches whose records cannot be read, or are of a later version.
    QStringList problems;
};

class OutputFolder
{
public:
    // The folder this copy of the tool writes.
    explicit OutputFolder(const QString &root);
    // Another folder (an earlier run to compare with): only read, and read
    // as the damaged input it may be. Its writing calls throw DesktopError.
    static OutputFolder open_read_only(const QString &root);

    const QString &root() const { return root_; }
    bool read_only() const { return read_only_; }
    // The tool's records are there.
    bool has_records_dir() const;

    // Full paths.
    QString picture(const QString &file) const; // a file name directly in the folder
    // Where a new picture of `display` goes: {stem}.png, or {stem}(n).png
    // with the first free n.
    QString new_picture(const QString &display) const;
    QString sheet() const;
    QString log_file() const;
    QString results_csv() const;
    QString results_json() const;
    QString records_dir() const;
    QString records(int batch) const;
    QString part(int batch) const;
    QString mask(const QString &mask_name) const;
    QString comparison(int number) const;
    QString lock_file() const;
    QString earlier_attempts_dir() const;
    // Relative to the folder: earlier-attempts/{stem}.attempt-{n}.png.
    static QString earlier_attempt(const QString &stem, int n);
    // A mask as the sheet links it, relative to index.html.
    static QString mask_href(const QString &mask_name);
    static QString records_name(int batch);
    static QString part_name(int batch);
    static QString mask_name(int batch, int decided);

    // The records folder, made (and hidden) when missing. Throws
    // DesktopError, also when the folder itself is gone.
    QString make_records_dir() const;
    // The earlier-attempts folder, made when missing. Throws DesktopError.
    void make_earlier_attempts_dir() const;

    // The numbers of the batches with records or a part, ascending. Lists
    // the records folder by name only: its masks cost nothing to pass.
    std::vector<int> batch_numbers() const;
    // The numbers of the run's batches (the newest fresh batch and those
    // after it), ascending; batches whose records cannot be read are not
    // among them, and the run goes on past them.
    std::vector<int> run_batch_numbers() const;
    // The numbers of the comparisons with earlier runs, ascending.
    std::vector<int> comparison_numbers() const;

    // The folder's run. With `displays`, only records of those names count
    // (the display list the folder is continued or redone with); the others
    // are counted in foreign_names.
    RunFolder read_run(const QStringList *displays = nullptr) const;
    // Whether the run has a failed or flagged name, without keeping names.
    bool run_has_failed_or_flagged() const;

    // The display's earlier picture in the folder for a batch that does it
    // again: its recorded picture, or else a `{stem}.png` that no record
    // claims (saved by a process that ended before it could record it).
    QString earlier_picture(const RunFolder &run, const QString &name) const;

    // Whether `file` is a name this tool gives a picture of `display`:
    // `{stem}.png` or `{stem}(n).png`, a plain name with no folder part.
    static bool is_picture_name_of(const QString &file, const QString &display);

private:
    OutputFolder(const QString &root, bool read_only);
    void require_writable() const;

    QString root_;
    bool read_only_ = false;
};

// "1 record names" / "3 records name": the count with its noun and verb.
QString records_count_text(int count);
