#pragma once
// Which of a set of job threads takes the next job, when a job that outlives
// its time limit is left to finish on its own: the thread it runs on is
// stuck in a target that stopped answering, and the next job goes to another
// one. A stuck thread whose late jobs have all come back is idle again and
// takes jobs anew, so a target that keeps stalling now and then does not
// leave a new thread behind each time. Threads are never ended: a roster
// only hands them out. Safe from any thread.

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

template <typename Thread> class ThreadRoster
{
public:
    explicit ThreadRoster(int max_stuck) : max_stuck_(max_stuck) {}

    // The thread for the next job: the current one; else one that came back
    // from being stuck; else a new one from `make`. Null while `max_stuck`
    // threads are stuck and none has come back: the caller fails the job at
    // once rather than starting yet another thread.
    Thread *take(const std::function<Thread *()> &make)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (current_)
            return current_;
        if (!idle_.empty()) {
            current_ = idle_.back();
            idle_.pop_back();
            return current_;
        }
        if (stuck() >= max_stuck_)
            return nullptr;
        current_ = make();
        ++made_;
        return current_;
    }

    // A job of `thread` outlived its limit: the thread is stuck until every
    // such job has returned, and the next take() does not hand it out.
    void abandoned(Thread *thread)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++late_[thread];
        if (current_ == thread)
            current_ = nullptr;
    }

    // One of the jobs given up on (abandoned) has returned on `thread`.
    void returned(Thread *thread)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto late = late_.find(thread);
        if (late == late_.end() || --late->second > 0)
            return;
        late_.erase(late);
        if (current_ != thread && std::find(idle_.begin(), idle_.end(), thread) == idle_.end())
            idle_.push_back(thread);
    }

    // Threads made so far: each one is alive for good.
    int made() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return made_;
    }

    int stuck_threads() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return stuck();
    }

private:
    int stuck() const { return static_cast<int>(late_.size()); }

    const int max_stuck_;
    mutable std::mutex mutex_;
    Thread *current_ = nullptr;
    std::vector<Thread *> idle_;   // came back from being stuck
    std::map<Thread *, int> late_; // stuck threads: their jobs given up on, not returned
    int made_ = 0;
};
