/*
 * Compares a batch's pictures on a worker thread fed through a queue. add() appends under the
 * mutex and wakes run(), which takes one entry at a time, compares, records and tells it unlocked,
 * then counts it. finish() waits for the worker to go idle and handles the missing displays on the
 * calling thread. One condition variable serves both directions, hence notify_all.
 */
#include "compare/comparison_queue.h"

#include <exception>

ComparisonQueue::ComparisonQueue(std::shared_ptr<const Baseline> baseline,
                                 std::unique_ptr<ComparisonRecorder> recorder, Told told)
    : baseline_(std::move(baseline)), recorder_(std::move(recorder)), told_(std::move(told))
{
    // Started in the body, when the mutex and the other members that run() uses are built.
    thread_ = std::thread([this] { run(); });
}

ComparisonQueue::~ComparisonQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ComparisonQueue::add(const QString &name, RunDisplay now)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            return;
        waiting_.emplace_back(name, std::move(now));
    }
    changed_.notify_all();
}

void ComparisonQueue::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
}

void ComparisonQueue::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        // Reached with an empty queue only when ending, so the destructor lets waiting entries
        // finish first.
        if (waiting_.empty())
            return;
        std::pair<QString, RunDisplay> next = std::move(waiting_.front());
        waiting_.pop_front();
        // Set before unlocking, so finish() does not take an empty queue for finished work.
        busy_ = true;
        lock.unlock();
        const auto in_baseline = baseline_->displays.find(next.first);
        const DisplayComparison comparison =
            compare_display(next.first,
                            in_baseline == baseline_->displays.end()
                                ? std::nullopt
                                : std::optional<RunDisplay>(in_baseline->second),
                            next.second);
        if (recorder_) {
            try {
                recorder_->decided(comparison);
            } catch (const std::exception &) {
                recorder_.reset(); // the comparison goes on, told but not recorded
            }
        }
        told_(comparison);
        lock.lock();
        counts_.add(comparison.outcome);
        busy_ = false;
        changed_.notify_all();
    }
}

ComparisonCounts ComparisonQueue::finish(const std::set<QString> &listed)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // From here the worker sleeps, so the loop below may use recorder_ without the lock,
        // provided nobody calls add() meanwhile.
        changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
        if (stopped_)
            return counts_;
    }
    for (const auto &[name, display] : baseline_->displays) {
        if (listed.count(name))
            continue;
        const DisplayComparison missing = compare_display(name, display, std::nullopt);
        if (recorder_) {
            try {
                recorder_->decided(missing);
            } catch (const std::exception &) {
                recorder_.reset();
            }
        }
        told_(missing);
        std::lock_guard<std::mutex> lock(mutex_);
        counts_.add(missing.outcome);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}
