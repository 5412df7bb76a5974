#pragma once
// The desktop of a real Windows session: Win32 windows, input and clipboard,
// Toolhelp32 for the process list, UI Automation through COM, a GDI screen
// grab, the shell, and time. The operations are in
// WindowsDesktopOperations.cpp but for the groups below that name their file;
// the limits on waits for a window that stops answering are in hang_guard.h.

#include "target/DesktopOperations.h"

#include <mutex>

class WindowsDesktopOperations : public DesktopOperations
{
public:
    explicit WindowsDesktopOperations(const CapabilityFlags &flags);

    CapabilityFlags capabilities() const override { return flags_; }

    std::vector<ProcessEntry> list_processes() override;
    void enum_windows(const std::function<bool(WindowHandle)> &visitor) override;
    bool is_window_visible(WindowHandle hwnd) override;
    bool is_window_enabled(WindowHandle hwnd) override;
    WindowHandle window_above(WindowHandle hwnd) override;
    bool is_window_cloaked(WindowHandle hwnd) override;
    std::uint32_t get_window_thread_process_id(WindowHandle hwnd) override;
    QString get_window_text(WindowHandle hwnd) override;
    Rect get_window_rect(WindowHandle hwnd) override;
    Rect get_client_rect_on_screen(WindowHandle hwnd) override;
    bool is_window(WindowHandle hwnd) override;
    void enum_child_windows(WindowHandle hwnd,
                            const std::function<bool(WindowHandle)> &visitor) override;
    QString get_class_name(WindowHandle hwnd) override;
    QString get_edit_text(WindowHandle hwnd, double timeout_seconds) override;
    bool window_answers(WindowHandle hwnd, double timeout_seconds) override;
    bool set_process_dpi_aware() override;
    void show_window(WindowHandle hwnd, ShowCommand command) override;
    bool set_foreground_window(WindowHandle hwnd) override;
    WindowHandle get_foreground_window() override;
    WindowHandle window_from_point(int x, int y) override;
    WindowHandle gui_thread_focus(WindowHandle hwnd) override;
    void set_cursor_pos(int x, int y) override;
    void mouse_event(unsigned flags) override;
    double double_click_seconds() override;
    void keybd_event(unsigned virtual_key, unsigned flags) override;
    void open_clipboard() override;
    void empty_clipboard() override;
    void set_clipboard_unicode_text(const QString &text) override;
    void close_clipboard() override;
    QImage grab_screen_rect(int left, int top, int width, int height) override;
    bool shell_open(const QString &path) override;
    // The operator's view (operator_window.cpp).
    bool register_hotkey(Hotkey key) override;
    void unregister_hotkey(Hotkey key) override;
    void set_hotkey_handler(std::function<void(Hotkey)> handler) override;
    void set_taskbar_progress(WindowHandle hwnd, TaskbarState state, int done, int total) override;
    void flash_window(WindowHandle hwnd) override;
    void sleep_seconds(double seconds) override;
    double monotonic_seconds() override;
    QTime local_time() override;
    void end_process(int exit_code) override;

    // uia_operations.cpp
    UiaElementPtr uia_connect(WindowHandle hwnd, double timeout_seconds) override;
    std::vector<UiaElementPtr> uia_edit_descendants(const UiaElementPtr &window) override;
    QString uia_text(const UiaElementPtr &element) override;
    Rect uia_bounding_rect(const UiaElementPtr &element) override;
    void uia_set_focus(const UiaElementPtr &element) override;
    std::optional<QString> uia_value(const UiaElementPtr &element, double timeout_seconds) override;
    bool uia_has_keyboard_focus(const UiaElementPtr &element, double timeout_seconds) override;

    // fine_timer.cpp
    std::unique_ptr<FineTimerHold> hold_fine_timer() override;

    // session_desktop.cpp
    std::unique_ptr<KeepAwakeHold> hold_keep_awake() override;
    std::unique_ptr<BatchRunHold> hold_batch_run() override;
    DesktopAvailability desktop_availability() override;
    std::uint64_t desktop_away_count() override;
    IntegrityOrder process_integrity_order(std::uint32_t pid) override;

private:
    const CapabilityFlags flags_;
    // The session's notifications, watched from the first count on
    // (session_watch.h).
    std::once_flag session_watch_once_;
    std::shared_ptr<class SessionWatch> session_watch_;
    // The hotkeys' message filter and the taskbar's COM object, made on
    // first use (operator_window.cpp).
    struct OperatorWindow;
    std::shared_ptr<OperatorWindow> operator_window_;
    OperatorWindow &operator_window();

    // Where the next click lands: the point last given to set_cursor_pos.
    // The GUI thread and the capture worker both click.
    std::mutex click_mutex_;
    bool click_point_set_ = false;
    int click_x_ = 0;
    int click_y_ = 0;
};
