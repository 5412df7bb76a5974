// Job threads given up on when a job outlives its limit, and taken again
// once it returns: however often a target stalls, no more threads live than
// the stuck ones allowed plus the one in use.

#include "target/thread_roster.h"

#include <QtTest>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int MAX_STUCK = 3;

// A job thread as the UI Automation client's: jobs run in turn; a caller
// that waited too long gives up on its job, which still runs to its end.
class JobThread
{
public:
    explicit JobThread(ThreadRoster<JobThread> &roster) : roster_(roster)
    {
        thread_ = std::thread([this] { loop(); });
    }
    ~JobThread()
    {
        post({});
        thread_.join();
    }

    // True when `job` answered within `limit_ms`.
    bool run(const std::function<void()> &job, int limit_ms)
    {
        auto done = std::make_shared<std::promise<void>>();
        auto given_up = std::make_shared<bool>(false);
        auto mutex = std::make_shared<std::mutex>();
        std::future<void> answer = done->get_future();
        post([this, job, done, given_up, mutex] {
            job();
            std::lock_guard<std::mutex> guard(*mutex);
            done->set_value();
            if (*given_up)
                roster_.returned(this);
        });
        if (answer.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready)
            return true;
        std::lock_guard<std::mutex> guard(*mutex);
        if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            return true; // answered just too late
        *given_up = true;
        roster_.abandoned(this);
        return false;
    }

private:
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> guard(mutex_);
                wake_.wait(guard, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            if (!job)
                return;
            job();
        }
    }

    ThreadRoster<JobThread> &roster_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
};

// A gate that a job waits at until the test opens it.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
};

} // namespace

class TestThreadRoster : public QObject
{
    Q_OBJECT

    std::unique_ptr<ThreadRoster<JobThread>> roster_;
    std::vector<std::unique_ptr<JobThread>> threads;

    JobThread *take()
    {
        return roster_->take([this] {
            threads.push_back(std::make_unique<JobThread>(*roster_));
            return threads.back().get();
        });
    }

public:
    TestThreadRoster() : roster_(std::make_unique<ThreadRoster<JobThread>>(MAX_STUCK)) {}

private slots:
    void cleanup()
    {
        threads.clear();
        roster_ = std::make_unique<ThreadRoster<JobThread>>(MAX_STUCK);
    }

    // Ten stalls in a row, each job let go a moment later: the stalled
    // thread comes back and is taken again instead of a new one each time,
    // and every job after a stall is answered.
    void a_thread_that_comes_back_is_taken_again()
    {
        for (int stall = 0; stall < 10; ++stall) {
            Gate gate;
            JobThread *thread = take();
            QVERIFY(thread);
            const auto waits = gate.opened;
            QVERIFY(!thread->run([waits] { waits.wait(); }, 1));
            QCOMPARE(roster_->stuck_threads(), 1);
            gate.open.set_value();
            QTRY_COMPARE(roster_->stuck_threads(), 0);
            // The next job goes to the thread that came back.
            JobThread *next = take();
            QVERIFY(next);
            QVERIFY(next->run([] {}, 5000));
        }
        // The one thread stalled and came back each time.
        QCOMPARE(roster_->made(), 1);
    }

    // While as many threads as allowed are stuck and none has come back,
    // no thread is made: the job fails at once. The first to come back
    // takes the next job.
    void stuck_threads_are_capped()
    {
        Gate gate;
        const auto waits = gate.opened;
        for (int i = 0; i < MAX_STUCK; ++i) {
            JobThread *thread = take();
            QVERIFY(thread);
            QVERIFY(!thread->run([waits] { waits.wait(); }, 1));
        }
        QCOMPARE(take(), nullptr);
        QCOMPARE(roster_->made(), MAX_STUCK);
        gate.open.set_value();
        QTRY_VERIFY(take() != nullptr);
        QVERIFY(take()->run([] {}, 5000));
        QCOMPARE(roster_->made(), MAX_STUCK);
    }
};

QTEST_GUILESS_MAIN(TestThreadRoster)
#include "test_thread_roster.moc"
