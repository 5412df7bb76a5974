// The tool's own window as the operator sees it during a batch: the
// system-wide hotkeys, the progress on its taskbar button, and flashing it.

#include "target/win/WindowsDesktopOperations.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <windows.h>

#include <shobjidl.h>

#include <algorithm>
#include <set>

namespace {

// Pause and Break are on every PC keyboard and no HMI we know binds them;
// the stop takes Shift as well, so it is never pressed by chance.
struct HotkeyChord {
    UINT modifiers;
    UINT virtual_key;
};

HotkeyChord chord_of(Hotkey key)
{
    return key == Hotkey::Stop ? HotkeyChord{MOD_SHIFT | MOD_NOREPEAT, VK_PAUSE}
                               : HotkeyChord{MOD_NOREPEAT, VK_PAUSE};
}

// Thread hotkeys (no window) arrive as WM_HOTKEY in the GUI thread's queue,
// where Qt's dispatcher hands them to the native filters.
class HotkeyFilter final : public QAbstractNativeEventFilter
{
public:
    std::function<void(Hotkey)> handler;
    std::set<int> registered;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_HOTKEY || !registered.count(static_cast<int>(msg->wParam)))
            return false;
        if (handler)
            handler(static_cast<Hotkey>(msg->wParam));
        return true;
    }
};

} // namespace

struct WindowsDesktopOperations::OperatorWindow {
    HotkeyFilter filter;
    bool filter_installed = false;
    ITaskbarList3 *taskbar = nullptr;
    bool taskbar_tried = false;

    ~OperatorWindow()
    {
        for (int id : filter.registered)
            UnregisterHotKey(nullptr, id);
        if (filter_installed && QAbstractEventDispatcher::instance())
            QAbstractEventDispatcher::instance()->removeNativeEventFilter(&filter);
        if (taskbar)
            taskbar->Release();
    }

    // Windows makes the taskbar's object only once the button exists; it is
    // asked for on first use, and a system without one gets no progress.
    ITaskbarList3 *taskbar_list()
    {
        if (taskbar_tried)
            return taskbar;
        taskbar_tried = true;
        ITaskbarList3 *list = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, reinterpret_cast<void **>(&list)))) {
            if (SUCCEEDED(list->HrInit()))
                taskbar = list;
            else
                list->Release();
        }
        return taskbar;
    }
};

WindowsDesktopOperations::OperatorWindow &WindowsDesktopOperations::operator_window()
{
    if (!operator_window_)
        operator_window_ = std::make_shared<OperatorWindow>();
    return *operator_window_;
}

bool WindowsDesktopOperations::register_hotkey(Hotkey key)
{
    OperatorWindow &own = operator_window();
    if (!own.filter_installed && QAbstractEventDispatcher::instance()) {
        QAbstractEventDispatcher::instance()->installNativeEventFilter(&own.filter);
        own.filter_installed = true;
    }
    const int id = static_cast<int>(key);
    if (own.filter.registered.count(id))
        return true;
    const HotkeyChord chord = chord_of(key);
    if (!RegisterHotKey(nullptr, id, chord.modifiers, chord.virtual_key))
        return false;
    own.filter.registered.insert(id);
    return true;
}

void WindowsDesktopOperations::unregister_hotkey(Hotkey key)
{
    OperatorWindow &own = operator_window();
    const int id = static_cast<int>(key);
    if (own.filter.registered.erase(id))
        UnregisterHotKey(nullptr, id);
}

void WindowsDesktopOperations::set_hotkey_handler(std::function<void(Hotkey)> handler)
{
    operator_window().filter.handler = std::move(handler);
}

void WindowsDesktopOperations::set_taskbar_progress(WindowHandle hwnd, TaskbarState state, int done,
                                                    int total)
{
    ITaskbarList3 *list = operator_window().taskbar_list();
    if (!list || !hwnd)
        return;
    const HWND window = reinterpret_cast<HWND>(hwnd);
    TBPFLAG flag = TBPF_NOPROGRESS;
    switch (state) {
    case TaskbarState::None:
        flag = TBPF_NOPROGRESS;
        break;
    case TaskbarState::Normal:
        flag = TBPF_NORMAL;
        break;
    case TaskbarState::Paused:
        flag = TBPF_PAUSED;
        break;
    case TaskbarState::Error:
        flag = TBPF_ERROR;
        break;
    }
    list->SetProgressState(window, flag);
    if (state != TaskbarState::None && total > 0)
        list->SetProgressValue(window, static_cast<ULONGLONG>(std::max(0, done)),
                               static_cast<ULONGLONG>(total));
}

void WindowsDesktopOperations::flash_window(WindowHandle hwnd)
{
    if (!hwnd)
        return;
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = reinterpret_cast<HWND>(hwnd);
    info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    FlashWindowEx(&info);
}
