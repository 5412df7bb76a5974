#pragma once
// A running Kelvane on the fake desktop, a panel locked onto its command box,
// and helpers that let a test act on a batch at an exact point of it.

#include "capture/CaptureWorker.h"
#include "fake/FakeDesktop.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

// Kelvane with its main window (maximised to 1920x1040), which draws each
// display differently, and its command box. A live one also has a title bar
// that tells the last command, a clock that ticks in its display, and a box
// that keeps the text it carried out.
struct KelvaneDesktop {
    FakeDesktop desktop;
    WindowHandle hwnd = 0;
    static constexpr std::uint32_t PID = 40;
    static inline const Rect MAXIMIZED{0, 0, 1920, 1040};

    explicit KelvaneDesktop(bool live = false)
    {
        desktop.add_process(PID, QStringLiteral("kelvane.exe"));
        FakeWindowSetup window;
        window.pid = PID;
        window.title = QStringLiteral("Kelvane - Operator Station");
        window.rect = Rect{100, 100, 1380, 900};
        window.maximized_rect = MAXIMIZED;
        window.color = QColor(20, 60, 120);
        window.shows_commands = true;
        window.live = live;
        window.caption_height = live ? 30 : 0;
        hwnd = desktop.add_window(window);
        desktop.set_box_keeps_text(live);
        desktop.add_uia_edit(hwnd, QString(), Rect{110, 860, 1370, 890});
    }
};

// Holds a thread inside a desktop hook until the test lets it go.
class HookGate
{
public:
    // Called from the hook: tells the test it is there, then waits.
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_ >= arrivals_; });
    }
    int arrivals() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = arrivals_;
        changed_.notify_all();
    }
    // Lets every later arrival through at once.
    void open_for_good()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = 1 << 30;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int arrivals_ = 0;
    int released_ = 0;
};

// Receives a worker's four signals on the test's thread with the panel's
// automatic connections: queued from the worker's thread, direct when the test
// itself calls pause() or resume(), so those lines keep their place in the log
// however fast the worker wakes.
class WorkerRecord : public QObject
{
public:
    explicit WorkerRecord(CaptureWorker *worker)
    {
        connect(worker, &CaptureWorker::log_msg, this, [this](const QString &t) { log << t; });
        connect(worker, &CaptureWorker::progress, this,
                [this](int d, int t) { progress << QPair<int, int>(d, t); });
        connect(worker, &CaptureWorker::finished_task, this,
                [this](int total, int ok, bool stopped) {
                    ++finished_count;
                    finished = std::make_tuple(total, ok, stopped);
                });
        connect(worker, &CaptureWorker::lock_required, this, [this] { ++lock_requests; });
    }

    QStringList log;
    QList<QPair<int, int>> progress;
    std::optional<std::tuple<int, int, bool>> finished;
    int finished_count = 0;
    int lock_requests = 0;
};

using Progress = QList<QPair<int, int>>;
using Finished = std::tuple<int, int, bool>;

inline QStringList names(int count, const QString &suffix = QStringLiteral(".html"))
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("P%1").arg(i) + suffix;
    return list;
}

inline void lock_panel(KelvaneCaptureFrame &panel)
{
    panel.auto_lock_command_box();
    QVERIFY(panel._lock_snapshot().locked_rel_x.has_value());
}

// One batch over the locked panel with the worker made directly as the
// panel makes it, on its own thread. The worker is stopped and waited for
// however the test ends; a scene whose desktop hooks reach into members of
// its own calls stop_worker() in its destructor, before those members go.
struct WorkerScene {
    KelvaneDesktop k;
    KelvaneCaptureFrame panel{nullptr, k.desktop};
    QTemporaryDir out;
    std::unique_ptr<CaptureWorker> worker;
    std::unique_ptr<WorkerRecord> record;

    WorkerScene() = default;
    explicit WorkerScene(const QString &out_template) : out(out_template) {}
    ~WorkerScene() { stop_worker(); }
    WorkerScene(const WorkerScene &) = delete;
    WorkerScene &operator=(const WorkerScene &) = delete;

    // Takes the test's hooks off the desktop.
    void unhook()
    {
        k.desktop.set_on_call(nullptr);
        k.desktop.set_on_sleep(nullptr);
    }

    void stop_worker()
    {
        unhook();
        if (worker) {
            worker->requestInterruption();
            worker->pause_event.set();
            worker->wait();
        }
    }

    void start_worker(const QStringList &files, double wait_seconds, bool include_ext = true,
                      bool when_still = false)
    {
        worker = std::make_unique<CaptureWorker>(files, out.path(), wait_seconds, include_ext, true,
                                                 &panel, when_still);
        record = std::make_unique<WorkerRecord>(worker.get());
        worker->start();
    }
};
