#pragma once
// The comparison beside a batch: the batch hands each display's picture
// over as it is taken and goes on with the next name at once; a thread of
// its own compares it with the baseline, records the outcome and tells it.
// Two cores' worth of a batch is typing and waiting, so a comparison never
// holds up a name.

#include "compare/display_comparison.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class ComparisonQueue
{
public:
    // `told` runs on the queue's thread, once per decided display; the
    // recorder may be null (records that cannot be written).
    using Told = std::function<void(const DisplayComparison &)>;
    ComparisonQueue(std::shared_ptr<const Baseline> baseline,
                    std::unique_ptr<ComparisonRecorder> recorder, Told told);
    ~ComparisonQueue(); // finishes what was handed over
    ComparisonQueue(const ComparisonQueue &) = delete;
    ComparisonQueue &operator=(const ComparisonQueue &) = delete;

    // Never waits for a comparison.
    void add(const QString &name, RunDisplay now);
    // Waits until everything handed over is decided, then records the
    // baseline's displays that are in none of `listed` as missing. The
    // counts of all decided.
    ComparisonCounts finish(const std::set<QString> &listed);
    // Drops what is not compared yet; finish() then returns at once.
    void stop();

private:
    void run();

    const std::shared_ptr<const Baseline> baseline_;
    std::unique_ptr<ComparisonRecorder> recorder_;
    const Told told_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<QString, RunDisplay>> waiting_;
    bool busy_ = false, ending_ = false, stopped_ = false;
    ComparisonCounts counts_;
    QString record_error_; // said once
    std::thread thread_;
};
