// Finding the Kelvane window, bringing it forward and judging the lock.

#include "fake/FakeDesktop.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QtTest>

namespace {

// One row of the fake process list. The order of the rows matters as much as their content, since
// both the process search and the choice of window follow it.
struct Proc {
    std::uint32_t pid;
    // No value stands for a process listed without an image name, which the search must pass over
    // and not treat as an empty match.
    std::optional<QString> name;
};
// One window to be opened in the fake. Its place in the vector decides its handle, so the second
// row becomes handle 2, and the expected results are written as those numbers.
struct Win {
    std::uint32_t pid;
    QString title;
    // Edges are left, top, right and bottom, not a size: {50, 50, 550, 150} is 500 wide and 100
    // high.
    Rect rect;
    bool visible = true;
};

} // namespace

// Qt needs these registrations to carry the types through addColumn and QFETCH. They must stand at
// global scope, after the structs are complete, so they cannot move into the namespace above.
Q_DECLARE_METATYPE(std::vector<Proc>)
Q_DECLARE_METATYPE(std::vector<Win>)
Q_DECLARE_METATYPE(std::vector<std::uint32_t>)

class TestWindowDiscovery : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin down a comparison of the whole image name that ignores case: extra letters
    // before or after it, or a missing extension, rule a process out.
    void finds_processes_by_image_name_data()
    {
        QTest::addColumn<std::vector<Proc>>("processes");
        QTest::addColumn<std::vector<std::uint32_t>>("expected");
        QTest::newRow("none") << std::vector<Proc>{{1, QStringLiteral("notepad.exe")}}
                              << std::vector<std::uint32_t>{};
        QTest::newRow("capitals") << std::vector<Proc>{{7, QStringLiteral("KELVANE.EXE")}}
                                  << std::vector<std::uint32_t>{7};
        QTest::newRow("longer names do not count")
            << std::vector<Proc>{{1, QStringLiteral("mykelvane.exe")},
                                 {2, QStringLiteral("kelvane.exe.old")},
                                 {3, QStringLiteral("kelvane")}}
            << std::vector<std::uint32_t>{};
        // The expected 9 before 5 shows that the result keeps list order and is not sorted by pid.
        // The nameless entry sits between the two matches, so a search that stopped there would
        // return just 9.
        QTest::newRow("order kept, missing name skipped")
            << std::vector<Proc>{{9, QStringLiteral("Kelvane.exe")},
                                 {4, std::nullopt},
                                 {5, QStringLiteral("kelvane.exe")}}
            << std::vector<std::uint32_t>{9, 5};
    }
    void finds_processes_by_image_name()
    {
        QFETCH(std::vector<Proc>, processes);
        QFETCH(std::vector<std::uint32_t>, expected);
        FakeDesktop fake;
        for (const Proc &p : processes)
            fake.add_process(p.pid, p.name);
        KelvaneCaptureFrame frame(nullptr, fake);
        QCOMPARE(frame.find_kelvane_processes(), expected);
    }

    // Pid 4 raises its trouble between two good entries. The result must hold both 3 and 5, so one
    // unreadable process neither ends the walk nor throws away what was already found.
    void process_that_cannot_be_read_is_skipped()
    {
        FakeDesktop fake;
        fake.add_process(3, QStringLiteral("kelvane.exe"));
        fake.add_unreadable_process(4);
        fake.add_process(5, QStringLiteral("kelvane.exe"));
        KelvaneCaptureFrame frame(nullptr, fake);
        QCOMPARE(frame.find_kelvane_processes(), (std::vector<std::uint32_t>{3, 5}));
    }

    void nothing_is_asked_without_the_facilities()
    {
        FakeDesktop fake;
        // Window discovery starts from the process list, so without it attaching gives 0 even
        // though a visible, well titled window is open.
        fake.flags.PROCESS_LIST_AVAILABLE = false;
        fake.add_process(3, QStringLiteral("kelvane.exe"));
        fake.add_window(3, QStringLiteral("Kelvane"), {0, 0, 800, 600});
        KelvaneCaptureFrame no_list(nullptr, fake);
        QVERIFY(no_list.find_kelvane_processes().empty());
        QCOMPARE(no_list.attach_kelvane_window(), WindowHandle(0));

        // The process list is back on and just the first flag is off. Process 3 and its window are
        // still there, so the empty results below come from the flag and not from an empty
        // desktop.
        fake.flags = CapabilityFlags{false, true, true, true};
        KelvaneCaptureFrame no_win32(nullptr, fake);
        QVERIFY(no_win32.find_windows_by_pid(3).empty());
        QCOMPARE(no_win32.attach_kelvane_window(), WindowHandle(0));
        // Handle 1 is the open window, so a call that got past the flag would appear in the
        // transcript.
        no_win32.restore_and_maximize(1);
        QVERIFY(!no_win32.is_kelvane_lock_valid());
        // The transcript is not cleared anywhere in this test, so this one check covers both
        // frames, their construction included.
        QCOMPARE(fake.transcript(), QStringList());
    }

    // The four windows get handles 1 to 4. The hidden one and the one of process 4 drop out, while
    // the untitled one stays: this step filters by visibility and owner, and titles are judged
    // later by the attach.
    void lists_visible_windows_of_one_process_in_walk_order()
    {
        FakeDesktop fake;
        const WindowHandle a = fake.add_window(3, QStringLiteral("a"), {0, 0, 10, 10});
        const WindowHandle hidden = fake.add_window(3, QStringLiteral("b"), {0, 0, 10, 10}, false);
        const WindowHandle other = fake.add_window(4, QStringLiteral("c"), {0, 0, 10, 10});
        const WindowHandle d = fake.add_window(3, QString(), {0, 0, 10, 10});
        KelvaneCaptureFrame frame(nullptr, fake);
        // Drops whatever the setup recorded, so that the comparison below sees the walk alone.
        fake.clear_transcript();

        QCOMPARE(frame.find_windows_by_pid(3), (std::vector<WindowHandle>{a, d}));
        // A hidden window's owner is never asked for.
        QCOMPARE(
            fake.transcript(),
            (QStringList{"EnumWindows", "IsWindowVisible(1)", "GetWindowThreadProcessId(1)",
                         "IsWindowVisible(2)", "IsWindowVisible(3)", "GetWindowThreadProcessId(3)",
                         "IsWindowVisible(4)", "GetWindowThreadProcessId(4)"}));
        // Both handles are kept as names for the reader; the transcript refers to them as 2 and 3.
        Q_UNUSED(hidden);
        Q_UNUSED(other);
    }

    // A keyword may stand anywhere in the title and in any case. An empty title and a missing one
    // both count as no match.
    void matches_title_keywords_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<bool>("matches");
        QTest::newRow("Dravik in capitals amid words")
            << std::optional<QString>(QStringLiteral("Station 4 - DRAVIK Operator View")) << true;
        QTest::newRow("kelvane lower case")
            << std::optional<QString>(QStringLiteral("kelvane runtime")) << true;
        QTest::newRow("neither") << std::optional<QString>(QStringLiteral("Galmoor Tools"))
                                 << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("missing") << std::optional<QString>() << false;
    }
    void matches_title_keywords()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(bool, matches);
        QCOMPARE(KelvaneCaptureFrame::match_title(title), matches);
    }

    // Handles are given out from 1 in the order the windows are listed.
    void chooses_the_main_window_data()
    {
        QTest::addColumn<std::vector<Proc>>("processes");
        QTest::addColumn<std::vector<Win>>("windows");
        QTest::addColumn<int>("expected");
        const QString kelvane = QStringLiteral("kelvane.exe");
        const QString title = QStringLiteral("Kelvane HMI");
        const Rect big{0, 0, 800, 600};

        QTest::newRow("no Kelvane process") << std::vector<Proc>{{1, QStringLiteral("notepad.exe")}}
                                            << std::vector<Win>{{1, title, big}} << 0;
        QTest::newRow("process without a visible window")
            << std::vector<Proc>{{1, kelvane}} << std::vector<Win>{{1, title, big, false}} << 0;
        QTest::newRow("image name in capitals")
            << std::vector<Proc>{{1, QStringLiteral("KELVANE.EXE")}}
            << std::vector<Win>{{1, title, big}} << 1;
        QTest::newRow("titled window wins over an earlier untitled one")
            << std::vector<Proc>{{1, kelvane}}
            << std::vector<Win>{{1, QString(), big}, {1, title, big}} << 2;
        // Window 1 is only remembered as the fallback, so the search has to go on into process 2
        // before settling.
        QTest::newRow("later process's titled window wins over untitled first")
            << std::vector<Proc>{{1, kelvane}, {2, kelvane}}
            << std::vector<Win>{{1, QString(), big}, {2, title, big}} << 2;
        QTest::newRow("first qualifying window wins")
            << std::vector<Proc>{{1, kelvane}}
            << std::vector<Win>{{1, title, big}, {1, QStringLiteral("Dravik"), big}} << 1;
        // Window 1 comes first on the desktop but belongs to pid 1, which is listed second.
        // Process 2 is searched first, so window 2 is chosen: process order outranks window order.
        QTest::newRow("earlier process wins among qualifying")
            << std::vector<Proc>{{2, kelvane}, {1, kelvane}}
            << std::vector<Win>{{1, title, big}, {2, title, big}} << 2;
        // The limit is strict. The titled window is exactly 100 wide and fails, so the earlier
        // visited palette is returned although its title does not match.
        QTest::newRow("100 wide does not qualify, first visited returned")
            << std::vector<Proc>{{1, kelvane}}
            << std::vector<Win>{{1, QStringLiteral("Palette"), big}, {1, title, {0, 0, 100, 500}}}
            << 1;
        // The first window is 500 by 100 and fails on height alone; the second, 101 by 101, is the
        // smallest that passes.
        QTest::newRow("100 high does not qualify")
            << std::vector<Proc>{{1, kelvane}}
            << std::vector<Win>{{1, title, {50, 50, 550, 150}}, {1, title, {0, 0, 101, 101}}} << 2;
        QTest::newRow("lone small titled window is its own fallback")
            << std::vector<Proc>{{1, kelvane}} << std::vector<Win>{{1, title, {0, 0, 100, 500}}}
            << 1;
        // Window 1 would qualify by title and size, but its owner is not a Kelvane process. The
        // answer is the small untitled window, reached as the fallback.
        QTest::newRow("other programs' windows ignored")
            << std::vector<Proc>{{5, QStringLiteral("explorer.exe")}, {1, kelvane}}
            << std::vector<Win>{{5, title, big}, {1, QString(), {0, 0, 50, 50}}} << 2;
    }
    void chooses_the_main_window()
    {
        QFETCH(std::vector<Proc>, processes);
        QFETCH(std::vector<Win>, windows);
        QFETCH(int, expected);
        FakeDesktop fake;
        for (const Proc &p : processes)
            fake.add_process(p.pid, p.name);
        for (const Win &w : windows)
            fake.add_window(w.pid, w.title, w.rect, w.visible);
        KelvaneCaptureFrame frame(nullptr, fake);
        QCOMPARE(frame.attach_kelvane_window(), WindowHandle(expected));
    }

    // Fixes the order and the economy of the calls: the rectangle is asked for only once the title
    // has matched, so untitled window 1 never gets a GetWindowRect.
    void reads_the_rectangle_of_titled_windows_only()
    {
        FakeDesktop fake;
        fake.add_process(10, QStringLiteral("kelvane.exe"));
        fake.add_process(20, QStringLiteral("kelvane.exe"));
        fake.add_window(10, QString(), {0, 0, 800, 600});
        fake.add_window(20, QStringLiteral("Kelvane"), {0, 0, 800, 600});
        KelvaneCaptureFrame frame(nullptr, fake);
        fake.clear_transcript();

        QCOMPARE(frame.attach_kelvane_window(), WindowHandle(2));
        // The desktop is walked in full once per process, so the same five calls appear twice, and
        // the windows of the first process are judged before the second walk begins.
        const QStringList walk{"EnumWindows", "IsWindowVisible(1)", "GetWindowThreadProcessId(1)",
                               "IsWindowVisible(2)", "GetWindowThreadProcessId(2)"};
        const QStringList expected = QStringList{"ProcessList"} + walk +
                                     QStringList{"GetWindowText(1)"} + walk +
                                     QStringList{"GetWindowText(2)", "GetWindowRect(2)"};
        QCOMPARE(fake.transcript(), expected);
    }

    // The window disappears just as its title is being read. Unlike an unreadable process, which
    // is skipped, this error leaves attach_kelvane_window, so callers must be ready to catch
    // DesktopError.
    void window_closing_during_discovery_reaches_the_caller()
    {
        FakeDesktop fake;
        fake.add_process(1, QStringLiteral("kelvane.exe"));
        const WindowHandle hwnd = fake.add_window(1, QStringLiteral("Kelvane"), {0, 0, 800, 600});
        fake.set_on_call([&](const QString &line) {
            if (line == QStringLiteral("GetWindowText(1)"))
                fake.close_window(hwnd);
        });
        KelvaneCaptureFrame frame(nullptr, fake);
        QVERIFY_THROWS_EXCEPTION(DesktopError, frame.attach_kelvane_window());
    }

    void restores_then_maximises_and_brings_forward()
    {
        FakeDesktop fake;
        FakeWindowSetup window;
        window.hwnd = 7;
        window.pid = 1;
        window.rect = {100, 100, 500, 400};
        window.state = FakeWindowState::Minimized;
        // Set apart from the normal rectangle so that the final check can tell a maximised window
        // from one that was merely restored to {100, 100, 500, 400}.
        window.maximized_rect = Rect{-8, -8, 1928, 1048};
        fake.add_window(window);
        KelvaneCaptureFrame frame(nullptr, fake);
        fake.clear_transcript();

        frame.restore_and_maximize(7);
        // The second call finds the window already maximised and must still go through every step;
        // there is no shortcut for a window that looks ready.
        frame.restore_and_maximize(7);
        const QStringList once{"SetProcessDPIAware", "ShowWindow(7,SW_RESTORE)", "Sleep(200)",
                               "ShowWindow(7,SW_SHOWMAXIMIZED)", "SetForegroundWindow(7)"};
        QCOMPARE(fake.transcript(), once + once);
        QCOMPARE(fake.window_state(7), FakeWindowState::Maximized);
        QCOMPARE(fake.window_rect(7), (Rect{-8, -8, 1928, 1048}));
        QCOMPARE(fake.foreground(), WindowHandle(7));
    }

    // Neither a failed DPI call nor a refused foreground request stops the sequence or throws: the
    // window is still restored and maximised, and the caller is not told of the refusal.
    void restore_ignores_refusals()
    {
        FakeDesktop fake;
        fake.add_window(1, QString(), {0, 0, 10, 10});
        KelvaneCaptureFrame frame(nullptr, fake);
        fake.clear_transcript();
        fake.fail_next(QStringLiteral("SetProcessDPIAware"));
        fake.set_foreground_refused(true);

        frame.restore_and_maximize(1);
        QCOMPARE(fake.transcript(),
                 (QStringList{"SetProcessDPIAware=FAIL", "ShowWindow(1,SW_RESTORE)", "Sleep(200)",
                              "ShowWindow(1,SW_SHOWMAXIMIZED)", "SetForegroundWindow(1)=refused"}));
    }

    // A lock holds only when the window is still open and a point is set; either one missing makes
    // it invalid.
    void judges_the_lock_data()
    {
        QTest::addColumn<bool>("window_open");
        QTest::addColumn<bool>("point_set");
        QTest::addColumn<bool>("valid");
        QTest::newRow("live window with a point") << true << true << true;
        QTest::newRow("closed window with a point") << false << true << false;
        QTest::newRow("live window without a point") << true << false << false;
    }
    void judges_the_lock()
    {
        QFETCH(bool, window_open);
        QFETCH(bool, point_set);
        QFETCH(bool, valid);
        FakeDesktop fake;
        const WindowHandle hwnd = fake.add_window(1, QString(), {0, 0, 10, 10});
        if (!window_open)
            fake.close_window(hwnd);
        KelvaneCaptureFrame frame(nullptr, fake);
        {
            KelvaneCaptureFrame::LockSnapshot lock;
            lock.kelvane_hwnd = hwnd;
            if (point_set) {
                // Zero is a real position at the window's origin. The lock must therefore test
                // whether the point is present, not whether it is nonzero.
                lock.locked_rel_x = 0;
                lock.locked_rel_y = 0;
            }
            frame._publish_lock(lock);
        }
        fake.clear_transcript();
        QCOMPARE(frame.is_kelvane_lock_valid(), valid);
        // Expected in all three rows, so the window is queried even when no point is set.
        QCOMPARE(fake.transcript(), QStringList{"IsWindow(1)"});
    }

    // Nothing has been published, so the lock has no window handle and the answer must come
    // without a single desktop call.
    void lock_without_a_window_asks_nothing()
    {
        FakeDesktop fake;
        KelvaneCaptureFrame frame(nullptr, fake);
        fake.clear_transcript();
        QVERIFY(!frame.is_kelvane_lock_valid());
        QCOMPARE(fake.transcript(), QStringList());
    }

    void failing_window_query_counts_as_lost()
    {
        FakeDesktop fake;
        const WindowHandle hwnd = fake.add_window(1, QString(), {0, 0, 10, 10});
        KelvaneCaptureFrame frame(nullptr, fake);
        frame._publish_lock({hwnd, 3, 4, {}});
        // Fails one call only. The first check reports the lock as lost, and the second, with
        // nothing published in between, finds it valid again: a failed query does not discard the
        // stored lock.
        fake.fail_next(QStringLiteral("IsWindow"));
        QVERIFY(!frame.is_kelvane_lock_valid());
        QVERIFY(frame.is_kelvane_lock_valid());
    }
};

QTEST_MAIN(TestWindowDiscovery)
#include "test_window_discovery.moc"
