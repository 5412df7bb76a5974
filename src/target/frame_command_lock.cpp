// Locking onto the Kelvane command box.

#include "panel/KelvaneCaptureFrame.h"

#include "target/command_box_choice.h"

#include <QMessageBox>
#include <QMutexLocker>

#include <exception>
#include <utility>

namespace {

// UI Automation can hang on a busy target; the GUI thread waits no longer.
constexpr double UIA_CONNECT_TIMEOUT_SECONDS = 3.0;

// Step 1: the attached window, attaching afresh when there is none or it has
// gone. Returns null when no window could be attached; the caller has then
// already been told why.
WindowHandle ensure_window(KelvaneCaptureFrame &frame)
{
    DesktopOperations &ops = frame.desktop();
    WindowHandle hwnd = frame._current_kelvane_hwnd();
    bool valid = false;
    if (hwnd && frame.flags().WIN32_AVAILABLE) {
        try {
            valid = ops.is_window(hwnd);
        } catch (const std::exception &) {
            valid = false; // unknown counts as gone: attach afresh
        }
    }
    if (valid)
        return hwnd;

    try {
        hwnd = frame.attach_kelvane_window();
    } catch (const std::exception &error) {
        // A window closed while it was being looked at; nothing was stored.
        frame.log(QStringLiteral("Lock Err: %1").arg(error_text(error)));
        hwnd = 0;
    }
    if (!hwnd) {
        QMessageBox::critical(&frame, QStringLiteral("Error"),
                              QStringLiteral("Kelvane window not found."));
        return 0;
    }
    {
        QMutexLocker guard(&frame.lock_mutex);
        frame.kelvane_hwnd = hwnd;
    }
    // The handle is attached either way; a window that will not restore is
    // still searched, and the search tells whether it is usable.
    QString restore_error;
    try {
        frame.restore_and_maximize(hwnd);
    } catch (const std::exception &error) {
        restore_error = error_text(error);
    }
    frame.log(QStringLiteral("Attached: %1").arg(static_cast<qulonglong>(hwnd)));
    if (!restore_error.isEmpty())
        frame.log(QStringLiteral("Lock Err: %1").arg(restore_error));
    return hwnd;
}

// Step 2: the command box as a UI Automation Edit element. True when found.
bool lock_by_ui_automation(KelvaneCaptureFrame &frame, WindowHandle hwnd)
{
    DesktopOperations &ops = frame.desktop();
    try {
        const UiaElementPtr window = ops.uia_connect(hwnd, UIA_CONNECT_TIMEOUT_SECONDS);
        const std::vector<UiaElementPtr> edits = ops.uia_edit_descendants(window);
        if (edits.empty())
            return false;

        std::optional<std::size_t> chosen;
        for (std::size_t i = 0; i < edits.size() && !chosen; ++i) {
            if (names_command(ops.uia_text(edits[i])))
                chosen = i;
        }
        if (!chosen) {
            std::vector<Rect> rects;
            for (const UiaElementPtr &edit : edits)
                rects.push_back(ops.uia_bounding_rect(edit));
            chosen = largest_area_index(rects);
        }
        const UiaElementPtr element = edits[*chosen];

        UiaElementPtr replaced; // released after the mutex, never under it
        {
            QMutexLocker guard(&frame.lock_mutex);
            replaced = std::exchange(frame.command_edit_wrapper, element);
        }
        const Rect window_rect = ops.get_window_rect(hwnd);
        const Rect box = ops.uia_bounding_rect(element);
        const RelativePoint point = relative_centre(window_rect, box);
        {
            QMutexLocker guard(&frame.lock_mutex);
            frame.locked_rel_x = point.x;
            frame.locked_rel_y = point.y;
        }
        frame.log(QStringLiteral("Lock Success (UIA)"));
        return true;
    } catch (const std::exception &error) {
        frame.log(QStringLiteral("UIA fail: %1").arg(error_text(error)));
        return false;
    }
}

// Step 3: the command box as a descendant window of class Edit. True when found.
bool lock_by_win32(KelvaneCaptureFrame &frame, WindowHandle hwnd)
{
    DesktopOperations &ops = frame.desktop();
    std::vector<Rect> candidates;
    ops.enum_child_windows(hwnd, [&](WindowHandle child) {
        // A descendant may vanish between being listed and being looked at.
        try {
            if (is_edit_class_name(ops.get_class_name(child)))
                candidates.push_back(ops.get_window_rect(child));
        } catch (const std::exception &) {
        }
        return true;
    });
    const std::optional<std::size_t> chosen = largest_area_index(candidates);
    if (!chosen)
        return false;
    const Rect window_rect = ops.get_window_rect(hwnd);
    const RelativePoint point = relative_centre(window_rect, candidates[*chosen]);
    UiaElementPtr replaced; // released after the mutex, never under it
    {
        QMutexLocker guard(&frame.lock_mutex);
        replaced = std::move(frame.command_edit_wrapper);
        frame.command_edit_wrapper.reset();
        frame.locked_rel_x = point.x;
        frame.locked_rel_y = point.y;
    }
    frame.log(QStringLiteral("Lock Success (Win32 fallback)"));
    return true;
}

} // namespace

void KelvaneCaptureFrame::auto_lock_command_box()
{
    const WindowHandle hwnd = ensure_window(*this);
    if (!hwnd)
        return;

    bool found = flags().UIA_AVAILABLE && lock_by_ui_automation(*this, hwnd);
    if (!found) {
        try {
            found = lock_by_win32(*this, hwnd);
        } catch (const std::exception &error) {
            // The window went away or would not be read: no box was found.
            log(QStringLiteral("Lock Err: %1").arg(error_text(error)));
        }
    }
    if (!found) {
        QMessageBox::critical(this, QStringLiteral("Fail"),
                              QStringLiteral("Could not identify command box."));
        return;
    }

    retranslate_ui();
    try {
        try_focus_command_edit();
    } catch (const std::exception &error) {
        // The point is recorded; only the courtesy click failed.
        log(QStringLiteral("Lock Err: %1").arg(error_text(error)));
    }
}
