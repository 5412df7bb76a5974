// The Windows desktop seam against the Kelvane stand-in: finding its
// process and window, walking its child windows, clicking and typing into
// its command box through the clipboard, grabbing its window, and a
// stand-in that stops answering.

#include "standin.h"

#include "panel/KelvaneCaptureFrame.h"
#include "target/DesktopOperations.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <vector>

#include <windows.h>

#include <shobjidl.h>

namespace {
CapabilityFlags probed_flags;
} // namespace

class TestWindowsDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopOperations> desktop;
    QTemporaryDir scratch;
    QString log_path;
    std::unique_ptr<StandIn> standin;

    // Focuses the command box by a click at its centre and enters `text`
    // with Ctrl+A, Ctrl+V and Enter, as the panel does.
    void enter_command(const QString &text) { enter_command(*standin, text); }
    void enter_command(StandIn &target, const QString &text)
    {
        DesktopOperations &d = *desktop;
        d.set_foreground_window(target.window());
        d.sleep_seconds(0.1);
        const Rect box = d.get_window_rect(target.command_box());
        d.set_cursor_pos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        d.sleep_seconds(0.05);
        d.mouse_event(MOUSEEVENTF_LEFTDOWN_FLAG);
        d.sleep_seconds(0.02);
        d.mouse_event(MOUSEEVENTF_LEFTUP_FLAG);
        d.sleep_seconds(0.05);
        d.open_clipboard();
        d.empty_clipboard();
        d.set_clipboard_unicode_text(text);
        d.close_clipboard();
        d.sleep_seconds(0.1);
        for (unsigned key : {VK_A_KEY, VK_V_KEY}) {
            d.keybd_event(VK_CONTROL_KEY, KEY_DOWN_FLAG);
            d.keybd_event(key, KEY_DOWN_FLAG);
            d.keybd_event(key, KEYEVENTF_KEYUP_FLAG);
            d.keybd_event(VK_CONTROL_KEY, KEYEVENTF_KEYUP_FLAG);
            d.sleep_seconds(0.05);
        }
        d.keybd_event(VK_RETURN_KEY, KEY_DOWN_FLAG);
        d.sleep_seconds(0.02);
        d.keybd_event(VK_RETURN_KEY, KEYEVENTF_KEYUP_FLAG);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        log_path = scratch.filePath(QStringLiteral("commands.log"));
        desktop = make_system_desktop_operations(probed_flags);
        QVERIFY(probed_flags.WIN32_AVAILABLE);
        QVERIFY(probed_flags.CAPTURE_AVAILABLE);
        QVERIFY(probed_flags.PROCESS_LIST_AVAILABLE);
        qInfo("UI Automation available: %s", probed_flags.UIA_AVAILABLE ? "yes" : "no");
        // The round of scripts/test-windows.sh says which it set up.
        const QString expected = qEnvironmentVariable("KELVANE_EXPECT_UIA");
        if (!expected.isEmpty())
            QCOMPARE(probed_flags.UIA_AVAILABLE, expected == QStringLiteral("1"));
        standin = std::make_unique<StandIn>(*desktop, log_path);
        QVERIFY(standin->start());
    }

    // A line at the start of every test row, so that a program that ends
    // without its totals (a crash, a time-out) names the row it was in.
    void init() { qInfo("started"); }

    void process_list_names_the_standin()
    {
        bool found = false;
        for (const ProcessEntry &p : desktop->list_processes()) {
            if (p.pid == standin->pid()) {
                QVERIFY(!p.read_failed);
                QVERIFY(p.image_name.has_value());
                QCOMPARE(p.image_name->toLower(), QStringLiteral("kelvane.exe"));
                found = true;
            }
        }
        QVERIFY(found);
    }

    void window_queries()
    {
        const WindowHandle hwnd = standin->window();
        QVERIFY(desktop->is_window(hwnd));
        QVERIFY(desktop->is_window_visible(hwnd));
        QCOMPARE(desktop->get_window_text(hwnd), QStringLiteral("Dravik Kelvane Station"));
        const Rect r = desktop->get_window_rect(hwnd);
        QVERIFY2(r.width() > 100 && r.height() > 100, qPrintable(QString::number(r.width())));

        QStringList classes;
        desktop->enum_child_windows(hwnd, [&](WindowHandle child) {
            classes << desktop->get_class_name(child).toLower();
            return true;
        });
        QCOMPARE(classes, (QStringList{QStringLiteral("static"), QStringLiteral("edit")}));
        const Rect box = desktop->get_window_rect(standin->command_box());
        QVERIFY(box.left >= r.left && box.right <= r.right && box.bottom <= r.bottom);
        QVERIFY(box.top > r.top + r.height() / 2); // at the bottom of the window
        QVERIFY(!desktop->is_window(0));
        QVERIFY(desktop->get_window_text(0).isEmpty());
    }

    // A visitor's exception ends the walk and reaches the caller intact.
    void visitor_exception_passes_through_the_walk()
    {
        int visited = 0;
        QVERIFY_THROWS_EXCEPTION(DesktopError, desktop->enum_windows([&](WindowHandle) -> bool {
            ++visited;
            throw DesktopError(QStringLiteral("stop here"));
        }));
        QCOMPARE(visited, 1);
    }

    void typed_names_reach_the_box_and_the_grab_shows_them_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ascii") << QStringLiteral("P101.html");
        QTest::newRow("chinese") << QStringLiteral("主控画面.htm");
        QTest::newRow("longer after shorter") << QStringLiteral("Overview_Boiler_Unit_2.htm");
        QTest::newRow("shorter after longer") << QStringLiteral("A.htm");
    }
    void typed_names_reach_the_box_and_the_grab_shows_them()
    {
        QFETCH(QString, name);
        const int before = StandIn::read_log(log_path).size();
        enter_command(name);
        QTRY_COMPARE_WITH_TIMEOUT(StandIn::read_log(log_path).size(), before + 1, 10000);
        // Ctrl+A replaced the previous command: the box held exactly the name.
        QCOMPARE(StandIn::read_log(log_path).last(), name);

        desktop->show_window(standin->window(), ShowCommand::ShowMaximized);
        desktop->set_foreground_window(standin->window());
        const QColor expected = StandIn::colour_of(name);
        const auto shows_name = [&] {
            const Rect r = desktop->get_window_rect(standin->window());
            const QImage shot = desktop->grab_screen_rect(r.left, r.top, r.width(), r.height());
            return shot.size() == QSize(r.width(), r.height()) &&
                   shot.pixelColor(shot.width() / 2, shot.height() / 4) == expected;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows_name(), 10000);
    }

    // A maximised window's rectangle overhangs the screen by its frame; the
    // grab keeps its size, with black where there is no screen.
    void grab_beyond_the_screen_is_black_there()
    {
        const Rect r = desktop->get_window_rect(standin->window());
        const QImage shot =
            desktop->grab_screen_rect(r.left - 40, r.top - 40, r.width() + 40, r.height() + 40);
        QCOMPARE(shot.size(), QSize(r.width() + 40, r.height() + 40));
        QCOMPARE(shot.format(), QImage::Format_RGB32);
        QCOMPARE(shot.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 4),
                 StandIn::colour_of(QStringLiteral("A.htm")));
        QVERIFY_THROWS_EXCEPTION(DesktopError, desktop->grab_screen_rect(0, 0, 0, 10));
    }

    void ui_automation()
    {
        if (!probed_flags.UIA_AVAILABLE) {
            // The client thread reports the missing class instead of hanging.
            try {
                desktop->uia_connect(standin->window(), 3.0);
                QFAIL("connecting without UI Automation succeeded");
            } catch (const DesktopError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("CoCreateInstance")),
                         qPrintable(e.message()));
            }
            return;
        }
        const UiaElementPtr window = desktop->uia_connect(standin->window(), 3.0);
        const std::vector<UiaElementPtr> edits = desktop->uia_edit_descendants(window);
        QCOMPARE(edits.size(), size_t(1));
        QVERIFY(
            desktop->uia_text(edits[0]).contains(QStringLiteral("command"), Qt::CaseInsensitive));
        const Rect element = desktop->uia_bounding_rect(edits[0]);
        QCOMPARE(element, desktop->get_window_rect(standin->command_box()));
        desktop->uia_set_focus(edits[0]);
    }

    // A stand-in that stops answering right after a command: reading its
    // title does not wait for it, showing it fails with a clear error once
    // the limit is up, and so does a UI Automation call on its box, after
    // which UI Automation still serves a window that answers.
    void a_window_that_stopped_answering_fails_without_hanging()
    {
        const QString hung_log = scratch.filePath(QStringLiteral("hung.log"));
        StandIn hung(*desktop, hung_log);
        QVERIFY(hung.start({QStringLiteral("--hang-after"), QStringLiteral("1"),
                            QStringLiteral("--hang-ms"), QStringLiteral("60000"),
                            QStringLiteral("--title"), QStringLiteral("Kelvane hung")}));
        UiaElementPtr box;
        if (probed_flags.UIA_AVAILABLE) {
            const std::vector<UiaElementPtr> edits =
                desktop->uia_edit_descendants(desktop->uia_connect(hung.window(), 3.0));
            QCOMPARE(edits.size(), size_t(1));
            box = edits[0];
        }
        enter_command(hung, QStringLiteral("Stop answering.htm"));
        QTRY_COMPARE_WITH_TIMEOUT(StandIn::read_log(hung_log).size(), 1, 10000);
        // Now it sleeps inside that command.

        QCOMPARE(desktop->get_window_text(hung.window()), QStringLiteral("Kelvane hung"));
        try {
            desktop->show_window(hung.window(), ShowCommand::ShowMaximized);
            QFAIL("ShowWindow of a window that does not answer succeeded");
        } catch (const WindowNotRespondingError &e) {
            QCOMPARE(e.message(), QStringLiteral("Window not responding (ShowWindow)"));
            QCOMPARE(e.reason(), (Reason{ReasonCode::NotResponding, {"ShowWindow"}}));
        }
        if (box) {
            // The box kept the focus of the click above, so the focus may be
            // granted at once without asking the window; either way the call
            // comes back.
            try {
                desktop->uia_set_focus(box);
            } catch (const DesktopError &e) {
                qInfo("focus on the box of a hung window: %s", qPrintable(e.message()));
            }
            const std::vector<UiaElementPtr> edits =
                desktop->uia_edit_descendants(desktop->uia_connect(standin->window(), 3.0));
            QCOMPARE(edits.size(), size_t(1));
            desktop->uia_set_focus(edits[0]);
        }
        hung.stop();
    }

    // The box's text read back as the panel does before Enter: WM_GETTEXT
    // across processes (GetWindowText would give ""), and the element's value
    // where UI Automation is there. Prints what one read-back costs.
    void reads_the_box_back()
    {
        const QString name = QStringLiteral("汽机画面 read-back.htm");
        const int before = StandIn::read_log(log_path).size();
        enter_command(name); // the stand-in keeps the text after Enter
        QTRY_COMPARE_WITH_TIMEOUT(StandIn::read_log(log_path).size(), before + 1, 10000);
        const WindowHandle box = standin->command_box();
        QCOMPARE(desktop->get_edit_text(box, 1.0), name);

        constexpr int reads = 200;
        int wrong = 0;
        const auto time_reads = [&](const std::function<QString()> &read) {
            const double start = desktop->monotonic_seconds();
            for (int i = 0; i < reads; ++i)
                wrong += read() != name;
            return (desktop->monotonic_seconds() - start) * 1000.0 / reads;
        };
        qInfo("read-back by WM_GETTEXT: %.3f ms per read (%d reads)",
              time_reads([&] { return desktop->get_edit_text(box, 1.0); }), reads);
        if (probed_flags.UIA_AVAILABLE) {
            const UiaElementPtr window = desktop->uia_connect(standin->window(), 3.0);
            const UiaElementPtr edit = desktop->uia_edit_descendants(window).at(0);
            qInfo("read-back by UI Automation value: %.3f ms per read (%d reads)",
                  time_reads([&] { return desktop->uia_value(edit, 1.0).value_or(QString()); }),
                  reads);
        }
        QCOMPARE(wrong, 0);
        // A box that is gone cannot be read at all, which is not a Kelvane
        // that does not answer; a live one answers the probe.
        try {
            desktop->get_edit_text(0, 1.0);
            QFAIL("read a box that is not there");
        } catch (const WindowNotRespondingError &) {
            QFAIL("a box that is gone reported as not answering");
        } catch (const DesktopError &) {
        }
        QVERIFY(desktop->window_answers(standin->window(), 1.0));
        QVERIFY(!desktop->window_answers(0, 0.2));
    }

    // Where the keys go, as the entry asks right before Enter: the focus
    // window of Kelvane's GUI thread is the box once it was clicked, and
    // Kelvane's main window once the stand-in moved the focus there after
    // a paste; the box's element says the same where UI Automation is there.
    void the_box_focus_is_told()
    {
        const QString events = scratch.filePath(QStringLiteral("focus-events.log"));
        StandIn thief(*desktop, scratch.filePath(QStringLiteral("focus.log")));
        const QString clicks = scratch.filePath(QStringLiteral("focus-clicks.log"));
        QVERIFY(thief.start({QStringLiteral("--events"), events, QStringLiteral("--click-log"),
                             clicks, QStringLiteral("--steal-focus-on-paste"), QStringLiteral("1"),
                             QStringLiteral("--title"), QStringLiteral("Kelvane focus")}));
        DesktopOperations &d = *desktop;
        UiaElementPtr element;
        if (probed_flags.UIA_AVAILABLE)
            element = d.uia_edit_descendants(d.uia_connect(thief.window(), 3.0)).at(0);
        const WindowHandle box = thief.command_box();
        d.set_foreground_window(thief.window());
        d.sleep_seconds(0.1);
        const Rect r = d.get_window_rect(box);
        d.set_cursor_pos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        d.mouse_event(MOUSEEVENTF_LEFTDOWN_FLAG);
        d.mouse_event(MOUSEEVENTF_LEFTUP_FLAG);
        QTRY_COMPARE_WITH_TIMEOUT(d.gui_thread_focus(thief.window()), box, 5000);
        if (element)
            QTRY_VERIFY_WITH_TIMEOUT(d.uia_has_keyboard_focus(element, 1.0), 5000);

        d.open_clipboard();
        d.empty_clipboard();
        d.set_clipboard_unicode_text(QStringLiteral("Focus.htm"));
        d.close_clipboard();
        d.keybd_event(VK_CONTROL_KEY, KEY_DOWN_FLAG);
        d.keybd_event(VK_V_KEY, KEY_DOWN_FLAG);
        d.keybd_event(VK_V_KEY, KEYEVENTF_KEYUP_FLAG);
        d.keybd_event(VK_CONTROL_KEY, KEYEVENTF_KEYUP_FLAG);
        QTRY_COMPARE_WITH_TIMEOUT(StandIn::read_log(events),
                                  QStringList{QStringLiteral("focus stolen")}, 5000);
        QCOMPARE(d.get_edit_text(box, 1.0), QStringLiteral("Focus.htm"));
        QCOMPARE(d.get_foreground_window(), thief.window());
        QCOMPARE(d.gui_thread_focus(thief.window()), thief.window());
        if (element)
            QVERIFY(!d.uia_has_keyboard_focus(element, 1.0));
        qInfo("focus window of a thread not in front: %llu",
              static_cast<unsigned long long>(d.gui_thread_focus(standin->window())));

        // A click gives the box the focus back, as the entry's second try
        // does, once the double-click time since the first press is over:
        // the second press of a double-click does not focus an Edit.
        d.set_foreground_window(thief.window());
        d.sleep_seconds(d.double_click_seconds());
        d.set_cursor_pos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        d.sleep_seconds(0.05);
        d.mouse_event(MOUSEEVENTF_LEFTDOWN_FLAG);
        d.sleep_seconds(0.02);
        d.mouse_event(MOUSEEVENTF_LEFTUP_FLAG);
        QTRY_COMPARE_WITH_TIMEOUT(d.gui_thread_focus(thief.window()), box, 5000);
        QCOMPARE(StandIn::read_log(clicks).size(), 2);
        thief.stop();
        QVERIFY_THROWS_EXCEPTION(DesktopError, d.gui_thread_focus(thief.window()));
    }

    // While another program holds the clipboard, opening it fails with the
    // system's reason; once that program is gone it opens again.
    void a_clipboard_held_elsewhere_cannot_be_opened()
    {
        StandIn holder(*desktop, scratch.filePath(QStringLiteral("holder.log")));
        QVERIFY(holder.start({QStringLiteral("--hold-clipboard"), QStringLiteral("--title"),
                              QStringLiteral("Kelvane clipboard holder")}));
        try {
            desktop->open_clipboard();
            desktop->close_clipboard();
            QFAIL("the clipboard opened while another program held it");
        } catch (const DesktopError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("OpenClipboard failed: ")),
                     qPrintable(e.message()));
        }
        holder.stop();
        const auto opens = [this] {
            try {
                desktop->open_clipboard();
                desktop->close_clipboard();
                return true;
            } catch (const DesktopError &) {
                return false;
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(opens(), 10000);
    }

    // Another program's window in front of Kelvane (here the test's own,
    // kept on top as a notification is): the point test names it, and the
    // capture reports the picture as covered until it goes away.
    void a_window_in_front_covers_the_capture()
    {
        const WindowHandle kelvane = standin->window();
        const Rect box = desktop->get_window_rect(standin->command_box());
        const QPoint in_box((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        QCOMPARE(desktop->window_from_point(in_box.x(), in_box.y()), kelvane); // root of the Edit

        KelvaneCaptureFrame panel(nullptr, *desktop);
        QWidget front(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
        front.setStyleSheet(QStringLiteral("background: #ff00ff"));
        desktop->show_window(kelvane, ShowCommand::ShowMaximized);
        const Rect r = desktop->get_window_rect(kelvane);
        const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        front.setGeometry(centre.x() - 150, centre.y() - 100, 300, 200);
        front.show();
        const auto front_at_centre = [&] {
            QCoreApplication::processEvents();
            const WindowHandle top = desktop->window_from_point(centre.x(), centre.y());
            return top != 0 && top != kelvane &&
                   desktop->get_window_thread_process_id(top) ==
                       std::uint32_t(QCoreApplication::applicationPid());
        };
        QTRY_VERIFY_WITH_TIMEOUT(front_at_centre(), 10000);

        const auto shot =
            panel._capture_display_worker(kelvane, QStringLiteral("Covered.htm"), scratch.path());
        QVERIFY(shot.covered_by.has_value());
        QVERIFY(QFileInfo::exists(shot.path));

        front.hide();
        QTRY_COMPARE_WITH_TIMEOUT(desktop->window_from_point(centre.x(), centre.y()), kelvane,
                                  10000);
        const auto clear =
            panel._capture_display_worker(kelvane, QStringLiteral("Clear.htm"), scratch.path());
        QVERIFY(!clear.covered_by.has_value());
    }

    // The session's probes, as a batch and the lock ask them. Under Wine the
    // machine can be kept awake (holds overlap and are given back), the
    // desktop is there (Wine has no lock screen, secure desktop or remote
    // session: while one shows, the fake desktop's tests stand for it), and
    // the stand-in, started like the test, runs at its level (a Kelvane
    // above the tool is the fake desktop's half). Prints what the looks
    // cost a name: one before the entry, one before and one after the grab.
    void session_probes_answer()
    {
        try {
            const std::unique_ptr<KeepAwakeHold> batch = desktop->hold_keep_awake();
            const std::unique_ptr<KeepAwakeHold> scan = desktop->hold_keep_awake();
            QVERIFY(batch && scan);
        } catch (const DesktopError &e) {
            QFAIL(qPrintable(e.message()));
        }
        const DesktopAvailability state = desktop->desktop_availability();
        QVERIFY2(state.available, qPrintable(reason_english(state.reason)));
        // The session's notifications are watched from the first count on;
        // nothing locks this desktop, so the count stays where it began.
        const std::uint64_t away_count = desktop->desktop_away_count();
        QTest::qWait(300);
        QCOMPARE(desktop->desktop_away_count(), away_count);
        QCOMPARE(desktop->process_integrity_order(standin->pid()), IntegrityOrder::NotHigher);
        QCOMPARE(
            desktop->process_integrity_order(std::uint32_t(QCoreApplication::applicationPid())),
            IntegrityOrder::NotHigher);

        constexpr int names = 1000;
        int away = 0;
        const double start = desktop->monotonic_seconds();
        for (int i = 0; i < names * 3; ++i)
            away += !desktop->desktop_availability().available;
        const double per_name = (desktop->monotonic_seconds() - start) * 1000.0 / names;
        const double lock_start = desktop->monotonic_seconds();
        for (int i = 0; i < 100; ++i)
            desktop->process_integrity_order(standin->pid());
        const double per_lock = (desktop->monotonic_seconds() - lock_start) * 1000.0 / 100;
        qInfo("desktop looks: %.3f ms per name (3 looks, %d names); integrity comparison: "
              "%.3f ms per lock",
              per_name, names, per_lock);
        QCOMPARE(away, 0);
    }

    // The batch's hotkeys are system-wide: Pause and Shift+Pause, typed as
    // real input while the stand-in has the front, reach the handler on this
    // thread, and a chord already held is refused rather than taken over.
    void hotkeys_reach_the_tool_while_kelvane_is_in_front()
    {
        std::vector<Hotkey> pressed;
        desktop->set_hotkey_handler([&](Hotkey key) { pressed.push_back(key); });
        // Held under another id, as another program would hold it.
        constexpr int HELD_ID = 0x7123;
        QVERIFY(RegisterHotKey(nullptr, HELD_ID, MOD_SHIFT | MOD_NOREPEAT, VK_PAUSE));
        QVERIFY(!desktop->register_hotkey(Hotkey::Stop));
        QVERIFY(UnregisterHotKey(nullptr, HELD_ID));
        QVERIFY(desktop->register_hotkey(Hotkey::PauseResume));
        QVERIFY(desktop->register_hotkey(Hotkey::Stop));
        QVERIFY(desktop->register_hotkey(Hotkey::Stop)); // again: still ours

        QVERIFY(desktop->set_foreground_window(standin->window()));
        QTRY_COMPARE_WITH_TIMEOUT(desktop->get_foreground_window(), standin->window(), 5000);
        desktop->keybd_event(VK_PAUSE, KEY_DOWN_FLAG);
        desktop->keybd_event(VK_PAUSE, KEYEVENTF_KEYUP_FLAG);
        QTRY_COMPARE_WITH_TIMEOUT(pressed.size(), std::size_t(1), 5000);
        desktop->keybd_event(VK_SHIFT, KEY_DOWN_FLAG);
        desktop->keybd_event(VK_PAUSE, KEY_DOWN_FLAG);
        desktop->keybd_event(VK_PAUSE, KEYEVENTF_KEYUP_FLAG);
        desktop->keybd_event(VK_SHIFT, KEYEVENTF_KEYUP_FLAG);
        QTRY_COMPARE_WITH_TIMEOUT(pressed.size(), std::size_t(2), 5000);
        QCOMPARE(pressed, (std::vector<Hotkey>{Hotkey::PauseResume, Hotkey::Stop}));
        QCOMPARE(desktop->get_foreground_window(), standin->window());

        // Let go, the chords are free for others again.
        desktop->unregister_hotkey(Hotkey::PauseResume);
        desktop->unregister_hotkey(Hotkey::Stop);
        desktop->set_hotkey_handler(nullptr);
        QVERIFY(RegisterHotKey(nullptr, HELD_ID, MOD_NOREPEAT, VK_PAUSE));
        QVERIFY(UnregisterHotKey(nullptr, HELD_ID));
    }

    // What the taskbar object of this system answers, for the record: the
    // seam gives its progress calls no result, so they are made here
    // directly, as the seam makes them, and then through the seam.
    void taskbar_progress_and_flash_answer()
    {
        QWidget own;
        own.setWindowTitle(QStringLiteral("taskbar probe"));
        own.resize(200, 100);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        const HWND hwnd = reinterpret_cast<HWND>(own.winId());

        ITaskbarList3 *list = nullptr;
        const HRESULT made = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_ITaskbarList3, reinterpret_cast<void **>(&list));
        qInfo("CoCreateInstance(TaskbarList, ITaskbarList3): 0x%08lx",
              static_cast<unsigned long>(made));
        QVERIFY(SUCCEEDED(made) && list);
        const HRESULT init = list->HrInit();
        const HRESULT state = list->SetProgressState(hwnd, TBPF_NORMAL);
        const HRESULT value = list->SetProgressValue(hwnd, 3, 10);
        const HRESULT paused = list->SetProgressState(hwnd, TBPF_PAUSED);
        const HRESULT error = list->SetProgressState(hwnd, TBPF_ERROR);
        const HRESULT none = list->SetProgressState(hwnd, TBPF_NOPROGRESS);
        list->Release();
        qInfo("HrInit 0x%08lx, SetProgressState normal 0x%08lx, SetProgressValue 0x%08lx, "
              "paused 0x%08lx, error 0x%08lx, none 0x%08lx",
              static_cast<unsigned long>(init), static_cast<unsigned long>(state),
              static_cast<unsigned long>(value), static_cast<unsigned long>(paused),
              static_cast<unsigned long>(error), static_cast<unsigned long>(none));
        for (const HRESULT result : {init, state, value, paused, error, none})
            QVERIFY(SUCCEEDED(result));

        // Through the seam: none of it throws or hangs, for every state.
        for (const TaskbarState s :
             {TaskbarState::Normal, TaskbarState::Paused, TaskbarState::Error, TaskbarState::None})
            desktop->set_taskbar_progress(own.winId(), s, 4, 10);
        FLASHWINFO info{};
        info.cbSize = sizeof(info);
        info.hwnd = hwnd;
        info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
        SetLastError(0);
        const BOOL was_active = FlashWindowEx(&info);
        qInfo("FlashWindowEx: %d, last error %lu", was_active, GetLastError());
        desktop->flash_window(own.winId());
    }

    void a_closed_window_fails_its_rectangle()
    {
        const WindowHandle gone = standin->window();
        standin->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!desktop->is_window(gone), 10000);
        try {
            desktop->get_window_rect(gone);
            QFAIL("GetWindowRect of a closed window succeeded");
        } catch (const DesktopError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("GetWindowRect failed: ")),
                     qPrintable(e.message()));
            // The sheet says that Kelvane's window closed, the system's words under it.
            QCOMPARE(e.reason().code, ReasonCode::WindowClosed);
            QCOMPARE(e.reason().args.value(0), QStringLiteral("GetWindowRect"));
        }
        QVERIFY_THROWS_EXCEPTION(DesktopError, desktop->get_class_name(gone));
    }

    void cleanupTestCase() { standin.reset(); }
};

int main(int argc, char *argv[])
{
    // As in the tool itself: probed before the application object exists.
    probed_flags = probe_system_capabilities();
    QApplication app(argc, argv);
    TestWindowsDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_windows_desktop.moc"
