// Putting a command into the Kelvane command box: focus, clipboard, keys,
// and the box read back before Enter.

#include "batch_scene.h"
#include "fake/FakeDesktop.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>

namespace {

const Rect MAIN_RECT{0, 0, 1000, 800};
// Rects hold left, top, right, bottom. The centre works out as ((10 + 990) / 2, (760 + 790) / 2) =
// (500, 775), which is BOX_POINT, so the two must change together. Since MAIN_RECT starts at (0,
// 0), window and screen coordinates agree until a test moves the window.
const Rect BOX_RECT{10, 760, 990, 790};
const QPoint BOX_POINT(500, 775); // the box's centre relative to the window

// Before the focus, before each chord and before Enter: Kelvane's main
// window must be the window in front, taking input.
QStringList in_front(WindowHandle hwnd = 1)
{
    // The transcript names the handle only in the second call, so a test whose window has been
    // reopened must pass the new handle.
    return {"GetForegroundWindow", QStringLiteral("IsWindowEnabled(%1)").arg(hwnd)};
}

// Ctrl+A selects what the box holds so that Ctrl+V replaces it instead of adding to it. The front
// check stands before both chords, because the front can change between them.
QStringList paste_keys(WindowHandle hwnd = 1)
{
    return in_front(hwnd) +
           QStringList{"keybd_event(VK_CONTROL,down)", "keybd_event(A,down)", "keybd_event(A,up)",
                       "keybd_event(VK_CONTROL,up)", "Sleep(50)"} +
           in_front(hwnd) +
           QStringList{"keybd_event(VK_CONTROL,down)", "keybd_event(V,down)", "keybd_event(V,up)",
                       "keybd_event(VK_CONTROL,up)", "Sleep(50)"};
}
// Holds the keys alone; the front check that comes before them is added by the tests, since it
// depends on the handle. The last line also tells text_arrives_unchanged whether Enter was
// pressed.
const QStringList ENTER_KEYS{"keybd_event(VK_RETURN,down)", "Sleep(20)",
                             "keybd_event(VK_RETURN,up)"};

// The text appears in the transcript unquoted. The closing Sleep(100) belongs to the whole entry:
// where set_clipboard_text is tested by itself, the expected calls contain no sleep.
QStringList clipboard_calls(const QString &text)
{
    return {"OpenClipboard", "EmptyClipboard", "SetClipboardData(" + text + ")", "CloseClipboard",
            "Sleep(100)"};
}

using EntryCheck = KelvaneCaptureFrame::EntryCheck;

// A Kelvane window (handle 1) whose command box is both a Win32 Edit
// (handle 2) and, through UI Automation's proxy of it, an element (e1).
struct Desk {
    // Tests go on changing this object after the frame has been built on it, so a Desk is declared
    // before its frame and outlives it.
    FakeDesktop fake;
    WindowHandle hwnd = 0;
    WindowHandle edit = 0;
    int element = 0;

    // The order of these calls fixes the numbers that the expected transcripts spell out: 1 for
    // the window, 2 for the Edit, e1 for the element. A window added earlier would shift them and
    // break the literals throughout the tests.
    Desk()
    {
        fake.add_process(100, QStringLiteral("kelvane.exe"));
        hwnd = fake.add_window(100, QStringLiteral("Kelvane"), MAIN_RECT);
        edit = fake.add_child(hwnd, QStringLiteral("Edit"), BOX_RECT);
        // Passing the Edit's handle ties the element to it, so both stand for one box and not for
        // two.
        element = fake.add_uia_edit(hwnd, QString(), BOX_RECT, edit);
    }
    // Finds the element as a client would, by connecting to the window and taking the first edit
    // below it; at(0) needs the window to have one. The transcript is cleared so that the lookup
    // does not show up among the calls of the entry under test.
    UiaElementPtr element_of(WindowHandle window)
    {
        const UiaElementPtr ptr = fake.uia_edit_descendants(fake.uia_connect(window, 3)).at(0);
        fake.clear_transcript();
        return ptr;
    }
    // Goes through the same open, empty, set and close steps as the code under test, then wipes
    // them from the transcript. Call it before the entry, or the entry's own lines are lost too.
    void put_on_clipboard(const QString &text)
    {
        fake.open_clipboard();
        fake.empty_clipboard();
        fake.set_clipboard_unicode_text(text);
        fake.close_clipboard();
        fake.clear_transcript();
    }
};

// A lock as the lock operation leaves it: an element, an Edit window or
// neither, never both.
void set_lock(KelvaneCaptureFrame &frame, WindowHandle hwnd, std::optional<QPoint> point,
              UiaElementPtr element, WindowHandle edit = 0)
{
    // Builds the snapshot by hand and publishes it as a whole, so these tests depend on no search
    // for the box.
    KelvaneCaptureFrame::LockSnapshot lock;
    lock.kelvane_hwnd = hwnd;
    lock.locked_rel_x = point ? std::optional<int>(point->x()) : std::nullopt;
    lock.locked_rel_y = point ? std::optional<int>(point->y()) : std::nullopt;
    // An element wins over an Edit handle if both are passed. With neither, command_box keeps its
    // default and the frame has only the recorded point to go by.
    if (element)
        lock.command_box = std::move(element);
    else if (edit)
        lock.command_box = KelvaneCaptureFrame::CommandEditWindow{edit};
    frame._publish_lock(std::move(lock));
}

// Clicked only where the point shows Kelvane's window.
QStringList click_at(QPoint at)
{
    return {QStringLiteral("WindowFromPoint(%1,%2)").arg(at.x()).arg(at.y()),
            QStringLiteral("SetCursorPos(%1,%2)").arg(at.x()).arg(at.y()),
            "Sleep(50)",
            "mouse_event(LEFTDOWN)",
            "Sleep(20)",
            "mouse_event(LEFTUP)",
            "Sleep(50)"};
}

// Moves all four edges by the same amount, so the size stays. BOX_RECT shifted by (-1620, 150)
// becomes {-1610, 910, -630, 940}.
Rect shifted(const Rect &r, QPoint by)
{
    return Rect{r.left + by.x(), r.top + by.y(), r.right + by.x(), r.bottom + by.y()};
}

} // namespace

// QTest::addColumn and QFETCH carry values as QVariant, so the enums need a metatype declaration,
// and it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeBoxMode)
Q_DECLARE_METATYPE(KelvaneCaptureFrame::EntryCheck)

class TestCommandEntry : public QObject
{
    Q_OBJECT

private slots:
    void types_through_the_focused_element()
    {
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        set_lock(frame, desk.hwnd, BOX_POINT, desk.element_of(desk.hwnd));
        desk.put_on_clipboard(QStringLiteral("what the user had copied"));
        desk.fake.set_window_rect(desk.hwnd, {300, 200, 1300, 1000}); // a move changes nothing

        QCOMPARE(frame.click_and_type_to_command_worker(QStringLiteral("P101.html"), true),
                 EntryCheck::Confirmed);
        const QStringList expected =
            in_front() + QStringList{"SetForegroundWindow(1)", "Sleep(100)", "UiaSetFocus(e1)"} +
            in_front() + clipboard_calls("P101.html") + paste_keys() + QStringList{"UiaValue(e1)"} +
            in_front() + QStringList{"UiaHasKeyboardFocus(e1)"} + ENTER_KEYS;
        QCOMPARE(desk.fake.transcript(), expected);
        QCOMPARE(desk.fake.cursor(), QPoint(0, 0));
        QCOMPARE(desk.fake.commands_for(desk.hwnd), QStringList{"P101.html"});
        QCOMPARE(desk.fake.clipboard_text(), QStringLiteral("P101.html"));
        QVERIFY(!desk.fake.clipboard_open());
    }

    // Where the click goes: the centre of the box's own current rectangle
    // where its Edit window or element is known, else the recorded point
    // from the window's current corner.
    void clicks_the_box_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QPoint>("moved_by");
        QTest::addColumn<QStringList>("focus");
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QString>("read_back");
        QTest::addColumn<QString>("focus_check"); // right before Enter; empty: none can tell
        const QPoint restored(-1620, 150);
        const QPoint moved_box = BOX_POINT + restored + QPoint(0, -300);
        QTest::newRow("recorded point only")
            << "point" << false << QPoint() << QStringList{"GetWindowRect(1)"} << BOX_POINT
            << QString() << QString();
        QTest::newRow("point follows the moved window")
            << "point" << false << restored << QStringList{"GetWindowRect(1)"}
            << BOX_POINT + restored << QString() << QString();
        QTest::newRow("Edit window: its current centre")
            << "edit" << false << restored << QStringList{"GetWindowRect(2)"} << moved_box
            << "GetEditText(2)"
            << "GetGUIThreadInfo(1)";
        QTest::newRow("Edit window, foreground refused")
            << "edit" << true << QPoint() << QStringList{"GetWindowRect(2)"} << BOX_POINT
            << "GetEditText(2)"
            << "GetGUIThreadInfo(1)";
        QTest::newRow("element refuses the focus: its centre")
            << "refuses" << false << restored
            << QStringList{"UiaSetFocus(e1)=FAIL", "UiaBoundingRect(e1)"} << moved_box
            << "UiaValue(e1)"
            << "UiaHasKeyboardFocus(e1)";
        QTest::newRow("element of a closed window: the point")
            << "closed" << false << QPoint()
            << QStringList{"UiaSetFocus(e1)=FAIL", "UiaBoundingRect(e1)=FAIL", "GetWindowRect(3)"}
            << BOX_POINT << QString() << QString();
    }
    void clicks_the_box()
    {
        QFETCH(QString, lock);
        QFETCH(bool, refused);
        QFETCH(QPoint, moved_by);
        QFETCH(QStringList, focus);
        QFETCH(QPoint, click);
        QFETCH(QString, read_back);
        QFETCH(QString, focus_check);
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        WindowHandle hwnd = desk.hwnd;
        UiaElementPtr recorded;
        if (lock == QLatin1String("refuses")) {
            recorded = desk.element_of(hwnd);
            desk.fake.set_uia_focus_fails(desk.element, true);
        } else if (lock == QLatin1String("closed")) {
            // An element whose window has closed: a lock onto a new window
            // that found no box would leave it so.
            recorded = desk.element_of(hwnd);
            hwnd = desk.fake.reopen_window(hwnd);
        }
        set_lock(frame, hwnd, BOX_POINT, recorded, lock == QLatin1String("edit") ? desk.edit : 0);
        if (!moved_by.isNull()) {
            // Restored and resized: the box moved within the window too,
            // except where the recorded point alone has to find it.
            desk.fake.set_window_rect(hwnd, shifted(MAIN_RECT, moved_by));
            const QPoint box_by =
                lock == QLatin1String("point") ? moved_by : moved_by + QPoint(0, -300);
            const Rect box = shifted(BOX_RECT, box_by);
            desk.fake.set_window_rect(desk.edit, box);
            desk.fake.set_uia_rect(desk.element, box);
        }
        desk.fake.set_foreground_refused(refused);
        desk.fake.clear_transcript();

        const EntryCheck check =
            frame.click_and_type_to_command_worker(QStringLiteral("P102.html"), true);
        const QString h = QString::number(hwnd);
        QStringList expected = in_front(hwnd);
        expected << "SetForegroundWindow(" + h + (refused ? ")=refused" : ")") << "Sleep(100)";
        expected += focus + click_at(click) + in_front(hwnd) + clipboard_calls("P102.html") +
                    paste_keys(hwnd);
        if (!read_back.isEmpty())
            expected << read_back;
        expected += in_front(hwnd);
        if (!focus_check.isEmpty())
            expected << focus_check;
        QCOMPARE(desk.fake.transcript(), expected + ENTER_KEYS);
        QCOMPARE(desk.fake.cursor(), click);
        QCOMPARE(desk.fake.commands_for(hwnd), QStringList{"P102.html"});
        const bool readable = !read_back.isEmpty() && !read_back.endsWith(QLatin1String("FAIL"));
        QCOMPARE(check, readable ? EntryCheck::Confirmed : EntryCheck::Unreadable);
    }

    // The box read back before Enter, on both lock paths: put right once,
    // or failed honestly, or (unreadable) entered as before. A Kelvane that
    // does not answer the read-back (busy, or hung as Windows reports it
    // after the paste) is waited for once, within bounds; then the name
    // fails and no Enter queues up in it.
    void box_is_read_back_before_enter_data()
    {
        QTest::addColumn<bool>("uia");
        QTest::addColumn<FakeBoxMode>("mode");
        QTest::addColumn<bool>("hangs"); // the window hangs for good once the paste is in
        // Counts Ctrl+V presses over the entire entry: 2 means that the name was pasted again
        // after the first read-back showed something else.
        QTest::addColumn<int>("pastes");
        QTest::addColumn<QString>("error"); // empty: Enter was pressed
        // Plays no part in rows with an error, since the call throws before its result can be
        // compared.
        QTest::addColumn<EntryCheck>("check");
        const QString silent = QStringLiteral("Kelvane did not answer the read-back");
        // The same seven cases run for the element and for the Edit window, so the two ways of
        // reading the box cannot drift apart unnoticed.
        for (bool uia : {true, false}) {
            const char *path = uia ? "element" : "Edit window";
            QTest::addRow("%s: shows the name", path)
                << uia << FakeBoxMode::Normal << false << 1 << QString() << EntryCheck::Confirmed;
            QTest::addRow("%s: first paste dropped, put right", path)
                << uia << FakeBoxMode::DropsFirstPaste << false << 2 << QString()
                << EntryCheck::Confirmed;
            // One repeat is the limit. After the second mismatch the entry fails, and the message
            // quotes what the box shows, here nothing.
            QTest::addRow("%s: never shows the name", path)
                << uia << FakeBoxMode::NeverShowsText << false << 2
                << QStringLiteral("command box shows \"\"") << EntryCheck::Confirmed;
            QTest::addRow("%s: text unreadable", path)
                << uia << FakeBoxMode::TextUnreadable << false << 1 << QString()
                << EntryCheck::Unreadable;
            // A late answer is no mismatch: the box is read again after the wait, without a second
            // paste, so the count stays at 1.
            QTest::addRow("%s: read-back times out once", path)
                << uia << FakeBoxMode::ReadBackTimesOutOnce << false << 1 << QString()
                << EntryCheck::Confirmed;
            QTest::addRow("%s: read-back always times out", path)
                << uia << FakeBoxMode::ReadBackTimesOut << false << 1 << silent
                << EntryCheck::Confirmed;
            QTest::addRow("%s: window hung after the paste", path)
                << uia << FakeBoxMode::Normal << true << 1 << silent << EntryCheck::Confirmed;
        }
    }
    void box_is_read_back_before_enter()
    {
        QFETCH(bool, uia);
        QFETCH(FakeBoxMode, mode);
        QFETCH(bool, hangs);
        QFETCH(int, pastes);
        QFETCH(QString, error);
        QFETCH(EntryCheck, check);
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        set_lock(frame, desk.hwnd, BOX_POINT, uia ? desk.element_of(desk.hwnd) : nullptr,
                 uia ? 0 : desk.edit);
        desk.fake.set_box_mode(mode);
        // The hang begins at the release of V, so the paste goes through and only the read-back
        // meets a window that does not answer.
        if (hangs)
            desk.fake.set_on_call([&](const QString &line) {
                if (line == QLatin1String("keybd_event(V,up)"))
                    desk.fake.set_window_hung(desk.hwnd, true);
            });
        const double started = desk.fake.now();

        const QString name = QStringLiteral("一号机组总貌.html");
        // Both outcomes are covered: an entry that returns although an error was due fails at
        // QVERIFY2, and one that throws although none was due fails in the handler, where its
        // message is compared with an empty string.
        try {
            QCOMPARE(frame.click_and_type_to_command_worker(name, true), check);
            QVERIFY2(error.isEmpty(), "the entry did not fail");
        } catch (const DesktopError &e) {
            QCOMPARE(e.message(), error);
        }
        const QStringList lines = desk.fake.transcript();
        QCOMPARE(lines.count(QStringLiteral("keybd_event(V,down)")), pastes);
        // The second try focuses the box afresh, as the first did.
        QCOMPARE(lines.count(QStringLiteral("SetForegroundWindow(1)")), pastes);
        // Either exactly one Enter or none. A doubtful entry must not submit whatever the box
        // holds, and a repeated paste must not submit twice.
        QCOMPARE(lines.count(QStringLiteral("keybd_event(VK_RETURN,down)")),
                 error.isEmpty() ? 1 : 0);
        QCOMPARE(desk.fake.commands_for(desk.hwnd),
                 error.isEmpty() ? QStringList{name} : QStringList{});
        // Holds for the failed entries too: a Ctrl left down would turn the user's next keystroke
        // into a shortcut.
        QVERIFY(desk.fake.keys_down().isEmpty());
        // One read-back limit, one wait of 5 s and one more limit at most.
        QVERIFY2(desk.fake.now() - started < 7.5, qPrintable(QString::number(desk.fake.now())));
    }

    // A stop while the entry waits for a Kelvane that does not answer the
    // read-back ends the wait within one probe, without Enter.
    void stop_cuts_the_read_back_wait()
    {
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        set_lock(frame, desk.hwnd, BOX_POINT, desk.element_of(desk.hwnd));
        desk.fake.set_box_mode(FakeBoxMode::ReadBackTimesOut);
        std::atomic<bool> stop{false};
        double stopped_at = 0;
        // The stop is raised from inside the first WindowAnswers call, so it arrives while the
        // wait is surely under way. The time is noted once, as the reference for the check below.
        desk.fake.set_on_call([&](const QString &line) {
            if (!stop && line.startsWith(QLatin1String("WindowAnswers("))) {
                stop = true;
                stopped_at = desk.fake.now();
            }
        });

        try {
            frame.click_and_type_to_command_worker(QStringLiteral("P110.html"), true,
                                                   [&] { return stop.load(); });
            QFAIL("the entry went on without an answer");
        } catch (const DesktopError &e) {
            // A stopped wait ends with the same message as one that ran out, so the message alone
            // does not tell them apart; the elapsed time does.
            QCOMPARE(e.message(), QStringLiteral("Kelvane did not answer the read-back"));
        }
        // Without this check the test could pass on a wait that never probed the window and simply
        // timed out.
        QVERIFY(stop);
        // At most 0.2 s may pass after the stop; the 1e-9 allows for rounding in the sums of the
        // clock.
        QVERIFY(desk.fake.now() - stopped_at <= 0.2 + 1e-9);
        QCOMPARE(desk.fake.transcript().count(QStringLiteral("keybd_event(VK_RETURN,down)")), 0);
        QVERIFY(desk.fake.commands().empty());
    }

    // Enter goes to the focused window of the window in front. A Kelvane
    // that lost the front between the paste and Enter and took it back
    // focused its main window: the box holds the name, Kelvane is in front,
    // yet Enter would call up nothing and the display before be saved
    // under this name. The focus is checked right before Enter, on both
    // lock paths: once lost, the entry is done again; lost again, the name
    // fails without Enter.
    void enter_only_into_the_focused_box_data()
    {
        QTest::addColumn<bool>("uia");
        QTest::addColumn<FakeBoxMode>("mode");
        for (bool uia : {true, false}) {
            const char *path = uia ? "element" : "Edit window";
            QTest::addRow("%s: focus kept", path) << uia << FakeBoxMode::Normal;
            QTest::addRow("%s: focus stolen once", path)
                << uia << FakeBoxMode::FocusStolenAfterFirstPaste;
            QTest::addRow("%s: focus stolen after every paste", path)
                << uia << FakeBoxMode::FocusStolenAfterEveryPaste;
        }
    }
    void enter_only_into_the_focused_box()
    {
        QFETCH(bool, uia);
        QFETCH(FakeBoxMode, mode);
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        set_lock(frame, desk.hwnd, BOX_POINT, uia ? desk.element_of(desk.hwnd) : nullptr,
                 uia ? 0 : desk.edit);
        desk.fake.set_box_mode(mode);
        const QString name = QStringLiteral("P111.html");

        QString error;
        try {
            QCOMPARE(frame.click_and_type_to_command_worker(name, true), EntryCheck::Confirmed);
        } catch (const DesktopError &e) {
            error = e.message();
        }
        const QStringList focus =
            uia ? QStringList{"SetForegroundWindow(1)", "Sleep(100)", "UiaSetFocus(e1)"}
                : QStringList{"SetForegroundWindow(1)", "Sleep(100)", "GetWindowRect(2)"} +
                      click_at(BOX_POINT);
        const QStringList check =
            in_front() + QStringList{uia ? "UiaValue(e1)" : "GetEditText(2)"} + in_front() +
            QStringList{uia ? "UiaHasKeyboardFocus(e1)" : "GetGUIThreadInfo(1)"};
        QStringList expected =
            in_front() + focus + in_front() + clipboard_calls(name) + paste_keys() + check.mid(2);
        // A second press 370 ms after the first would be a double-click,
        // which focuses nothing: the click waits out the rest of 500 ms.
        QStringList second_focus = focus;
        if (!uia)
            second_focus.insert(second_focus.indexOf(QRegularExpression("WindowFromPoint.*")) + 1,
                                QStringLiteral("Sleep(130)"));
        if (mode != FakeBoxMode::Normal)
            expected += in_front() + second_focus + in_front() + paste_keys() + check.mid(2);
        const bool arrives = mode != FakeBoxMode::FocusStolenAfterEveryPaste;
        if (arrives)
            expected += ENTER_KEYS;
        QCOMPARE(desk.fake.transcript(), expected);
        QCOMPARE(error, arrives ? QString()
                                : QStringLiteral("command box does not have the keyboard focus"));
        QCOMPARE(desk.fake.commands_for(desk.hwnd), arrives ? QStringList{name} : QStringList{});
        QCOMPARE(desk.fake.pending_box_text(desk.hwnd), QString());
        QVERIFY(desk.fake.keys_down().isEmpty());
    }

    // Keys go to whatever window is in front: another program's window that
    // takes the front after the focus (the user at work, a pop-up) gets
    // none of them, neither the paste nor Enter. Taken once in passing, the
    // focus is tried again and the entry arrives; taken by a click of the
    // user during the paste, the front is seen before Ctrl+V, Kelvane is
    // focused again and the pair pressed anew; taken after the read-back,
    // the entry is done again, read-back included, before Enter.
    void keys_go_only_to_kelvane_in_front_data()
    {
        QTest::addColumn<QString>("taken_after"); // the call after which the front is first taken
        QTest::addColumn<bool>("kept");           // and then again after every focus
        QTest::addColumn<bool>("arrives");
        QTest::addColumn<int>("pastes");
        QTest::newRow("after the focus, once") << "mouse_event(LEFTUP)" << false << true << 1;
        QTest::newRow("after every focus") << "mouse_event(LEFTUP)" << true << false << 0;
        // The front is checked again before Ctrl+V: the pair starts again
        // once Kelvane is back in front, and only one Ctrl+V is pressed.
        QTest::newRow("during the paste, once") << "keybd_event(A,down)" << false << true << 1;
        QTest::newRow("during the read-back, once") << "GetEditText(2)" << false << true << 2;
        QTest::newRow("during the read-back, then kept") << "GetEditText(2)" << true << false << 1;
    }
    void keys_go_only_to_kelvane_in_front()
    {
        QFETCH(QString, taken_after);
        QFETCH(bool, kept);
        QFETCH(bool, arrives);
        QFETCH(int, pastes);
        Desk desk;
        const WindowHandle other = desk.fake.add_window(7, QStringLiteral("Notes"), MAIN_RECT);
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        set_lock(frame, desk.hwnd, BOX_POINT, nullptr, desk.edit);
        bool taken = false;
        desk.fake.set_on_call([&](const QString &line) {
            const bool focus_done = line == QLatin1String("mouse_event(LEFTUP)");
            if ((!taken && line == taken_after) || (kept && taken && focus_done)) {
                taken = true;
                desk.fake.activate_window(other);
            }
        });

        QString error;
        try {
            QCOMPARE(frame.click_and_type_to_command_worker(QStringLiteral("P109.html"), true),
                     EntryCheck::Confirmed);
        } catch (const DesktopError &e) {
            error = e.message();
        }
        desk.fake.set_on_call(nullptr);
        const QStringList transcript = desk.fake.transcript();
        QCOMPARE(error, arrives ? QString() : QStringLiteral("Kelvane is not the window in front"));
        QCOMPARE(transcript.count(QStringLiteral("keybd_event(V,down)")), pastes);
        QCOMPARE(transcript.count(QStringLiteral("keybd_event(VK_RETURN,down)")), arrives ? 1 : 0);
        QCOMPARE(desk.fake.commands_for(desk.hwnd),
                 arrives ? QStringList{"P109.html"} : QStringList{});
        QVERIFY(desk.fake.commands_for(other).isEmpty());
    }

    // A key event that fails midway (input refused) leaves no key pressed:
    // what is down is let go, last first, before the failure travels on.
    void no_key_is_left_pressed_data()
    {
        // The numbering follows the order of an undisturbed entry: Ctrl+A is events 1 to 4, Ctrl+V
        // 5 to 8, Enter 9 and 10. A change to the key sequence means renumbering these rows.
        QTest::addColumn<int>("failing"); // the n-th key event of the entry
        QTest::addColumn<QStringList>("released");
        const QStringList ctrl{"keybd_event(VK_CONTROL,up)"};
        // The number is that of the chord's Ctrl down; key down, key up and Ctrl up follow at +1,
        // +2 and +3. For V up this gives 5 + 2 = 7.
        for (const auto &[chord, first] : {std::pair<const char *, int>{"A", 1}, {"V", 5}}) {
            const QString key = QLatin1String(chord);
            QTest::addRow("Ctrl down of Ctrl+%s", chord) << first << QStringList();
            // A key whose press failed does not count as down, so only Ctrl is let go.
            QTest::addRow("%s down", chord) << first + 1 << ctrl;
            // A key whose release failed is still down, so its release is sent again, and Ctrl
            // follows because it was pressed first.
            QTest::addRow("%s up", chord)
                << first + 2 << QStringList{"keybd_event(" + key + ",up)"} + ctrl;
            QTest::addRow("Ctrl up of Ctrl+%s", chord) << first + 3 << ctrl;
        }
        QTest::newRow("Enter down") << 9 << QStringList();
        QTest::newRow("Enter up") << 10 << QStringList{"keybd_event(VK_RETURN,up)"};
    }
    void no_key_is_left_pressed()
    {
        QFETCH(int, failing);
        QFETCH(QStringList, released);
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        set_lock(frame, desk.hwnd, BOX_POINT, desk.element_of(desk.hwnd));
        int seen = 0;
        desk.fake.fail_when(
            [&](const QString &line) {
                // Only key events are counted, as the && skips ++seen for other lines. The count
                // equals failing just once, so the releases sent afterwards succeed.
                return line.startsWith(QLatin1String("keybd_event(")) && ++seen == failing;
            },
            QStringLiteral("SendInput failed: Access is denied. (5)"));

        try {
            frame.click_and_type_to_command_worker(QStringLiteral("P109.html"), true);
            QFAIL("the entry went on after a refused key");
        } catch (const DesktopError &e) {
            QCOMPARE(e.message(), QStringLiteral("SendInput failed: Access is denied. (5)"));
        }
        const QStringList lines = desk.fake.transcript();
        // With a regular expression, indexOf wants the entire line to match, hence the leading .*
        // before the suffix.
        const int failed = static_cast<int>(lines.indexOf(QRegularExpression(".*=FAIL")));
        // Without a failed line the index would be -1 and mid(0) below would compare the full
        // transcript, giving a confusing message.
        QVERIFY(failed >= 0);
        // Nothing but the releases may follow the failure: no sleep, no further chord and no
        // Enter.
        QCOMPARE(lines.mid(failed + 1), released);
        QCOMPARE(desk.fake.keys_down(), QStringList());
    }

    // Through a whole batch: the report counts only what arrived, and a box
    // that cannot be read is said once.
    void batch_reports_what_the_box_showed_data()
    {
        QTest::addColumn<FakeBoxMode>("mode");
        QTest::addColumn<bool>("hangs"); // Kelvane hangs for good after the first paste
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("saved");
        const QStringList start{"Start: 2 files, wait 0.0s"};
        QTest::newRow("first paste dropped")
            << FakeBoxMode::DropsFirstPaste << false
            << start + QStringList{"Type: P1.html", "[1/2] Saved: P1.png", "Type: P2.html",
                                   "[2/2] Saved: P2.png", "End Sequence"}
            << 2;
        QTest::newRow("never shows the name")
            << FakeBoxMode::NeverShowsText << false
            << start + QStringList{"Type Err(P1.html): command box shows \"\"",
                                   "Type Err(P2.html): command box shows \"\"", "End Sequence"}
            << 0;
        QTest::newRow("text unreadable")
            << FakeBoxMode::TextUnreadable << false
            << start + QStringList{"Entries cannot be checked: the command box's text cannot "
                                   "be read",
                                   "Type: P1.html",
                                   "[1/2] Saved: P1.png",
                                   "Type: P2.html",
                                   "[2/2] Saved: P2.png",
                                   "End Sequence"}
            << 2;
        QTest::newRow("read-back times out once")
            << FakeBoxMode::ReadBackTimesOutOnce << false
            << start + QStringList{"Type: P1.html", "[1/2] Saved: P1.png", "Type: P2.html",
                                   "[2/2] Saved: P2.png", "End Sequence"}
            << 2;
        QTest::newRow("read-back never answered")
            << FakeBoxMode::ReadBackTimesOut << false
            << start + QStringList{"Type Err(P1.html): Kelvane did not answer the read-back",
                                   "Type Err(P2.html): Kelvane did not answer the read-back",
                                   "End Sequence"}
            << 0;
        QTest::newRow("focus stolen after the first paste")
            << FakeBoxMode::FocusStolenAfterFirstPaste << false
            << start + QStringList{"Type: P1.html", "[1/2] Saved: P1.png", "Type: P2.html",
                                   "[2/2] Saved: P2.png", "End Sequence"}
            << 2;
        QTest::newRow("focus stolen after every paste")
            << FakeBoxMode::FocusStolenAfterEveryPaste << false
            << start + QStringList{"Type Err(P1.html): command box does not have the keyboard "
                                   "focus",
                                   "Type Err(P2.html): command box does not have the keyboard "
                                   "focus",
                                   "End Sequence"}
            << 0;
        QTest::newRow("Kelvane hangs after the paste")
            << FakeBoxMode::Normal << true
            << start + QStringList{"Type Err(P1.html): Kelvane did not answer the read-back",
                                   "Type Err(P2.html): Kelvane did not answer the read-back",
                                   "End Sequence"}
            << 0;
    }
    void batch_reports_what_the_box_showed()
    {
        QFETCH(FakeBoxMode, mode);
        QFETCH(bool, hangs);
        QFETCH(QStringList, log);
        QFETCH(int, saved);
        KelvaneDesktop k;
        KelvaneCaptureFrame panel(nullptr, k.desktop);
        lock_panel(panel);
        k.desktop.set_box_mode(mode);
        if (hangs)
            k.desktop.set_on_call([&](const QString &line) {
                if (line == QLatin1String("keybd_event(V,up)"))
                    k.desktop.set_window_hung(k.hwnd, true);
            });
        QTemporaryDir out;
        CaptureWorker worker(names(2), out.path(), 0.0, true, true, &panel);
        WorkerRecord record(&worker);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(record.finished.has_value(), 30000);
        QVERIFY(worker.wait(30000));
        // The review sheet's line and doubts about the pictures are not this test's.
        QStringList lines = record.log;
        lines.removeIf([](const QString &line) {
            return line.startsWith(QLatin1String("Review sheet")) ||
                   line.startsWith(QLatin1String("Check("));
        });
        QCOMPARE(lines, log);
        QCOMPARE(*record.finished, Finished(2, saved, false));
        QCOMPARE(int(QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size()),
                 saved);
        QCOMPARE(int(k.desktop.commands_for(k.hwnd).size()), saved);
        QCOMPARE(k.desktop.transcript().count(QStringLiteral("keybd_event(VK_RETURN,down)")),
                 saved);
    }

    void text_arrives_unchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("press_enter");
        // Spaces and parentheses, like the Chinese characters in the next row, would suffer if the
        // name were typed key by key; through the clipboard it must arrive whole.
        QTest::newRow("with Enter") << QStringLiteral("Unit 3 (overview).htm") << true;
        QTest::newRow("Chinese name") << QStringLiteral("一号机组总貌.html") << true;
        QTest::newRow("without Enter") << QStringLiteral("P103.html") << false;
    }
    void text_arrives_unchanged()
    {
        QFETCH(QString, name);
        QFETCH(bool, press_enter);
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        // Neither element nor Edit is given, so the box is found by the recorded point alone and
        // no read-back takes part.
        set_lock(frame, desk.hwnd, BOX_POINT, nullptr);

        frame.click_and_type_to_command_worker(name, press_enter);
        QCOMPARE(desk.fake.transcript().endsWith(ENTER_KEYS.last()), press_enter);
        QCOMPARE(desk.fake.commands_for(desk.hwnd),
                 press_enter ? QStringList{name} : QStringList{});
        // Without Enter the name stays in the box for the user to submit; with Enter the box is
        // empty again, because the text has become a command.
        QCOMPARE(desk.fake.pending_box_text(desk.hwnd), press_enter ? QString() : name);
    }

    void clipboard_held_by_another_program_stops_the_entry()
    {
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        set_lock(frame, desk.hwnd, BOX_POINT, desk.element_of(desk.hwnd));
        desk.put_on_clipboard(QStringLiteral("theirs"));
        desk.fake.set_clipboard_held_by_other(true);

        try {
            frame.click_and_type_to_command_worker(QStringLiteral("P104.html"), true);
            QFAIL("the entry went on without the clipboard");
        } catch (const DesktopError &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("OpenClipboard failed: Access is denied. (5)"));
        }
        // The entry stops at the first refusal: no second attempt, no CloseClipboard for a
        // clipboard that was never opened, and above all no Ctrl+V, which would paste the other
        // program's text.
        const QStringList expected =
            in_front() + QStringList{"SetForegroundWindow(1)", "Sleep(100)", "UiaSetFocus(e1)"} +
            in_front() + QStringList{"OpenClipboard=FAIL"};
        QCOMPARE(desk.fake.transcript(), expected);
        QVERIFY(!desk.fake.clipboard_open());
        QCOMPARE(desk.fake.clipboard_text(), QStringLiteral("theirs"));
        QVERIFY(desk.fake.commands().empty());
    }

    void clipboard_is_closed_on_every_path_data()
    {
        // The name of the call without its arguments, while the calls column shows the lines as
        // logged, arguments included.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("reaches_caller");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("emptying fails")
            << "EmptyClipboard" << true
            << QStringList{"OpenClipboard", "EmptyClipboard=FAIL", "CloseClipboard"};
        QTest::newRow("setting fails")
            << "SetClipboardData" << true
            << QStringList{"OpenClipboard", "EmptyClipboard", "SetClipboardData(P105.html)=FAIL",
                           "CloseClipboard"};
        // By then the text is already on the clipboard, so a failed close is no reason to give up
        // the entry; the two failures above leave no text to paste and so must reach the caller.
        QTest::newRow("closing fails, ignored")
            << "CloseClipboard" << false
            << QStringList{"OpenClipboard", "EmptyClipboard", "SetClipboardData(P105.html)",
                           "CloseClipboard=FAIL"};
    }
    void clipboard_is_closed_on_every_path()
    {
        QFETCH(QString, failing);
        QFETCH(bool, reaches_caller);
        QFETCH(QStringList, calls);
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        desk.fake.clear_transcript();
        desk.fake.fail_next(failing, QStringLiteral("injected"));

        bool thrown = false;
        try {
            // Called directly, without a lock or a focus, so the transcript holds the clipboard
            // calls and nothing else.
            frame.set_clipboard_text(QStringLiteral("P105.html"));
        } catch (const DesktopError &error) {
            thrown = true;
            QCOMPARE(error.message(), QStringLiteral("injected"));
        }
        QCOMPARE(thrown, reaches_caller);
        QCOMPARE(desk.fake.transcript(), calls);
    }

    void closed_window_fails_the_click_before_any_key()
    {
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        set_lock(frame, desk.hwnd, BOX_POINT, nullptr);
        // Closed after the lock was set, so the frame still holds a handle that no longer names a
        // window.
        desk.fake.close_window(desk.hwnd);
        desk.fake.clear_transcript();

        QVERIFY_THROWS_EXCEPTION(DesktopError, frame.click_and_type_to_command_worker(
                                                   QStringLiteral("P106.html"), true));
        // The refused foreground call is passed over as usual; it is the failed GetWindowRect that
        // ends the entry, as there is no corner to measure the point from. The extra parentheses
        // keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(
            desk.fake.transcript(),
            (QStringList{"GetForegroundWindow", "IsWindowEnabled(1)", "IsWindow(1)",
                         "SetForegroundWindow(1)=refused", "Sleep(100)", "GetWindowRect(1)=FAIL"}));
    }

    void nothing_happens_without_a_window_or_win32()
    {
        Desk desk;
        // Set before the frame is built, so the frame never sees Win32 as available. No lock is
        // published either, so there is no window to focus.
        desk.fake.flags.WIN32_AVAILABLE = false;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        desk.fake.clear_transcript();
        frame.try_focus_command_edit();
        frame.set_clipboard_text(QStringLiteral("P107.html"));
        // Both calls must return quietly: an exception would fail the test just as a logged call
        // would.
        QCOMPARE(desk.fake.transcript(), QStringList());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc has to be included here,
// after the definition, or its meta-object code would be missing at link time.
QTEST_MAIN(TestCommandEntry)
#include "test_command_entry.moc"
