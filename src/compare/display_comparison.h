#pragma once
// One display of this run against the same display name of an earlier run
// (the baseline): its outcome, where it changed, and what was left out
// (both runs' command box, title strip and windows above Kelvane, and both
// runs' live regions). The outcomes are recorded a line each as they are
// decided, beside the run's other records, so a process that ends midway
// keeps what it decided.

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

enum class ComparisonOutcome { Unchanged, Changed, New, Missing, SizeChanged, NotCompared };
// "unchanged", "changed", "new", "missing", "size-changed", "not-compared".
const char *comparison_outcome_key(ComparisonOutcome outcome);
std::optional<ComparisonOutcome> comparison_outcome_from(const QString &key);

// What one run has of a display.
struct RunDisplay {
    bool failed = false; // the run's latest attempt at it failed
    QString path;        // its current picture, absolute; empty when none
    QImage picture;      // the picture, when it is in memory already
    std::vector<QRect> left_out;
    std::vector<QRect> live;
};

// The earlier run, as read from its folder.
struct Baseline {
    QString folder; // absolute
    std::map<QString, RunDisplay> displays;
};

struct DisplayComparison {
    QString name;
    ComparisonOutcome outcome = ComparisonOutcome::NotCompared;
    double share = 0.0;          // changed: of the compared pixels
    std::vector<QRect> places;   // changed: where
    std::vector<QRect> left_out; // not compared, of either run
    QString baseline_path;       // the baseline's picture, absolute
    QString path;                // this run's picture, absolute
    QString why;                 // not compared: why
};

// `now` (none: this run's list no longer has the display) against the
// baseline's picture of `name` (none: it had no such display). Decodes the
// pictures that are not in memory.
DisplayComparison compare_display(const QString &name, const std::optional<RunDisplay> &baseline,
                                  const std::optional<RunDisplay> &now);

// "0.4" for a share of 0.004; "0.003" below a tenth of a percent.
QString share_percent(double share);
// "Changed(P12.htm): 0.4% in 2 places"
QString changed_log_line(const DisplayComparison &comparison);

struct ComparisonCounts {
    int changed = 0, added = 0, missing = 0, unchanged = 0, size_changed = 0, not_compared = 0;
    void add(ComparisonOutcome outcome);
    int total() const;
};
// "Changes since run-1: 3 changed, 1 new, 1 missing, 15 unchanged" (the
// kinds with none left out but changed).
QString counts_line(const QString &baseline_name, const ComparisonCounts &counts);

// The records of one comparison: a head naming the baseline, then a line
// per display as decided. Throws std::runtime_error when the file cannot be
// opened or written.
class ComparisonRecorder
{
public:
    ComparisonRecorder(const QString &path, const QString &baseline_folder);
    void decided(const DisplayComparison &comparison);
    QString path() const { return file_.fileName(); }

private:
    QFile file_;
};

struct RecordedComparison {
    QString baseline_folder;
    QDateTime started;
    std::vector<DisplayComparison> displays; // in the order decided
};
// Lines cut short or damaged are passed over; nullopt when the head cannot
// be read.
std::optional<RecordedComparison> read_comparison_records(const QString &path);

// The rectangles as records and the sheet write them: [[x,y,w,h],...].
QByteArray rects_json(const std::vector<QRect> &rects);
std::vector<QRect> rects_from_json(const QJsonArray &json);
