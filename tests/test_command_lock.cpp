// Locking onto the Kelvane command box: which window, which box, which point.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "fake/FakeDesktop.h"
#include "fake/test_support.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Used wherever a test ties a process, its integrity level or a reopened window together, so a
// window added later under this id counts as belonging to the same running program.
constexpr std::uint32_t KELVANE_PID = 100;
// The origin is (0, 0), so a box's centre on the screen equals its point relative to the window:
// {10, 760, 990, 790} gives (500, 775) in both.
const Rect MAIN_RECT{0, 0, 1000, 800};

// One row entry for both lock paths. The position in the vector is the order in which the boxes
// are added to the fake desktop, and the "chosen" columns are indexes into it.
struct Box {
    QString text_or_class; // element text (UI Automation) or class name (Win32)
    Rect rect;
};

// The panel's log lines since forget_startup_log, without their time stamps.
QStringList logged(const KelvaneCaptureFrame &frame)
{
    QStringList lines;
    // The cut is a fixed 11 characters, the length of the sample stamp, and the stamp itself is
    // not checked. A change to the stamp's width in the panel would shift the text in each
    // comparison.
    for (int row = 0; row < frame.log_list->count(); ++row)
        lines << frame.log_list->item(row)->text().mid(QStringLiteral("[00:00:00] ").size());
    return lines;
}

// The title and text of the message box the last lock showed; empty when none.
// Kept for the whole program: an answerer armed for a lock that showed no box
// stays armed and answers the next box instead, which is harmless here.
QString g_box_title;
QString g_box_text;

// Runs one attempt the way a user would see it. Both globals are emptied first, so an empty title
// afterwards means that this attempt showed no box. The answerer has to be armed before the call,
// because a modal box would otherwise hold up the attempt with nobody to press OK.
void lock(KelvaneCaptureFrame &frame)
{
    g_box_title.clear();
    g_box_text.clear();
    press_on_next_message_box(QMessageBox::Ok, &g_box_title, &g_box_text);
    frame.auto_lock_command_box();
}

// Drops the welcome line and the report of missing facilities.
void forget_startup_log(KelvaneCaptureFrame &frame)
{
    frame.log_list->clear();
}

// The first window added to a fresh fake gets handle 1, which is why expected logs and transcripts
// spell out "Attached: 1" and "GetWindowRect(1)". Adding another window before this call would
// break those strings.
WindowHandle add_kelvane(FakeDesktop &fake, const Rect &rect = MAIN_RECT)
{
    fake.add_process(KELVANE_PID, QStringLiteral("kelvane.exe"));
    return fake.add_window(KELVANE_PID, QStringLiteral("Kelvane - Station 1"), rect);
}

// Takes a single snapshot, so both coordinates come from the same lock state. The point is
// relative to the window's top left corner; nullopt stands for no lock, and a half-set pair counts
// as none.
std::optional<QPoint> locked_point(const KelvaneCaptureFrame &frame)
{
    const auto lock = frame._lock_snapshot();
    if (!lock.locked_rel_x || !lock.locked_rel_y)
        return std::nullopt;
    return QPoint(*lock.locked_rel_x, *lock.locked_rel_y);
}

} // namespace

// QTest::addColumn and QFETCH carry values through QVariant, which needs these types declared. The
// macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<Box>)
Q_DECLARE_METATYPE(Rect)
Q_DECLARE_METATYPE(IntegrityOrder)

class TestCommandLock : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the function with the _data suffix first and then runs the test of the same
    // name once per row. The rows here reach the same error box by different routes: no process,
    // no Win32, and a query that fails while windows are being listed.
    void no_window_shows_the_error_box_data()
    {
        QTest::addColumn<bool>("kelvane_runs");
        QTest::addColumn<bool>("win32");
        QTest::addColumn<QString>("failing_call");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("no Kelvane process")
            << false << true << QString() << QStringList{"Lock failed: Kelvane window not found."};
        QTest::newRow("no Win32") << true << false << QString()
                                  << QStringList{"Lock failed: Kelvane window not found."};
        // The failed query is logged in its own line, and discovery then ends as if it had found
        // no window, so two lines are expected instead of one.
        QTest::newRow("window query fails during discovery")
            << true << true << QStringLiteral("GetWindowText")
            << QStringList{"Lock Err: GetWindowText failed",
                           "Lock failed: Kelvane window not found."};
    }
    void no_window_shows_the_error_box()
    {
        QFETCH(bool, kelvane_runs);
        QFETCH(bool, win32);
        QFETCH(QString, failing_call);
        QFETCH(QStringList, log);
        FakeDesktop fake;
        fake.flags.WIN32_AVAILABLE = win32;
        if (kelvane_runs)
            add_kelvane(fake);
        if (!failing_call.isEmpty())
            fake.fail_next(failing_call);
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);
        // Read after construction and compared after the attempt: a lock that fails must leave the
        // position label as it was.
        const QString label = frame.lock_pos_label->text();

        lock(frame);
        QCOMPARE(g_box_title, QStringLiteral("Error"));
        QCOMPARE(g_box_text, QStringLiteral("Kelvane window not found."));
        QCOMPARE(logged(frame), log);
        QCOMPARE(frame.lock_pos_label->text(), label);
        const auto snapshot = frame._lock_snapshot();
        // Handle 0 is the state before any attachment; the failed attempt must not leave a handle,
        // a point or an element behind.
        QCOMPARE(snapshot.kelvane_hwnd, WindowHandle(0));
        QVERIFY(!snapshot.locked_rel_x && !snapshot.command_edit_wrapper());
    }

    // Follows one successful lock from discovery to focus. Neither element's text contains
    // "command" ("cmd" does not count), so the choice falls to area: 300 x 40 = 12000 against 980
    // x 30 = 29400, and the second one wins.
    void attaches_and_locks_through_ui_automation()
    {
        FakeDesktop fake;
        const WindowHandle hwnd = add_kelvane(fake);
        fake.add_uia_edit(hwnd, QString(), {0, 0, 300, 40});
        const int box = fake.add_uia_edit(hwnd, QStringLiteral("cmd"), {10, 760, 990, 790});
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);
        // Drops whatever calls were made while building the scene and the panel, so the exact
        // comparison below covers the lock alone.
        fake.clear_transcript();

        lock(frame);
        QCOMPARE(g_box_title, QString());
        QCOMPARE(logged(frame), (QStringList{"Attached: 1", "Lock Success (UIA)"}));
        // The whole list is compared, so an added, dropped or reordered call fails here. Discovery
        // comes first, then restore, pause, maximise and foreground. Both texts are read before
        // any rectangle is, because area matters only without a "command" text. The window's
        // rectangle is read again after maximising, since the point must be relative to where the
        // window then lies.
        QCOMPARE(fake.transcript(), (QStringList{"ProcessList",
                                                 "EnumWindows",
                                                 "IsWindowVisible(1)",
                                                 "GetWindowThreadProcessId(1)",
                                                 "GetWindowText(1)",
                                                 "GetWindowRect(1)",
                                                 "SetProcessDPIAware",
                                                 "ShowWindow(1,SW_RESTORE)",
                                                 "Sleep(200)",
                                                 "ShowWindow(1,SW_SHOWMAXIMIZED)",
                                                 "SetForegroundWindow(1)",
                                                 "GetWindowThreadProcessId(1)",
                                                 "UiaConnect(1,3)",
                                                 "UiaEditDescendants(1)",
                                                 "UiaText(e1)",
                                                 "UiaText(e2)",
                                                 "UiaBoundingRect(e1)",
                                                 "UiaBoundingRect(e2)",
                                                 "GetWindowRect(1)",
                                                 "UiaBoundingRect(e2)",
                                                 "SetForegroundWindow(1)",
                                                 "Sleep(100)",
                                                 "UiaSetFocus(e2)"}));
        const auto snapshot = frame._lock_snapshot();
        QCOMPARE(snapshot.kelvane_hwnd, hwnd);
        QCOMPARE(FakeDesktop::element_id(snapshot.command_edit_wrapper()), box);
        QCOMPARE(locked_point(frame), std::optional<QPoint>(QPoint(500, 775)));
        // On this path the box gets the focus through UI Automation: the transcript above has
        // UiaSetFocus and no cursor movement, unlike the Win32 fallback, which clicks.
        QCOMPARE(fake.focused_box(), QStringLiteral("e%1").arg(box));
        QVERIFY(frame.lock_pos_label->text().contains(QStringLiteral("500")));
        QVERIFY(frame.lock_pos_label->text().contains(QStringLiteral("775")));
    }

    // Windows drops the keys of a process below Kelvane's integrity level
    // without an error; the lock says so in the user's language instead of
    // locking onto a box that will never take a key. A level that cannot be
    // read does not stop the lock.
    void kelvane_above_the_tool_is_named_data()
    {
        QTest::addColumn<IntegrityOrder>("order");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("box");
        QTest::newRow("higher, English")
            << IntegrityOrder::Higher << "en_US"
            << "Kelvane runs as administrator: start this tool as administrator too";
        QTest::newRow("higher, Simplified Chinese")
            << IntegrityOrder::Higher << "zh_CN"
            << QString::fromUtf8(u8"Kelvane 以管理员身份运行：请也以管理员身份启动本工具");
        QTest::newRow("same level") << IntegrityOrder::NotHigher << "en_US" << QString();
        QTest::newRow("unknown") << IntegrityOrder::Unknown << "en_US" << QString();
    }
    void kelvane_above_the_tool_is_named()
    {
        QFETCH(IntegrityOrder, order);
        QFETCH(QString, language);
        QFETCH(QString, box);
        FakeDesktop fake;
        const WindowHandle hwnd = add_kelvane(fake);
        fake.add_uia_edit(hwnd, QStringLiteral("Command"), {10, 760, 990, 790});
        fake.set_integrity_order(KELVANE_PID, order);
        KelvaneCaptureFrame frame(nullptr, fake);
        // The language has to be chosen before the lock, as it decides the text of the box. The
        // log is expected in English in both refused rows, so only the box is translated.
        frame.lang_combo->setCurrentIndex(frame.lang_combo->findData(language));
        forget_startup_log(frame);

        lock(frame);
        QCOMPARE(g_box_text, box);
        // An empty box text in the row means the lock must go through; the remaining checks are
        // derived from this one flag.
        const bool refused = !box.isEmpty();
        QCOMPARE(g_box_title, refused ? QStringLiteral("Fail") : QString());
        QCOMPARE(logged(frame),
                 refused ? (QStringList{"Attached: 1",
                                        "Lock failed: Kelvane runs as administrator: start this "
                                        "tool as administrator too"})
                         : (QStringList{"Attached: 1", "Lock Success (UIA)"}));
        QCOMPARE(locked_point(frame).has_value(), !refused);
        // A refusal comes after the window is attached but before UI Automation is contacted, so
        // the transcript has no UiaConnect line exactly when the lock was refused.
        QCOMPARE(fake.transcript().filter("UiaConnect").isEmpty(), refused);
    }

    // Locks twice on the same open window. The second attempt finds the stored handle still valid
    // and goes straight to the search for the box: no process list, no second "Attached" line, and
    // no restoring or maximising that would disturb the user's window.
    void valid_window_is_used_as_it_is()
    {
        FakeDesktop fake;
        const WindowHandle hwnd = add_kelvane(fake);
        fake.add_uia_edit(hwnd, QStringLiteral("Command"), {10, 760, 990, 790});
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);
        lock(frame);
        fake.clear_transcript();

        lock(frame);
        QCOMPARE(logged(frame),
                 (QStringList{"Attached: 1", "Lock Success (UIA)", "Lock Success (UIA)"}));
        // Compares just the start of the second attempt, which is enough to show that no discovery
        // call comes between the validity check and the connection.
        QCOMPARE(fake.transcript().mid(0, 4),
                 (QStringList{"IsWindow(1)", "GetWindowThreadProcessId(1)", "UiaConnect(1,3)",
                              "UiaEditDescendants(1)"}));
        QVERIFY(!fake.transcript().contains(QStringLiteral("ShowWindow(1,SW_RESTORE)")));
    }

    // Rules for picking among several elements: a text containing "command" in any letter case
    // wins over size, the first such element wins over later ones, and without one the largest
    // area wins.
    void chooses_the_element_data()
    {
        QTest::addColumn<std::vector<Box>>("edits");
        QTest::addColumn<int>("chosen");
        // An area of 1000 x 100 = 100000, far above the other boxes, so a row in which it loses
        // shows that size was not what decided.
        const Rect wide{0, 700, 1000, 800};
        QTest::newRow("command in capitals beats a larger edit")
            << std::vector<Box>{{QString(), wide},
                                {QStringLiteral("Enter COMMAND"), {10, 750, 110, 770}}}
            << 1;
        // The second element is the larger one, 100000 against 100, and matches as well; the first
        // must still be taken.
        QTest::newRow("first of two command elements")
            << std::vector<Box>{{QStringLiteral("command 1"), {0, 0, 10, 10}},
                                {QStringLiteral("Command 2"), wide}}
            << 0;
        QTest::newRow("largest without command")
            << std::vector<Box>{{QStringLiteral("search"), {0, 0, 10, 10}}, {QString(), wide}} << 1;
        // 20 x 10 and 10 x 20 both give 200. The different shapes show that area is compared, not
        // width or height, and that a later equal one does not replace the first.
        QTest::newRow("equal areas: first listed")
            << std::vector<Box>{{QString(), {0, 0, 20, 10}}, {QString(), {50, 50, 60, 70}}} << 0;
    }
    void chooses_the_element()
    {
        QFETCH(std::vector<Box>, edits);
        QFETCH(int, chosen);
        FakeDesktop fake;
        const WindowHandle hwnd = add_kelvane(fake);
        std::vector<int> ids;
        // The fake hands out its own element ids, so they are kept in row order to turn the chosen
        // index into an id for the comparison.
        for (const Box &e : edits)
            ids.push_back(fake.add_uia_edit(hwnd, e.text_or_class, e.rect));
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);

        lock(frame);
        QCOMPARE(FakeDesktop::element_id(frame._lock_snapshot().command_edit_wrapper()),
                 ids[chosen]);
        // The window starts at (0, 0), so the expected point is simply the centre of the chosen
        // box. In the first row that is ((10 + 110) / 2, (750 + 770) / 2) = (60, 760).
        const Rect r = edits[chosen].rect;
        QCOMPARE(locked_point(frame),
                 std::optional<QPoint>(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
    }

    // Ways for UI Automation to yield no box. The timeout is the one that leaves a "UIA fail"
    // line; having no elements, or no UI Automation at all, passes silently to the fallback.
    void falls_back_to_win32_data()
    {
        QTest::addColumn<bool>("uia");
        QTest::addColumn<bool>("times_out");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("no Edit element")
            << true << false << QStringList{"Attached: 1", "Lock Success (Win32 fallback)"};
        QTest::newRow("connection times out")
            << true << true
            << QStringList{"Attached: 1", "UIA fail: UI Automation did not answer within 3 s",
                           "Lock Success (Win32 fallback)"};
        QTest::newRow("no UI Automation")
            << false << false << QStringList{"Attached: 1", "Lock Success (Win32 fallback)"};
    }
    void falls_back_to_win32()
    {
        QFETCH(bool, uia);
        QFETCH(bool, times_out);
        QFETCH(QStringList, log);
        FakeDesktop fake;
        fake.flags.UIA_AVAILABLE = uia;
        fake.set_uia_connect_times_out(times_out);
        const WindowHandle hwnd = add_kelvane(fake);
        fake.add_child(hwnd, QStringLiteral("Edit"), {10, 760, 990, 790});
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);
        fake.clear_transcript();
        // The fake's clock is read before and after, so the pauses can be added up: 0.42 s
        // normally and 3.42 s when the connection runs into its limit. Changing any pause in the
        // lock or the click changes this sum.
        const double before = fake.now();

        lock(frame);
        QCOMPARE(g_box_title, QString());
        QCOMPARE(logged(frame), log);
        QCOMPARE(locked_point(frame), std::optional<QPoint>(QPoint(500, 775)));
        // A lock made by the fallback carries a point but no element, which is how later code can
        // tell the two kinds apart.
        QVERIFY(!frame._lock_snapshot().command_edit_wrapper());
        // A connection that times out leaves no UiaConnect line in the fake's transcript, so the
        // line is expected just in the row where the connection comes about.
        QCOMPARE(fake.transcript().contains(QStringLiteral("UiaConnect(1,3)")), uia && !times_out);
        // Restore pause, focus pause and the click's pauses; plus the time limit.
        QCOMPARE(fake.now() - before, 0.2 + 0.1 + 0.05 + 0.02 + 0.05 + (times_out ? 3.0 : 0.0));
        // The fallback focuses the box by clicking it, so the cursor is left at the box's centre.
        QCOMPARE(fake.cursor(), QPoint(500, 775));
    }

    // Rules for the Win32 fallback: the class name must equal "Edit" apart from letter case, the
    // largest match wins, and the first visited wins a tie.
    void chooses_the_descendant_data()
    {
        QTest::addColumn<std::vector<Box>>("children");
        QTest::addColumn<int>("failing");
        QTest::addColumn<int>("chosen"); // -1: none found
        const Rect small{10, 10, 20, 20};
        const Rect large{0, 700, 1000, 800};
        QTest::newRow("Edit in any letter case")
            << std::vector<Box>{{QStringLiteral("EDIT"), small}, {QStringLiteral("edit"), large}}
            << -1 << 1;
        // The rich edit is far larger, 100000 against 100, so accepting a class that merely
        // contains "edit" would pick the wrong child.
        QTest::newRow("class merely containing edit")
            << std::vector<Box>{{QStringLiteral("RichEdit20W"), large},
                                {QStringLiteral("Edit"), small}}
            << -1 << 1;
        QTest::newRow("no Edit at all") << std::vector<Box>{{QStringLiteral("Button"), large},
                                                            {QStringLiteral("TEditBox"), small}}
                                        << -1 << -1;
        // 10 x 40 and 20 x 20 both give 400, so the order of the walk decides.
        QTest::newRow("equal areas: first visited")
            << std::vector<Box>{{QStringLiteral("Edit"), {0, 0, 10, 40}},
                                {QStringLiteral("Edit"), {100, 100, 120, 120}}}
            << -1 << 0;
        // The larger box is the one whose class cannot be read. The walk must go on past it and
        // settle for the small one instead of giving up.
        QTest::newRow("failing descendant skipped")
            << std::vector<Box>{{QStringLiteral("Edit"), large}, {QStringLiteral("Edit"), small}}
            << 0 << 1;
    }
    void chooses_the_descendant()
    {
        QFETCH(std::vector<Box>, children);
        QFETCH(int, failing);
        QFETCH(int, chosen);
        FakeDesktop fake;
        // Turns the first path off, so that the result can come from the walk over child windows
        // alone.
        fake.flags.UIA_AVAILABLE = false;
        const WindowHandle hwnd = add_kelvane(fake);
        // Under a plain panel, so the walk has to go deeper than the children.
        const WindowHandle pane = fake.add_child(hwnd, QStringLiteral("Static"), MAIN_RECT);
        std::vector<WindowHandle> handles;
        for (const Box &c : children)
            handles.push_back(fake.add_child(pane, c.text_or_class, c.rect));
        if (failing >= 0) {
            // The handle is known only once the child has been added, so the transcript line to
            // fail is built here. The lambda copies it because this block ends before the lock
            // runs.
            const QString line = QStringLiteral("GetClassName(%1)").arg(handles[failing]);
            fake.fail_when([line](const QString &l) { return l == line; });
        }
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);

        lock(frame);
        // The case without a match ends here; indexing children with -1 below would be out of
        // range.
        if (chosen < 0) {
            QCOMPARE(g_box_title, QStringLiteral("Fail"));
            QCOMPARE(g_box_text, QStringLiteral("Could not identify command box."));
            QCOMPARE(logged(frame),
                     (QStringList{"Attached: 1", "Lock failed: Could not identify command box."}));
            QCOMPARE(locked_point(frame), std::nullopt);
            return;
        }
        QCOMPARE(g_box_title, QString());
        const Rect r = children[chosen].rect;
        QCOMPARE(locked_point(frame),
                 std::optional<QPoint>(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
    }

    // The point is the box's centre, halved with truncation toward zero, minus the window's
    // origin, and raised to 0 if negative. There is no upper limit.
    void computes_the_point_data()
    {
        QTest::addColumn<bool>("uia");
        QTest::addColumn<Rect>("window");
        QTest::addColumn<Rect>("box");
        QTest::addColumn<QPoint>("point");
        // Each case runs through both paths, because the two must arrive at the same point for the
        // same rectangles.
        for (bool uia : {true, false}) {
            const char *path = uia ? "UIA" : "Win32";
            // -996.5 truncates toward zero to -996, not down to -997.
            QTest::addRow("%s: left monitor at -1920", path)
                << uia << Rect{-1920, 0, 0, 1080} << Rect{-1000, 1040, -993, 1060}
                << QPoint(924, 1050);
            // x: (-50 - 40) / 2 = -45, and -45 + 1920 = 1875. y: (-7 + 0) / 2 = -3.5 becomes -3,
            // and -3 + 1080 = 1077. Rounding down would give 1076.
            QTest::addRow("%s: negative y truncated toward zero", path)
                << uia << Rect{-1920, -1080, 0, 0} << Rect{-50, -7, -40, 0} << QPoint(1875, 1077);
            // The centre (25, 25) minus the origin (100, 100) is (-75, -75), and both coordinates
            // are raised to 0.
            QTest::addRow("%s: centre left of and above the window", path)
                << uia << Rect{100, 100, 900, 700} << Rect{0, 0, 50, 50} << QPoint(0, 0);
            // The centre (205, 305) lies outside a window of 100 x 100 and is still kept as it is:
            // the limit applies at the lower end alone.
            QTest::addRow("%s: centre beyond the window kept", path)
                << uia << Rect{0, 0, 100, 100} << Rect{200, 300, 210, 310} << QPoint(205, 305);
        }
    }
    void computes_the_point()
    {
        QFETCH(bool, uia);
        QFETCH(Rect, window);
        QFETCH(Rect, box);
        QFETCH(QPoint, point);
        FakeDesktop fake;
        fake.flags.UIA_AVAILABLE = uia;
        // The window's rectangle is read after the lock has maximised it, so the expected points
        // rely on the fake leaving this rectangle in place.
        const WindowHandle hwnd = add_kelvane(fake, window);
        if (uia)
            fake.add_uia_edit(hwnd, QStringLiteral("command"), box);
        else
            fake.add_child(hwnd, QStringLiteral("Edit"), box);
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);

        lock(frame);
        QCOMPARE(locked_point(frame), std::optional<QPoint>(point));
        QVERIFY(frame.lock_pos_label->text().contains(QString::number(point.x())));
        QVERIFY(frame.lock_pos_label->text().contains(QString::number(point.y())));
    }

    // Unlike an attempt that stores the new handle at once, one that finds
    // no box in the new window publishes nothing: the lock stays with the
    // closed window, so a waiting batch keeps waiting instead of typing into
    // the new window at the old window's point.
    void failed_attempt_on_a_new_window_publishes_nothing()
    {
        FakeDesktop fake;
        const WindowHandle old_window = add_kelvane(fake);
        // This box lies to the left of its window: its centre x of -996 is raised to 0, which
        // gives the point (0, 1050). A box centred inside the new window could not produce it, so
        // finding it again later shows that the old lock was kept.
        const int element =
            fake.add_uia_edit(old_window, QStringLiteral("command"), {-1000, 1040, -993, 1060});
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);
        lock(frame);
        QCOMPARE(locked_point(frame), std::optional<QPoint>(QPoint(0, 1050)));

        fake.close_window(old_window);
        QVERIFY(!frame.is_kelvane_lock_valid());
        // Same process and a recognised title, but no box in it yet: discovery succeeds and the
        // search for the box then fails on both paths.
        const WindowHandle new_window =
            fake.add_window(KELVANE_PID, QStringLiteral("Kelvane"), MAIN_RECT);
        lock(frame);
        QCOMPARE(g_box_title, QStringLiteral("Fail"));
        // Skips the two lines of the first lock. "Attached" is logged for the new window even
        // though its handle is not published, so that line alone does not mean the lock has moved.
        QCOMPARE(logged(frame).mid(2),
                 (QStringList{QStringLiteral("Attached: %1").arg(new_window),
                              "Lock failed: Could not identify command box."}));
        const auto snapshot = frame._lock_snapshot();
        QCOMPARE(snapshot.kelvane_hwnd, old_window);
        QCOMPARE(FakeDesktop::element_id(snapshot.command_edit_wrapper()), element);
        QCOMPARE(locked_point(frame), std::optional<QPoint>(QPoint(0, 1050)));
        // The kept lock belongs to a closed window, so it must still count as invalid; otherwise a
        // worker would take it as permission to type.
        QVERIFY(!frame.is_kelvane_lock_valid());

        // Once the new window has its box, the next attempt locks onto it.
        fake.add_uia_edit(new_window, QStringLiteral("command"), {10, 760, 990, 790});
        lock(frame);
        QCOMPARE(g_box_title, QString());
        QCOMPARE(frame._lock_snapshot().kelvane_hwnd, new_window);
        QVERIFY(frame.is_kelvane_lock_valid());
    }

    // The lock is published whole. A worker waits for a relock while the
    // lock onto the reopened window is held midway at one of its calls: the
    // worker's lock check keeps failing and it types nothing; once the lock
    // is done, the name goes into the new window's box.
    void waiting_worker_sees_only_a_whole_relock_data()
    {
        QTest::addColumn<bool>("uia");
        QTest::addColumn<QString>("pause_at"); // a call of the lock on the GUI thread
        // Which matching call to stop at, counted from 1. The window's rectangle is read once in
        // discovery and again for the point, so the two moments differ in this number alone.
        QTest::addColumn<int>("occurrence");
        // The reopened window is 3, its Edit 4, its element e2.
        for (bool uia : {true, false}) {
            const char *path = uia ? "UIA" : "Win32";
            QTest::addRow("%s: discovery reads the new window", path)
                << uia << "GetWindowRect(3)" << 1;
            QTest::addRow("%s: attached, before the restore", path)
                << uia << "ShowWindow(3,SW_RESTORE)" << 1;
            QTest::addRow("%s: restore pause", path) << uia << "Sleep(200)" << 1;
            QTest::addRow("%s: maximised", path) << uia << "ShowWindow(3,SW_SHOWMAXIMIZED)" << 1;
            QTest::addRow("%s: brought forward", path) << uia << "SetForegroundWindow(3)" << 1;
        }
        // Matched as a prefix, so the closing part with the time limit can be left off.
        QTest::newRow("UIA: connected") << true << "UiaConnect(3" << 1;
        QTest::newRow("UIA: box chosen") << true << "UiaText(e2)" << 1;
        QTest::newRow("UIA: window rectangle for the point") << true << "GetWindowRect(3)" << 2;
        QTest::newRow("UIA: box rectangle for the point") << true << "UiaBoundingRect(e2)" << 1;
        QTest::newRow("Win32: walking the descendants") << false << "EnumChildWindows(3)" << 1;
        QTest::newRow("Win32: box rectangle") << false << "GetWindowRect(4)" << 1;
        QTest::newRow("Win32: window rectangle for the point") << false << "GetWindowRect(3)" << 2;
    }
    void waiting_worker_sees_only_a_whole_relock()
    {
        QFETCH(bool, uia);
        QFETCH(QString, pause_at);
        QFETCH(int, occurrence);
        FakeDesktop fake;
        fake.flags.UIA_AVAILABLE = uia;
        const WindowHandle old_window = add_kelvane(fake);
        const WindowHandle box =
            fake.add_child(old_window, QStringLiteral("Edit"), {10, 760, 990, 790});
        // The element is tied to the Edit's handle and has the same rectangle, so either path
        // leads to the same box.
        fake.add_uia_edit(old_window, QStringLiteral("command"), {10, 760, 990, 790}, box);
        KelvaneCaptureFrame frame(nullptr, fake);
        lock(frame);
        QVERIFY(frame.is_kelvane_lock_valid());
        const WindowHandle new_window = fake.reopen_window(old_window);
        // Handles are numbered in order of creation: 1 and 2 are the old window and its Edit, 3
        // and 4 the new pair. The names in the pause_at column depend on this, so a window added
        // earlier would shift them.
        QCOMPARE(new_window, WindowHandle(3));
        // Restored it lies elsewhere: the old point would miss its box.
        fake.set_window_rect(new_window, {400, 300, 1400, 1100});
        fake.set_maximized_rect(new_window, {0, 0, 1000, 800});

        // The hook below runs on whichever thread makes a desktop call, and this id tells the
        // locking thread from the worker.
        const std::thread::id gui = std::this_thread::get_id();
        // Guards worker_checks, which both threads use. The other variables captured by the hook
        // are touched on the GUI thread alone.
        std::mutex mutex;
        std::condition_variable checked;
        int worker_checks = 0;
        int seen = 0;
        bool paused = false;
        // This and typed_midway start with values that fail the checks at the end, so a pause that
        // never happened cannot pass for a good result.
        bool valid_midway = true;
        WindowHandle hwnd_midway = 0;
        int typed_midway = -1;
        fake.set_on_call([&](const QString &line) {
            if (std::this_thread::get_id() != gui) {
                // The worker asks IsWindow as part of its lock check, so counting these calls
                // shows that it really looked at the lock during the pause.
                if (line.startsWith(QLatin1String("IsWindow("))) {
                    std::lock_guard<std::mutex> guard(mutex);
                    ++worker_checks;
                    checked.notify_all();
                }
                return;
            }
            // The order of the conditions matters: the counter rises just for calls that match,
            // and no longer once the pause has been taken.
            if (paused || !line.startsWith(pause_at) || ++seen != occurrence)
                return;
            // Set before anything else, because the validity check below makes desktop calls of
            // its own on this thread and can enter the hook again.
            paused = true;
            {
                // Midway: let the waiting worker look at the lock a few times.
                std::unique_lock<std::mutex> guard(mutex);
                // Checks made before the pause must not count. If the worker had made 7 so far,
                // the wait ends at 10, or after 20 seconds. The mutex is released while waiting
                // and at the end of the block, so the worker can go on counting.
                const int from = worker_checks;
                checked.wait_for(guard, std::chrono::seconds(20),
                                 [&] { return worker_checks >= from + 3; });
            }
            // Read from inside the lock attempt, at the chosen call: the old handle must still be
            // published and the lock must still look invalid.
            valid_midway = frame.is_kelvane_lock_valid();
            hwnd_midway = frame._lock_snapshot().kelvane_hwnd;
            typed_midway =
                static_cast<int>(fake.transcript().filter(QStringLiteral("keybd_event(")).size());
        });
        QTemporaryDir out;
        CaptureWorker worker(QStringList{QStringLiteral("P1.html")}, out.path(), 0.0, true, true,
                             &frame);
        WorkerRecord record(&worker);
        // Cleared before the worker starts, so that a keybd_event line found during the pause can
        // only come from this batch.
        fake.clear_transcript();
        worker.start();
        // The old window is closed, so the worker has to ask for a relock. Waiting for that
        // request makes sure that it is already polling when the lock begins; the macro runs the
        // event loop meanwhile, so the request can arrive.
        QTRY_COMPARE_WITH_TIMEOUT(record.lock_requests, 1, 10000);

        lock(frame);
        QVERIFY(worker.wait(30000));
        // The hook holds references to local variables of this test, so it is removed once the
        // worker has finished.
        fake.set_on_call(nullptr);
        // Waiting for the worker blocked this thread's event loop; this delivers what was queued
        // in the meantime before record.log is examined.
        QCoreApplication::processEvents();
        QVERIFY2(paused, "the lock never made that call");
        QVERIFY(!valid_midway);
        QCOMPARE(hwnd_midway, old_window);
        QCOMPARE(typed_midway, 0);
        QCOMPARE(g_box_title, QString());
        QCOMPARE(frame._lock_snapshot().kelvane_hwnd, new_window);
        // The name arrives complete and once in the new window, so nothing was typed early, split
        // or repeated.
        QCOMPARE(fake.commands_for(new_window), QStringList{"P1.html"});
        QVERIFY(record.log.contains(QStringLiteral("Kelvane lock restored")));
        QCOMPARE(record.log.filter(QStringLiteral("Err(")), QStringList());
    }

    // A Win32 call that fails on the GUI thread never ends the program: it is
    // logged as "Lock Err", and the attempt ends like a search that found
    // nothing at that step. Discovery reads the main rectangle once, so the
    // fallback's read of it is the second.
    void failing_calls_are_reported_data()
    {
        QTest::addColumn<bool>("uia");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("locked");
        // Restoring the window is not essential to the lock: the failure is logged and the search
        // goes on to succeed.
        QTest::newRow("restoring the window")
            << false << "ShowWindow(1,SW_RESTORE)" << 1
            << QStringList{"Attached: 1", "Lock Err: injected", "Lock Success (Win32 fallback)"}
            << QString() << true;
        QTest::newRow("walking the descendants")
            << false << "EnumChildWindows(1)" << 1
            << QStringList{"Attached: 1", "Lock Err: injected",
                           "Lock failed: Could not identify command box."}
            << "Fail" << false;
        QTest::newRow("main rectangle in the fallback")
            << false << "GetWindowRect(1)" << 2
            << QStringList{"Attached: 1", "Lock Err: injected",
                           "Lock failed: Could not identify command box."}
            << "Fail" << false;
        // The success line comes before the error, which shows that the lock is already published
        // when focusing starts. A failed click therefore does not undo it.
        QTest::newRow("moving the cursor to focus")
            << false << "SetCursorPos(500,775)" << 1
            << QStringList{"Attached: 1", "Lock Success (Win32 fallback)", "Lock Err: injected"}
            << QString() << true;
        // An error on the UI Automation path is logged as "UIA fail", not "Lock Err", and leads to
        // the fallback, so the user sees no box.
        QTest::newRow("main rectangle on the UIA path")
            << true << "GetWindowRect(1)" << 2
            << QStringList{"Attached: 1", "UIA fail: injected", "Lock Success (Win32 fallback)"}
            << QString() << true;
    }
    void failing_calls_are_reported()
    {
        QFETCH(bool, uia);
        QFETCH(QString, call);
        QFETCH(int, occurrence);
        QFETCH(QStringList, log);
        QFETCH(QString, box);
        QFETCH(bool, locked);
        FakeDesktop fake;
        fake.flags.UIA_AVAILABLE = uia;
        const WindowHandle hwnd = add_kelvane(fake);
        // Its centre is (5, 5), away from the Edit's (500, 775), so the two paths cannot be
        // confused.
        fake.add_uia_edit(hwnd, QStringLiteral("command"), {0, 0, 10, 10});
        fake.add_child(hwnd, QStringLiteral("Edit"), {10, 760, 990, 790});
        int seen = 0;
        // The counter rises on matching calls alone, and exactly one of them fails. In the UIA row
        // the second read of the window's rectangle fails, while the fallback's own read, the
        // third, goes through.
        fake.fail_when([&](const QString &line) { return line == call && ++seen == occurrence; },
                       QStringLiteral("injected"));
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);

        lock(frame);
        QCOMPARE(logged(frame), log);
        QCOMPARE(g_box_title, box);
        QCOMPARE(locked_point(frame).has_value(), locked);
        // The fallback's success drops an element the UIA path had recorded.
        QVERIFY(!frame._lock_snapshot().command_edit_wrapper());
    }

    // Run under TSan: the GUI thread relocks (switching between the UIA path,
    // the fallback and a reopened window) while a worker checks the lock and
    // types, as a batch does.
    void relocking_while_a_worker_types()
    {
        FakeDesktop fake;
        const WindowHandle first = add_kelvane(fake);
        const WindowHandle box = fake.add_child(first, QStringLiteral("Edit"), {10, 760, 990, 790});
        fake.add_uia_edit(first, QStringLiteral("command"), {10, 760, 990, 790}, box);
        KelvaneCaptureFrame frame(nullptr, fake);
        forget_startup_log(frame);
        lock(frame);

        // These are shared between the two threads without a mutex, so they have to be atomic;
        // plain variables would themselves be data races.
        std::atomic<bool> stop{false};
        std::atomic<bool> torn{false};
        std::atomic<int> attempts{0};
        std::atomic<int> entries{0};
        std::thread worker([&] {
            for (int i = 0; !stop; ++i) {
                // One snapshot must hold both coordinates or neither; a mix would mean that the
                // lock was read while half written.
                const auto s = frame._lock_snapshot();
                if (s.locked_rel_x.has_value() != s.locked_rel_y.has_value())
                    torn = true;
                if (!frame.is_kelvane_lock_valid())
                    continue;
                // Counted before typing, so attempts interrupted by a closing window are included;
                // entries counts the completed ones.
                ++attempts;
                try {
                    // The window can close between the validity check above and this call. The
                    // resulting error has to be caught here, since an exception that leaves a
                    // thread's function ends the program.
                    frame.click_and_type_to_command_worker(QStringLiteral("D%1.html").arg(i), true);
                    ++entries;
                } catch (const DesktopError &) {
                    // The window closed under the entry; the batch would log it.
                }
            }
        });
        // Relocks go on until the worker has typed often enough, however the
        // two threads happen to be scheduled.
        WindowHandle current = first;
        // Runs at least 20 rounds and continues until 50 attempts have been made. With 20 rounds
        // alone, a slow worker might hardly have typed at all.
        for (int round = 0; round < 20 || attempts < 50; ++round) {
            // Odd rounds time out and use the fallback, even ones use UI Automation. Rounds 4, 9,
            // 14 and 19 also reopen the window, so the new window is met on both paths: 4 is even,
            // 9 is odd.
            fake.set_uia_connect_times_out(round % 2 == 1);
            if (round % 5 == 4)
                current = fake.reopen_window(current);
            lock(frame);
            QCOMPARE(g_box_title, QString());
            // This thread is the only one that locks, so the published handle must be the current
            // window however far the worker has got.
            QCOMPARE(frame._lock_snapshot().kelvane_hwnd, current);
        }
        // Has to be set before the join, as the worker's loop has no other way to end.
        stop = true;
        worker.join();
        QVERIFY(!torn);
        QVERIFY(entries > 0);
    }
};

// Supplies main with an application object, which the panel's widgets need. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestCommandLock)
#include "test_command_lock.moc"
