// The fake desktop's side of the tool's own window: the hotkeys, the
// taskbar button's progress and flashing.

#include "fake/FakeDesktop.h"

namespace {

// A key other than Stop is logged as "PauseResume", so a Hotkey value added later would share that
// name until it gets a branch here.
QString key_text(Hotkey key)
{
    return key == Hotkey::Stop ? QStringLiteral("Stop") : QStringLiteral("PauseResume");
}

QString state_text(TaskbarState state)
{
    // There is no default case, which lets the compiler warn about an unhandled TaskbarState. None
    // breaks out to the shared return below.
    switch (state) {
    case TaskbarState::Normal:
        return QStringLiteral("Normal");
    case TaskbarState::Paused:
        return QStringLiteral("Paused");
    case TaskbarState::Error:
        return QStringLiteral("Error");
    case TaskbarState::None:
        break;
    }
    return QStringLiteral("None");
}

} // namespace

// Affects later register_hotkey calls only: a key that is already registered stays registered and
// can still be pressed.
void FakeDesktop::set_hotkey_taken(Hotkey key, bool taken)
{
    std::lock_guard<std::mutex> g(mutex_);
    if (taken)
        hotkeys_taken_.insert(key);
    else
        hotkeys_taken_.erase(key);
}

bool FakeDesktop::press_hotkey(Hotkey key)
{
    std::function<void(Hotkey)> handler;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!hotkeys_registered_.count(key))
            return false;
        // Copied under the lock and called after it, because a handler that calls back into this
        // class, say unregister_hotkey, would otherwise block on mutex_. A registered key without
        // a handler still counts as pressed.
        handler = hotkey_handler_;
    }
    if (handler)
        handler(key);
    return true;
}

bool FakeDesktop::hotkey_registered(Hotkey key) const
{
    std::lock_guard<std::mutex> g(mutex_);
    return hotkeys_registered_.count(key) != 0;
}

bool FakeDesktop::register_hotkey(Hotkey key)
{
    const QString line = QStringLiteral("RegisterHotKey(%1)").arg(key_text(key));
    check_injected(QStringLiteral("RegisterHotKey"), line);
    bool registered;
    {
        std::lock_guard<std::mutex> g(mutex_);
        record_locked(line);
        // A refused attempt is still recorded. After set_hotkey_taken(Hotkey::Stop, true),
        // registering Stop logs "RegisterHotKey(Stop)" and returns false.
        registered = !hotkeys_taken_.count(key);
        if (registered)
            hotkeys_registered_.insert(key);
    }
    // Runs with mutex_ released, as in the other methods here, so that code it calls can use
    // methods that take the lock.
    notify(line);
    return registered;
}

void FakeDesktop::unregister_hotkey(Hotkey key)
{
    const QString line = QStringLiteral("UnregisterHotKey(%1)").arg(key_text(key));
    {
        std::lock_guard<std::mutex> g(mutex_);
        record_locked(line);
        // Erasing a key that was not registered does nothing, though the call is recorded all the
        // same.
        hotkeys_registered_.erase(key);
    }
    notify(line);
}

void FakeDesktop::set_hotkey_handler(std::function<void(Hotkey)> handler)
{
    std::lock_guard<std::mutex> g(mutex_);
    hotkey_handler_ = std::move(handler);
}

void FakeDesktop::set_taskbar_progress(WindowHandle hwnd, TaskbarState state, int done, int total)
{
    // Window 5, Paused, 3 of 10 gives "TaskbarProgress(5,Paused,3/10)". The progress is kept
    // nowhere but in this line.
    const QString line = QStringLiteral("TaskbarProgress(%1,%2,%3/%4)")
                             .arg(static_cast<qulonglong>(hwnd))
                             .arg(state_text(state))
                             .arg(done)
                             .arg(total);
    {
        std::lock_guard<std::mutex> g(mutex_);
        record_locked(line);
    }
    notify(line);
}

void FakeDesktop::flash_window(WindowHandle hwnd)
{
    const QString line = QStringLiteral("FlashWindow(%1)").arg(static_cast<qulonglong>(hwnd));
    {
        std::lock_guard<std::mutex> g(mutex_);
        record_locked(line);
    }
    notify(line);
}
