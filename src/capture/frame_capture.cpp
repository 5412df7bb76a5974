// The window capture: the window made ready, its picture and its checks.

#include "panel/KelvaneCaptureFrame.h"

#include "capture/batch_ledger.h"
#include "capture/covered_check.h"
#include "capture/folder_lock.h"
#include "files/output_naming.h"
#include "files/png_writer.h"
#include "sheet/review_sheet.h"
#include "target/foreground.h"
#include "target/window_in_front.h"

#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QPushButton>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

void KelvaneCaptureFrame::prepare_window_for_capture(WindowHandle hwnd)
{
    DesktopOperations &d = desktop();
    // A window that cannot be brought forward is still grabbed where it
    // lies; reading its rectangle afterwards reports a window that is gone.
    // One that no longer answers fails the capture: it cannot redraw.
    try {
        if (!flags().WIN32_AVAILABLE || hwnd == 0 || !d.is_window(hwnd))
            return;
        // Never brought forward over a window of Kelvane's own: the user may
        // be reaching for it (an alarm to acknowledge). The window is
        // grabbed as it lies, the picture shows that window, and its check
        // says so.
        if (const std::optional<FrontWindow> front = window_in_front(d, hwnd);
            front && front->kelvane_own)
            return;
        restore_and_maximize(hwnd);
        // Windows may refuse the foreground to a process that is not in
        // front; asking again for a short while usually wins once the
        // restore has settled.
        const double started = d.monotonic_seconds();
        while (d.get_foreground_window() != hwnd && d.monotonic_seconds() - started < 2.0) {
            request_foreground(d, hwnd);
            d.sleep_seconds(0.05);
        }
        // Let the window finish drawing at its maximised size.
        d.sleep_seconds(0.1);
    } catch (const WindowNotRespondingError &) {
        throw;
    } catch (const DesktopError &) {
    }
}

QString KelvaneCaptureFrame::screenshot_as_html_name_worker(WindowHandle hwnd,
                                                            const QString &html_filename,
                                                            const QString &save_dir)
{
    return _capture_display_worker(hwnd, html_filename, save_dir).path;
}

namespace {

// Around the recorded point when the box cannot tell its rectangle: wider
// than it is tall, as a one-line command box is.
constexpr int BOX_GUESS_HALF_WIDTH = 160;
constexpr int BOX_GUESS_HALF_HEIGHT = 16;

QRect in_picture(const Rect &screen, const Rect &window_rect)
{
    return QRect(screen.left - window_rect.left, screen.top - window_rect.top, screen.width(),
                 screen.height());
}

// A grab while the desktop cannot be seen shows the lock screen or black,
// never Kelvane: asked right before the grab and again right after it, so
// a lock that came in between is caught too.
void require_visible_desktop(DesktopOperations &d)
{
    const DesktopAvailability state = d.desktop_availability();
    if (!state.available)
        throw DesktopUnavailableError(state.reason);
}

// The window's rectangle on the screen, as the grab takes it.
Rect grab_rect_of(DesktopOperations &ops, WindowHandle hwnd)
{
    const Rect rect = ops.get_window_rect(hwnd);
    if (rect.width() <= 0 || rect.height() <= 0)
        throw DesktopError(Reason{ReasonCode::WindowSize, {}});
    return rect;
}

// A grab that is not of the whole rectangle would be saved or compared as
// another display.
void require_whole_grab(const QImage &grab, const Rect &rect)
{
    if (grab.width() != rect.width() || grab.height() != rect.height())
        throw DesktopError(Reason{ReasonCode::GrabSize,
                                  {QString::number(grab.width()), QString::number(grab.height()),
                                   QString::number(rect.width()), QString::number(rect.height())}});
}

} // namespace

std::vector<QRect> KelvaneCaptureFrame::_compare_ignored_regions(WindowHandle hwnd,
                                                                 const Rect &window_rect)
{
    DesktopOperations &d = desktop();
    const LockSnapshot lock = _lock_snapshot();
    std::vector<QRect> ignored;
    // Only for a check: a rectangle that cannot be read is not left out.
    if (lock.kelvane_hwnd == hwnd) {
        std::optional<Rect> box;
        try {
            if (const WindowHandle edit = lock.command_edit_hwnd())
                box = d.get_window_rect(edit);
            else if (const UiaElementPtr element = lock.command_edit_wrapper())
                box = d.uia_bounding_rect(element);
        } catch (const std::exception &) {
        }
        if (box && box->width() > 0 && box->height() > 0)
            ignored.push_back(in_picture(*box, window_rect));
        else if (lock.locked_rel_x && lock.locked_rel_y)
            ignored.emplace_back(*lock.locked_rel_x - BOX_GUESS_HALF_WIDTH,
                                 *lock.locked_rel_y - BOX_GUESS_HALF_HEIGHT,
                                 2 * BOX_GUESS_HALF_WIDTH, 2 * BOX_GUESS_HALF_HEIGHT);
    }
    try {
        const Rect client = d.get_client_rect_on_screen(hwnd);
        if (client.top > window_rect.top)
            ignored.emplace_back(0, 0, window_rect.width(),
                                 std::min(client.top, window_rect.bottom) - window_rect.top);
    } catch (const std::exception &) {
    }
    return ignored;
}

WindowPicture KelvaneCaptureFrame::_grab_window_worker(WindowHandle hwnd)
{
    if (!flags().WIN32_AVAILABLE || !flags().CAPTURE_AVAILABLE)
        throw DesktopError(Reason{ReasonCode::NoGrabber, {}});
    const Rect rect = grab_rect_of(desktop(), hwnd);
    QImage picture = desktop().grab_screen_rect(rect.left, rect.top, rect.width(), rect.height());
    require_whole_grab(picture, rect);
    return WindowPicture{rect, std::move(picture)};
}

KelvaneCaptureFrame::CaptureShot
KelvaneCaptureFrame::_capture_display_worker(WindowHandle hwnd, const QString &html_filename,
                                             const QString &save_dir)
{
    if (!flags().WIN32_AVAILABLE || !flags().CAPTURE_AVAILABLE)
        throw DesktopError(Reason{ReasonCode::NoGrabber, {}});
    prepare_window_for_capture(hwnd);
    const QString path = OutputFolder(save_dir).new_picture(html_filename);

    const Rect rect = grab_rect_of(desktop(), hwnd);
    require_visible_desktop(desktop());
    const QImage shot =
        desktop().grab_screen_rect(rect.left, rect.top, rect.width(), rect.height());
    const std::uint64_t away_count = desktop().desktop_away_count();
    require_visible_desktop(desktop());
    require_whole_grab(shot, rect);
    // Asked right after the grab, so it tells what the picture shows.
    const std::vector<WindowOver> over = windows_over(desktop(), hwnd, rect);
    std::optional<QString> covered_by;
    if (!over.empty())
        covered_by = over.front().title;
    std::vector<QRect> ignored = _compare_ignored_regions(hwnd, rect);
    // What shows of the windows over Kelvane is not its display.
    for (const QRect &region : regions_in_picture(over, rect))
        ignored.push_back(region);
    write_png_rgb(shot, path);
    return CaptureShot{path, shot, rect, std::move(covered_by), std::move(ignored), away_count};
}
