// Putting a command into the Kelvane command box: focus, clipboard, keys.

#include "fake/FakeDesktop.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QMutexLocker>
#include <QtTest>

namespace {

const Rect MAIN_RECT{0, 0, 1000, 800};
const Rect BOX_RECT{10, 760, 990, 790};
const QPoint BOX_POINT(500, 775); // the box's centre relative to the window

const QStringList PASTE_KEYS{"keybd_event(VK_CONTROL,down)",
                             "keybd_event(A,down)",
                             "keybd_event(A,up)",
                             "keybd_event(VK_CONTROL,up)",
                             "Sleep(50)",
                             "keybd_event(VK_CONTROL,down)",
                             "keybd_event(V,down)",
                             "keybd_event(V,up)",
                             "keybd_event(VK_CONTROL,up)",
                             "Sleep(50)"};
const QStringList ENTER_KEYS{"keybd_event(VK_RETURN,down)", "Sleep(20)",
                             "keybd_event(VK_RETURN,up)"};

QStringList clipboard_calls(const QString &text)
{
    return {"OpenClipboard", "EmptyClipboard", "SetClipboardData(" + text + ")", "CloseClipboard",
            "Sleep(100)"};
}

// A Kelvane window (handle 1) whose command box is both a UI Automation
// element (e1) and a Win32 Edit (handle 2).
struct Desk {
    FakeDesktop fake;
    WindowHandle hwnd = 0;
    WindowHandle edit = 0;
    int element = 0;

    Desk()
    {
        fake.add_process(100, QStringLiteral("kelvane.exe"));
        hwnd = fake.add_window(100, QStringLiteral("Kelvane"), MAIN_RECT);
        edit = fake.add_child(hwnd, QStringLiteral("Edit"), BOX_RECT);
        element = fake.add_uia_edit(hwnd, QString(), BOX_RECT);
    }
    UiaElementPtr element_of(WindowHandle window)
    {
        const UiaElementPtr ptr = fake.uia_edit_descendants(fake.uia_connect(window, 3)).at(0);
        fake.clear_transcript();
        return ptr;
    }
    void put_on_clipboard(const QString &text)
    {
        fake.open_clipboard();
        fake.empty_clipboard();
        fake.set_clipboard_unicode_text(text);
        fake.close_clipboard();
        fake.clear_transcript();
    }
};

void set_lock(KelvaneCaptureFrame &frame, WindowHandle hwnd, std::optional<QPoint> point,
              UiaElementPtr element)
{
    QMutexLocker guard(&frame.lock_mutex);
    frame.kelvane_hwnd = hwnd;
    frame.locked_rel_x = point ? std::optional<int>(point->x()) : std::nullopt;
    frame.locked_rel_y = point ? std::optional<int>(point->y()) : std::nullopt;
    frame.command_edit_wrapper = std::move(element);
}

} // namespace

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

        frame.click_and_type_to_command_worker(QStringLiteral("P101.html"), true);
        const QStringList expected =
            QStringList{"SetForegroundWindow(1)", "Sleep(100)", "UiaSetFocus(e1)"} +
            clipboard_calls("P101.html") + PASTE_KEYS + ENTER_KEYS;
        QCOMPARE(desk.fake.transcript(), expected);
        QCOMPARE(desk.fake.cursor(), QPoint(0, 0));
        QCOMPARE(desk.fake.commands_for(desk.hwnd), QStringList{"P101.html"});
        QCOMPARE(desk.fake.clipboard_text(), QStringLiteral("P101.html"));
        QVERIFY(!desk.fake.clipboard_open());
    }

    void clicks_the_point_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QPoint>("moved_by");
        QTest::newRow("no element") << "none" << false << QPoint();
        QTest::newRow("element refuses the focus") << "refuses" << false << QPoint();
        QTest::newRow("element of a closed window") << "closed" << false << QPoint();
        QTest::newRow("window moved since the lock") << "none" << false << QPoint(-1620, 150);
        QTest::newRow("foreground refused") << "none" << true << QPoint();
    }
    void clicks_the_point()
    {
        QFETCH(QString, element);
        QFETCH(bool, refused);
        QFETCH(QPoint, moved_by);
        Desk desk;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        WindowHandle hwnd = desk.hwnd;
        UiaElementPtr recorded;
        if (element == QLatin1String("refuses")) {
            recorded = desk.element_of(hwnd);
            desk.fake.set_uia_focus_fails(desk.element, true);
        } else if (element == QLatin1String("closed")) {
            // Relocked onto the reopened window by an attempt that found no box.
            recorded = desk.element_of(hwnd);
            hwnd = desk.fake.reopen_window(hwnd);
        }
        set_lock(frame, hwnd, BOX_POINT, recorded);
        if (!moved_by.isNull()) {
            const auto shift = [&](Rect r) {
                return Rect{r.left + moved_by.x(), r.top + moved_by.y(), r.right + moved_by.x(),
                            r.bottom + moved_by.y()};
            };
            desk.fake.set_window_rect(hwnd, shift(MAIN_RECT));
            desk.fake.set_window_rect(desk.edit, shift(BOX_RECT));
        }
        desk.fake.set_foreground_refused(refused);
        desk.fake.clear_transcript();

        frame.click_and_type_to_command_worker(QStringLiteral("P102.html"), true);
        const QPoint click = moved_by + BOX_POINT;
        const QString h = QString::number(hwnd);
        QStringList focus{"SetForegroundWindow(" + h + (refused ? ")=refused" : ")"), "Sleep(100)"};
        if (recorded)
            focus << "UiaSetFocus(e1)=FAIL";
        focus << "GetWindowRect(" + h + ")"
              << QStringLiteral("SetCursorPos(%1,%2)").arg(click.x()).arg(click.y()) << "Sleep(50)"
              << "mouse_event(LEFTDOWN)"
              << "Sleep(20)"
              << "mouse_event(LEFTUP)"
              << "Sleep(50)";
        QCOMPARE(desk.fake.transcript(),
                 focus + clipboard_calls("P102.html") + PASTE_KEYS + ENTER_KEYS);
        QCOMPARE(desk.fake.cursor(), click);
        QCOMPARE(desk.fake.commands_for(hwnd), QStringList{"P102.html"});
    }

    void text_arrives_unchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("press_enter");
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
        set_lock(frame, desk.hwnd, BOX_POINT, nullptr);

        frame.click_and_type_to_command_worker(name, press_enter);
        QCOMPARE(desk.fake.transcript().endsWith(ENTER_KEYS.last()), press_enter);
        QCOMPARE(desk.fake.commands_for(desk.hwnd),
                 press_enter ? QStringList{name} : QStringList{});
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
        QCOMPARE(desk.fake.transcript(), (QStringList{"SetForegroundWindow(1)", "Sleep(100)",
                                                      "UiaSetFocus(e1)", "OpenClipboard=FAIL"}));
        QVERIFY(!desk.fake.clipboard_open());
        QCOMPARE(desk.fake.clipboard_text(), QStringLiteral("theirs"));
        QVERIFY(desk.fake.commands().empty());
    }

    void clipboard_is_closed_on_every_path_data()
    {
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
        desk.fake.close_window(desk.hwnd);
        desk.fake.clear_transcript();

        QVERIFY_THROWS_EXCEPTION(DesktopError, frame.click_and_type_to_command_worker(
                                                   QStringLiteral("P106.html"), true));
        QCOMPARE(desk.fake.transcript(), (QStringList{"SetForegroundWindow(1)=refused",
                                                      "Sleep(100)", "GetWindowRect(1)=FAIL"}));
    }

    void nothing_happens_without_a_window_or_win32()
    {
        Desk desk;
        desk.fake.flags.WIN32_AVAILABLE = false;
        KelvaneCaptureFrame frame(nullptr, desk.fake);
        desk.fake.clear_transcript();
        frame.try_focus_command_edit();
        frame.set_clipboard_text(QStringLiteral("P107.html"));
        QCOMPARE(desk.fake.transcript(), QStringList());
    }
};

QTEST_MAIN(TestCommandEntry)
#include "test_command_entry.moc"
