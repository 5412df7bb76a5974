// Locking onto the Kelvane command box.

#include "panel/KelvaneCaptureFrame.h"

#include "target/command_box_choice.h"

#include <QMessageBox>

#include <exception>
#include <utility>

namespace {

// UI Automation can hang on a busy target; the GUI thread waits no longer.
constexpr double UIA_CONNECT_TIMEOUT_SECONDS = 3.0;

using LockSnapshot = KelvaneCaptureFrame::LockSnapshot;

// A lock that fails says so in the log as well as in its box: the box is
// gone once answered, and the log (and the batch's log file) is what the
// user passes on. `english` is the box's text as the log gives it.
void refuse_lock(KelvaneCaptureFrame &frame, const QString &title, const QString &english,
                 const QString &shown)
{
    frame.log(QStringLiteral("Lock failed: %1").arg(english));
    QMessageBox::critical(&frame, title, shown);
}

void refuse_lock(KelvaneCaptureFrame &frame, const QString &title, const QString &english)
{
    refuse_lock(frame, title, english, english);
}

// Step 1: the window to search, attaching afresh when there is none or the
// attached one has gone; a new window is restored and maximised here. Nothing
// is stored yet: the capture worker may be waiting for a relock, and must not
// see the new handle beside an old point. Returns null when no window could
// be attached; the user has then been told why.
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
        // A window closed while it was being looked at.
        frame.log(QStringLiteral("Lock Err: %1").arg(error_text(error)));
        hwnd = 0;
    }
    if (!hwnd) {
        refuse_lock(frame, QStringLiteral("Error"), QStringLiteral("Kelvane window not found."));
        return 0;
    }
    // A window that will not restore is still searched, and the search tells
    // whether it is usable.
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

// Step 2: the command box as a UI Automation Edit element. Fills `found`
// (without the window handle) and returns true when found.
bool lock_by_ui_automation(KelvaneCaptureFrame &frame, WindowHandle hwnd, LockSnapshot &found)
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
        const Rect window_rect = ops.get_window_rect(hwnd);
        const Rect box = ops.uia_bounding_rect(element);
        const RelativePoint point = relative_centre(window_rect, box);
        found.locked_rel_x = point.x;
        found.locked_rel_y = point.y;
        found.command_box = element;
        frame.log(QStringLiteral("Lock Success (UIA)"));
        return true;
    } catch (const std::exception &error) {
        frame.log(QStringLiteral("UIA fail: %1").arg(error_text(error)));
        return false;
    }
}

// Step 3: the command box as a descendant window of class Edit. Fills
// `found` (without the window handle) and returns true when found.
bool lock_by_win32(KelvaneCaptureFrame &frame, WindowHandle hwnd, LockSnapshot &found)
{
    DesktopOperations &ops = frame.desktop();
    std::vector<WindowHandle> edits;
    std::vector<Rect> candidates;
    ops.enum_child_windows(hwnd, [&](WindowHandle child) {
        // A descendant may vanish between being listed and being looked at.
        try {
            if (is_edit_class_name(ops.get_class_name(child))) {
                candidates.push_back(ops.get_window_rect(child));
                edits.push_back(child);
            }
        } catch (const std::exception &) {
        }
        return true;
    });
    const std::optional<std::size_t> chosen = largest_area_index(candidates);
    if (!chosen)
        return false;
    const Rect window_rect = ops.get_window_rect(hwnd);
    const RelativePoint point = relative_centre(window_rect, candidates[*chosen]);
    found.locked_rel_x = point.x;
    found.locked_rel_y = point.y;
    found.command_box = KelvaneCaptureFrame::CommandEditWindow{edits[*chosen]};
    frame.log(QStringLiteral("Lock Success (Win32 fallback)"));
    return true;
}

// Windows drops, without an error, every key and click sent to a window of
// a process at a higher integrity level (Kelvane started as administrator,
// this tool not): the lock would succeed and every entry fail its read-back.
// Told at once instead. A window that cannot be asked about is let through:
// the entries then tell.
bool kelvane_runs_above(KelvaneCaptureFrame &frame, WindowHandle hwnd)
{
    try {
        const std::uint32_t pid = frame.desktop().get_window_thread_process_id(hwnd);
        return pid && frame.desktop().process_integrity_order(pid) == IntegrityOrder::Higher;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

void KelvaneCaptureFrame::auto_lock_command_box()
{
    const WindowHandle hwnd = ensure_window(*this);
    if (!hwnd)
        return;
    if (kelvane_runs_above(*this, hwnd)) {
        TranslationManager english;
        english.set_language(QStringLiteral("en_US"));
        refuse_lock(*this, QStringLiteral("Fail"),
                    english.get(QStringLiteral("msg_kelvane_elevated")),
                    tr_mgr.get(QStringLiteral("msg_kelvane_elevated")));
        return;
    }

    LockSnapshot found;
    found.kelvane_hwnd = hwnd;
    bool ok = flags().UIA_AVAILABLE && lock_by_ui_automation(*this, hwnd, found);
    if (!ok) {
        try {
            ok = lock_by_win32(*this, hwnd, found);
        } catch (const std::exception &error) {
            // The window went away or would not be read: no box was found.
            log(QStringLiteral("Lock Err: %1").arg(error_text(error)));
        }
    }
    if (!ok) {
        // Nothing is published: a new window without its own box would
        // otherwise pass the lock check with the old window's point.
        refuse_lock(*this, QStringLiteral("Fail"),
                    QStringLiteral("Could not identify command box."));
        return;
    }
    _publish_lock(std::move(found));

    retranslate_ui();
    try {
        try_focus_command_edit();
    } catch (const std::exception &error) {
        // The point is recorded; only the courtesy click failed.
        log(QStringLiteral("Lock Err: %1").arg(error_text(error)));
    }
}
