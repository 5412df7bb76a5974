#pragma once
// The control panel: every control of the tool, all run state and every
// operation on the Kelvane application. The top-level window only hosts it;
// the capture worker calls its Kelvane operations from its own thread.
//
// The definitions are split over files by concern, each beside the code of
// its subsystem:
//   panel/frame_build.cpp            constructor, _build_ui, _check_dependencies
//   panel/frame_log.cpp              log
//   panel/frame_lock_state.cpp       _lock_snapshot, _current_kelvane_hwnd, _publish_lock
//   panel/frame_run_control.cpp      Start, Redo, Pause, Resume, Stop, progress, end, relock,
//                                    close; the output folder's lock while a batch writes it
//   panel/frame_batch_view.cpp       the operator's view of a batch: hotkeys, taskbar,
//                                    time left, the batch's log file, the review sheet,
//                                    the end report (BatchEnd) and its tally
//   panel/frame_compare.cpp          Compare with...: the baseline, the folder compared at once
//   scan/frame_scan.cpp              refresh_html_list, on_scan_finished
//   target/frame_window_discovery.cpp  find_*, match_title, attach, restore, lock check
//   target/frame_command_lock.cpp    auto_lock_command_box (publishes the lock whole)
//   target/frame_command_entry.cpp   try_focus_command_edit, clipboard, typing, read-back
//   panel/frame_output_folder.cpp    output folder (create, continue in, open), its dialogs
//   capture/frame_capture.cpp        prepare window, screenshot, ignored regions
// The output folder's paths and what it holds of its run are
// records/output_folder.h's alone (the lock: capture/folder_lock.h).
//   ui/frame_translation.cpp         on_language_changed, retranslate_ui
//   ui/frame_styling.cpp             semantic colours, style sheets, changeEvent
//   ui/frame_help.cpp                show_help

#include "capture/display_watch.h"
#include "target/DesktopOperations.h"
#include "ui/TranslationManager.h"

#include <QMutex>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class FolderLock;
class QCheckBox;
class QTimer;
class QFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QThread;
struct BatchEnd;
class CaptureWorker;
class ScanWorker;
class FolderComparison;
struct Baseline;      // compare/display_comparison.h
enum class BatchKind; // records/batch_recorder.h

// The Kelvane process image name and the title words of its main window.
inline const QString KELVANE_IMAGE_NAME = QStringLiteral("kelvane.exe");
inline const QStringList TITLE_KEYWORDS = {QStringLiteral("Kelvane"), QStringLiteral("Dravik")};

class KelvaneCaptureFrame : public QWidget
{
    Q_OBJECT

public:
    // `desktop` is the door to the platform; it must outlive the panel.
    KelvaneCaptureFrame(QWidget *parent, DesktopOperations &desktop);
    ~KelvaneCaptureFrame() override;
    Q_DISABLE_COPY_MOVE(KelvaneCaptureFrame)

    DesktopOperations &desktop() const { return desktop_; }
    const CapabilityFlags &flags() const { return flags_; }

    // ---- Construction, grid, log -------------------------------------
    void _build_ui();
    void _check_dependencies();
    void log(const QString &msg);
    // The selected log lines, in order, to the clipboard (Ctrl+C, menu).
    void _copy_log_selection();

    // ---- Run control --------------------------------------------------
    void start_full_sequence();
    // The run's failed and flagged displays, again, into the same folder;
    // their pictures keep their names, the earlier ones are kept.
    void redo_failed_and_flagged();
    // What Start and Redo share once the names are known: the batch run
    // hold, the lock on demand, the worker.
    void _launch_batch(const QStringList &names, BatchKind kind);
    // Redo is offered while no batch runs and the run in the output folder
    // has failed or flagged displays.
    // From the records, or from `known` (what the batch's end found).
    void _update_redo_button(std::optional<bool> known = std::nullopt);
    void pause_action();
    void resume_action();
    void stop_autotune_action();
    void on_progress_update(int current, int total);
    void on_capture_finished(int total, int success, bool stopped);
    void on_worker_relock_needed();
    void closeEvent(QCloseEvent *event) override;
    // How long a close that was answered Yes waits for the batch to end.
    static constexpr int CLOSE_WAIT_MS = 1000;
    bool _capture_running() const;
    bool _scan_running() const;
    // Asks every worker to end and waits for them, at most `timeout_ms` in
    // all; true when none runs any more. The destructor waits without limit,
    // so after the event loop main calls this first (see app/main.cpp).
    bool _end_workers(int timeout_ms);

    // ---- The operator's view of a batch -------------------------------
    // Started by Start once the worker runs, ended by the end report: the
    // batch's log file beside the pictures, the hotkeys, the taskbar button,
    // the title and progress line with the time left.
    void _begin_batch_view(int total);
    void _update_batch_view(int done, int total);
    void _end_batch_view();
    // The end report's lines, as the last lines of the batch's log file.
    void _log_batch_totals(int total, int success, bool stopped);
    void _write_batch_file_line(const QString &stamped);
    // The line after the end report's own: flagged and not-reached counts.
    // The end line's counts, from the worker's end report.
    QString _batch_tally_line() const;
    void _on_batch_ended(const BatchEnd &end);
    // Notes what a log line says of the batch (failures, flags, the sheet)
    // and writes it to the batch's log file.
    void _note_batch_line(const QString &stamped, const QString &msg);
    void _on_hotkey(Hotkey key);
    void _open_review_sheet();
    // Brings the tool's window forward and flashes its taskbar button: the
    // batch has ended or waits for the user.
    void _call_operator();
    // The time left, from the batch's own pace: "about 35 min left".
    static QString _time_left_text(double seconds_per_name, int left);
    // The pane keeps this many newest lines; the batch's log file has all.
    static constexpr int MAX_LOG_LINES = 10000;
    struct BatchView {
        bool running = false;
        int total = 0;
        int done = 0;
        double started = 0.0;    // monotonic seconds
        double paused_at = -1.0; // while paused
        double paused_seconds = 0.0;
        // As the worker's end report has them.
        int failed = 0;
        int flagged = 0;
        int not_reached = 0;
        QString log_path;
    };
    BatchView _batch_view;
    std::unique_ptr<QFile> _batch_log;
    QString _review_sheet_path; // the newest review sheet, once written

    // ---- Display folder scan -----------------------------------------
    void refresh_html_list();
    void on_scan_finished(const QStringList &files);
    // A drag over the folder field or the list: a folder (or a file, for
    // its folder) fills the field and is scanned; anything else is refused
    // with a log line. True when the event was the panel's to handle.
    bool _folder_drop_event(QEvent *event);

    // ---- Kelvane window discovery (worker-safe: no widget, no log) -----
    std::vector<std::uint32_t> find_kelvane_processes();
    std::vector<WindowHandle> find_windows_by_pid(std::uint32_t pid);
    static bool match_title(const std::optional<QString> &title);
    WindowHandle attach_kelvane_window();
    void restore_and_maximize(WindowHandle hwnd);
    bool is_kelvane_lock_valid();

    // ---- Command-box lock (GUI thread) -------------------------------
    void auto_lock_command_box();

    // ---- Command entry (worker-safe) -----------------------------------
    // What an entry knew of the box before Enter: the box was seen to hold
    // the text; or its text cannot be read at all, so Enter went unchecked;
    // or no Enter was asked for. A box seen to hold anything else fails the
    // entry with "command box shows "{text}"", one whose Kelvane does not
    // answer the read-back (after one bounded wait, which `stop_requested`
    // cuts short) with "Kelvane did not answer the read-back". Right before
    // Enter Kelvane must be in front and the box have the keyboard focus;
    // either lost is put right once, lost again fails the entry (the focus
    // with "command box does not have the keyboard focus"). A click is never
    // made on a window over the box: BoxCoveredError.
    enum class EntryCheck { Confirmed, Unreadable, NoEnter };
    void try_focus_command_edit();
    void set_clipboard_text(const QString &text);
    // `before_enter`, when given, runs right before Enter is pressed (after
    // the read-back), while the box holds the text and Kelvane still shows
    // the display before.
    EntryCheck click_and_type_to_command_worker(const QString &text_to_input, bool press_enter,
                                                const std::function<bool()> &stop_requested = {},
                                                const std::function<void()> &before_enter = {});
    // The window a click on the box would land on instead of Kelvane's (an
    // entry held back by it throws BoxCoveredError); 0 when the box's point
    // shows Kelvane or no window, or there is no point. Throws what the
    // desktop's point test throws.
    WindowHandle _window_over_command_box();

    // ---- Output folder and capture -------------------------------------
    void create_save_dir();
    // An existing output folder of the tool as the output folder, instead of
    // a new one: Start then takes only the displays of the list that have
    // no picture there yet. The button asks for the folder.
    void choose_folder_to_continue();
    void continue_in_folder(const QString &folder);
    // An earlier output folder of the tool to compare with
    // (panel/frame_compare.cpp): chosen before Start, every picture of the
    // batches after is compared as it is taken; otherwise the output
    // folder is compared with it at once. Kept in the window only.
    void choose_baseline();
    bool compare_with(const QString &folder);
    bool _folder_comparison_running() const;
    void _open_save_dir();
    void prepare_window_for_capture(WindowHandle hwnd);
    QString screenshot_as_html_name_worker(WindowHandle hwnd, const QString &html_filename,
                                           const QString &save_dir);
    // The same capture, with what the worker's picture checks need.
    struct CaptureShot {
        QString path;
        QImage picture;
        Rect rect; // where on the screen the picture was grabbed
        // The title of a window over Kelvane at the grab, when one was.
        std::optional<QString> covered_by;
        // What the picture comparisons leave out, in picture coordinates:
        // the command box, the title strip and the windows over Kelvane.
        std::vector<QRect> ignored;
        // The desktop's away count right after the grab, before the look
        // that tells the grab was of a visible desktop.
        std::uint64_t away_count = 0;
    };
    CaptureShot _capture_display_worker(WindowHandle hwnd, const QString &html_filename,
                                        const QString &save_dir);
    // The parts of a grab of `window_rect` that a live Kelvane changes
    // without changing the display, in picture coordinates: the command
    // box (it may keep the typed name) and the title strip above the client
    // area. What cannot be asked is left out of the list.
    std::vector<QRect> _compare_ignored_regions(WindowHandle hwnd, const Rect &window_rect);
    // The window's rectangle as the screen shows it now, for comparing with
    // the capture's picture: no restore, no foreground, no pause. Throws
    // like the capture's grab.
    WindowPicture _grab_window_worker(WindowHandle hwnd);

    // ---- Translation ---------------------------------------------------
    void on_language_changed(int index);
    void retranslate_ui();
    // Every control's tooltip in the current language: what it does, its
    // key, and for a disabled Redo, review sheet or Open Dir button why.
    void _update_tooltips();
    // The property on a control that holds the text of its key ("Alt+S").
    static constexpr const char *SHORTCUT_PROPERTY = "kelvane_shortcut";

    // ---- Palette-derived styling ---------------------------------------
    std::map<QString, QString> _build_semantic_colors() const;
    void _set_button_palette(QPushButton *button, const QString &color_name);
    void _apply_palette_styles();
    void changeEvent(QEvent *event) override;

    // ---- Help ----------------------------------------------------------
    void show_help();
    // The help's HTML: the steps line by line, then its sections.
    QString _help_html() const;

    // ---- The command-box lock, read and written only under lock_mutex ---
    // The command box's own Edit window, when the Win32 path found it: its
    // text is read back before Enter, and its current rectangle is where a
    // click goes.
    struct CommandEditWindow {
        WindowHandle hwnd = 0;
    };
    struct LockSnapshot {
        WindowHandle kelvane_hwnd = 0;
        // Both set or both unset.
        std::optional<int> locked_rel_x;
        std::optional<int> locked_rel_y;
        // The box itself as the lock found it: its UI Automation element,
        // its Edit window, or nothing beyond the point; never two of them.
        std::variant<std::monostate, UiaElementPtr, CommandEditWindow> command_box;

        // The element when UI Automation found the box, else null.
        UiaElementPtr command_edit_wrapper() const;
        // The Edit window when the Win32 path found the box, else null.
        WindowHandle command_edit_hwnd() const;
    };
    LockSnapshot _lock_snapshot() const; // one consistent copy of the lock
    WindowHandle _current_kelvane_hwnd() const;
    // Replaces the whole lock in one hold of lock_mutex: a reader sees the
    // lock before or the lock after, never a new window with an old point.
    void _publish_lock(LockSnapshot lock);

    // ---- State fields, in construction order ---------------------------
    TranslationManager tr_mgr;
    QString app_base_dir;
    std::optional<QString> save_dir;
    // Set when the output folder was chosen to continue a run in.
    bool continuing_run = false;
    QString html_dir_value;
    QString wait_seconds_value;
    bool include_ext_value = true;
    bool enter_after_value = true;
    // Initial state of capture_when_still_check: off, as every run begins.
    bool capture_when_still_value = false;
    std::unique_ptr<ScanWorker> scan_thread;
    std::unique_ptr<CaptureWorker> capture_thread;
    std::shared_ptr<const Baseline> _baseline;
    std::unique_ptr<FolderComparison> _folder_comparison;
    QString _comparison_counts; // the last batch's, for its end report
    void _compare_folder_now();
    bool _relock_dialog_open = false;
    // The batch asked for a new lock while the Exit question was open: the
    // notice waits for the question's No instead of opening over it.
    bool _relock_notice_held = false;
    // The desktop's one batch run, taken by Start and let go at the end
    // report: a second copy of the tool cannot start a batch meanwhile.
    std::unique_ptr<BatchRunHold> _batch_run_hold;
    // The output folder's lock, taken with the batch run and let go with
    // it: no other copy, on any desktop or machine, writes the folder
    // meanwhile. Its heartbeat is renewed while it is held.
    std::unique_ptr<FolderLock> _folder_lock;
    QTimer *_folder_lock_heartbeat = nullptr;
    // Takes it for `folder`; when another copy holds it, says so in the log
    // (`refused` begins the line) and in a message box, and returns false.
    bool _take_folder_lock(const QString &folder, const QString &refused);
    void _release_folder_lock();
    // Set while Start runs: its lock on demand may let events through (a
    // message box), and a second Start then must not begin a second batch.
    bool _start_running = false;
    // Set once a close has been accepted: end reports that still arrive
    // are logged, but no message box opens over a closed window.
    bool _close_accepted = false;
    // The "Task running. Exit?" question while it is open; the end of the
    // batch closes it.
    QMessageBox *_exit_question = nullptr;
    std::map<QString, QString> _colors;

    // Workers that were replaced while their thread still ran; each is
    // deleted once its thread has ended, never before.
    std::vector<std::unique_ptr<QThread>> _retired_workers;
    void _retire_worker(std::unique_ptr<QThread> worker);

    // ---- Widgets (created by _build_ui, owned by Qt parenting) ----------
    QComboBox *lang_combo = nullptr;
    QPushButton *help_btn = nullptr;
    QLabel *save_dir_label = nullptr;
    QPushButton *continue_dir_btn = nullptr;
    QPushButton *compare_btn = nullptr;
    QPushButton *create_dir_btn = nullptr;
    QLabel *lbl_html_dir = nullptr;
    QLineEdit *html_dir_edit = nullptr;
    QPushButton *refresh_btn = nullptr;
    QPushButton *open_dir_btn = nullptr;
    QListWidget *html_listbox = nullptr;
    QLabel *lbl_interval = nullptr;
    QLineEdit *wait_seconds_edit = nullptr;
    QCheckBox *capture_when_still_check = nullptr;
    QLabel *lock_pos_label = nullptr;
    QPushButton *lock_btn = nullptr;
    QPushButton *start_btn = nullptr;
    QPushButton *pause_btn = nullptr;
    QPushButton *resume_btn = nullptr;
    QPushButton *stop_btn = nullptr;
    QPushButton *redo_btn = nullptr;
    QProgressBar *progress_bar = nullptr;
    QLabel *batch_status_label = nullptr; // "123 / 500, about 35 min left"
    QPushButton *open_sheet_btn = nullptr;
    QListWidget *log_list = nullptr;
    QLabel *copyright_label = nullptr;

private:
    DesktopOperations &desktop_;
    const CapabilityFlags flags_; // read once from the seam; never changes
    // The command-box lock: copied out by _lock_snapshot, replaced whole by
    // _publish_lock, and touched nowhere else.
    mutable QMutex lock_mutex;
    LockSnapshot lock_;
};
