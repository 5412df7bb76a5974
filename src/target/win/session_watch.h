#pragma once
// Counts the times the desktop goes away, from the session's own
// notifications: a lock that comes and goes between two looks of the batch
// (a second-long lock, a UAC prompt on the secure desktop, a remote session
// disconnected and connected again) leaves no trace in any one look, but a
// count that grew between two looks tells the batch that its keys or its
// picture may have gone nowhere.

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

class SessionWatch
{
public:
    // Starts its thread; a watch that cannot register for the notifications
    // counts nothing (the count stays 0).
    SessionWatch();
    ~SessionWatch();
    SessionWatch(const SessionWatch &) = delete;
    SessionWatch &operator=(const SessionWatch &) = delete;

    std::uint64_t away_count() const { return count_.load(); }

private:
    void run();

    std::atomic<std::uint64_t> count_{0};
    std::atomic<void *> window_{nullptr}; // the thread's message-only window
    std::promise<void> ready_;            // kept once the window exists, or never will
    std::thread thread_;
};
