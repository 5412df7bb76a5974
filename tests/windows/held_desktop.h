#pragma once
// The system's desktop seam with one difference: once armed, the capture
// worker's next ShowWindow never returns. It stands for a call into a
// Kelvane that stops answering for longer than any close waits, so that a
// test knows the worker is stuck rather than between two calls.

#include "target/DesktopOperations.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>

class HeldDesktop : public DesktopOperations
{
public:
    explicit HeldDesktop(std::unique_ptr<DesktopOperations> real) : real_(std::move(real)) {}

    void arm() { armed_ = true; }
    bool holding() const { return holding_; }

    void show_window(WindowHandle hwnd, ShowCommand command) override
    {
        if (armed_ && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            holding_ = true;
            never_.acquire(); // released by nothing: the process ends around it
        }
        real_->show_window(hwnd, command);
    }

    CapabilityFlags capabilities() const override { return real_->capabilities(); }
    std::vector<ProcessEntry> list_processes() override { return real_->list_processes(); }
    void enum_windows(const std::function<bool(WindowHandle)> &visitor) override
    {
        real_->enum_windows(visitor);
    }
    bool is_window_visible(WindowHandle hwnd) override { return real_->is_window_visible(hwnd); }
    std::uint32_t get_window_thread_process_id(WindowHandle hwnd) override
    {
        return real_->get_window_thread_process_id(hwnd);
    }
    QString get_window_text(WindowHandle hwnd) override { return real_->get_window_text(hwnd); }
    Rect get_window_rect(WindowHandle hwnd) override { return real_->get_window_rect(hwnd); }
    bool is_window(WindowHandle hwnd) override { return real_->is_window(hwnd); }
    void enum_child_windows(WindowHandle hwnd,
                            const std::function<bool(WindowHandle)> &visitor) override
    {
        real_->enum_child_windows(hwnd, visitor);
    }
    QString get_class_name(WindowHandle hwnd) override { return real_->get_class_name(hwnd); }
    QString get_edit_text(WindowHandle hwnd, double timeout_seconds) override
    {
        return real_->get_edit_text(hwnd, timeout_seconds);
    }
    bool set_process_dpi_aware() override { return real_->set_process_dpi_aware(); }
    bool set_foreground_window(WindowHandle hwnd) override
    {
        return real_->set_foreground_window(hwnd);
    }
    WindowHandle get_foreground_window() override { return real_->get_foreground_window(); }
    WindowHandle window_from_point(int x, int y) override { return real_->window_from_point(x, y); }
    void set_cursor_pos(int x, int y) override { real_->set_cursor_pos(x, y); }
    void mouse_event(unsigned flags) override { real_->mouse_event(flags); }
    void keybd_event(unsigned virtual_key, unsigned flags) override
    {
        real_->keybd_event(virtual_key, flags);
    }
    void open_clipboard() override { real_->open_clipboard(); }
    void empty_clipboard() override { real_->empty_clipboard(); }
    void set_clipboard_unicode_text(const QString &text) override
    {
        real_->set_clipboard_unicode_text(text);
    }
    void close_clipboard() override { real_->close_clipboard(); }
    UiaElementPtr uia_connect(WindowHandle hwnd, double timeout_seconds) override
    {
        return real_->uia_connect(hwnd, timeout_seconds);
    }
    std::vector<UiaElementPtr> uia_edit_descendants(const UiaElementPtr &window) override
    {
        return real_->uia_edit_descendants(window);
    }
    QString uia_text(const UiaElementPtr &element) override { return real_->uia_text(element); }
    Rect uia_bounding_rect(const UiaElementPtr &element) override
    {
        return real_->uia_bounding_rect(element);
    }
    void uia_set_focus(const UiaElementPtr &element) override { real_->uia_set_focus(element); }
    std::optional<QString> uia_value(const UiaElementPtr &element) override
    {
        return real_->uia_value(element);
    }
    QImage grab_screen_rect(int left, int top, int width, int height) override
    {
        return real_->grab_screen_rect(left, top, width, height);
    }
    bool shell_open(const QString &path) override { return real_->shell_open(path); }
    void sleep_seconds(double seconds) override { real_->sleep_seconds(seconds); }
    double monotonic_seconds() override { return real_->monotonic_seconds(); }
    QTime local_time() override { return real_->local_time(); }
    std::unique_ptr<FineTimerHold> hold_fine_timer() override { return real_->hold_fine_timer(); }
    void end_process(int exit_code) override { real_->end_process(exit_code); }

private:
    std::unique_ptr<DesktopOperations> real_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> holding_{false};
    QSemaphore never_;
};
