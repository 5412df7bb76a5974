/*
 * Checks the state of the main window and its panel right after they are built: texts, enabled
 * buttons, grid positions, fonts, accessible names and the first log lines. A FlagDesktop supplies
 * the four capability flags and a settable clock, so both the facility report and the time stamps
 * are known in advance. Tests that depend on the shown window build a KelvaneCaptureApp and reach
 * the panel through its `frame`; the others build the panel alone. The desktop is declared first
 * in each test, because window and panel refer to it until they are destroyed.
 */
#include "app/KelvaneCaptureApp.h"
#include "fake/flag_desktop.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Expected messages without their stamp; each test puts the time of its own fake clock in front.
const QString WELCOME_ZH = QStringLiteral("欢迎使用。请选择 HTML 目录并点击“重新扫描”。");
// This text is English although the panel starts in Chinese, so it is compared as it stands in
// every facility row.
const QString UIA_WARNING =
    QStringLiteral("Warning: UI Automation not found, using fallback mode.");

// Whole lines with their stamps, oldest first, so a comparison checks time, text, number and order
// of the entries together.
QStringList log_lines(const KelvaneCaptureFrame &panel)
{
    QStringList lines;
    for (int i = 0; i < panel.log_list->count(); ++i)
        lines << panel.log_list->item(i)->text();
    return lines;
}

// What the box layout spanning a whole grid row holds, in order: widgets by
// name, a stretch as "stretch", a fixed spacing as its width.
QStringList box_row_contents(QGridLayout *grid, int row)
{
    // Stays empty if no box spans the row, so a missing row fails the caller's comparison instead
    // of passing unseen.
    QStringList contents;
    for (int i = 0; i < grid->count(); ++i) {
        int r, c, row_span, column_span;
        grid->getItemPosition(i, &r, &c, &row_span, &column_span);
        // Null for a cell that holds a plain widget; the condition below skips those cells.
        QLayout *box = grid->itemAt(i)->layout();
        // Only a box that starts in column 0 and spans all four columns counts. A box of buttons
        // inside a single cell, like the one in row 1, is passed over.
        if (r != row || !box || c != 0 || column_span != 4)
            continue;
        for (int j = 0; j < box->count(); ++j) {
            QLayoutItem *item = box->itemAt(j);
            // A widget is tried first, then a spacer that can grow, then a fixed one. A fixed
            // spacing of 20 pixels is reported as "20".
            if (item->widget())
                contents << item->widget()->objectName();
            else if (item->spacerItem() && item->expandingDirections())
                contents << QStringLiteral("stretch");
            else if (item->spacerItem())
                contents << QString::number(item->sizeHint().width());
        }
    }
    return contents;
}

// The order of the arguments is the order of the members in CapabilityFlags, so flags(true, false,
// false, true) lacks screen capture and the process list.
CapabilityFlags flags(bool win32, bool capture, bool process_list, bool uia)
{
    return {win32, capture, process_list, uia};
}

} // namespace

// Lets the flags travel through a test data column and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CapabilityFlags)

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void window_without_any_facility_starts_in_simplified_chinese()
    {
        FlagDesktop desktop; // all four flags false, clock at 09:05:09
        KelvaneCaptureApp window(desktop);
        window.show();
        // The size and the visibility checks below hold only for a window that is really on
        // screen; isVisible() is false for every child of a hidden parent.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KelvaneCaptureFrame &panel = *window.frame;

        QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane Auto Capture"));
        QVERIFY(!window.windowIcon().pixmap(32, 32).isNull()); // drawn by the project, built in
        QCOMPARE(window.size(), QSize(850, 650));
        QVERIFY(!window.isMaximized());
        // One item without margins: the panel fills the window, and the window's layout has made
        // itself the owner of its geometry by adopting the panel as a child of the window.
        auto *outer = qobject_cast<QVBoxLayout *>(window.layout());
        QVERIFY(outer);
        QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(outer->count(), 1);
        QCOMPARE(outer->itemAt(0)->widget(), &panel);
        QCOMPARE(panel.parentWidget(), &window);

        QCOMPARE(panel.start_btn->text(), QStringLiteral("开始 (Start)"));
        QCOMPARE(panel.save_dir_label->text(), QStringLiteral("保存目录: (未创建)"));
        QCOMPARE(panel.lock_pos_label->text(), QStringLiteral("未锁定"));

        // The order is fixed: welcome, UI Automation warning, error. The error joins the missing
        // names in one line and leaves UI Automation out, as that has a fallback and its own
        // warning.
        QCOMPARE(log_lines(panel),
                 QStringList({"[09:05:09] " + WELCOME_ZH, "[09:05:09] " + UIA_WARNING,
                              QStringLiteral("[09:05:09] Error: Missing dependencies: Win32, "
                                             "Screen capture, Process list")}));

        // Start is off because facilities are missing, the others because no batch is running.
        // Pause and Stop stay visible while disabled, whereas Resume is hidden.
        QVERIFY(!panel.start_btn->isEnabled());
        QVERIFY(!panel.pause_btn->isEnabled());
        QVERIFY(panel.pause_btn->isVisible());
        QVERIFY(!panel.stop_btn->isEnabled());
        QVERIFY(panel.stop_btn->isVisible());
        QVERIFY(!panel.resume_btn->isEnabled());
        QVERIFY(!panel.resume_btn->isVisible());
        QVERIFY(!panel.open_dir_btn->isEnabled());
        // Only Start is disabled by a missing facility.
        for (QWidget *w : std::initializer_list<QWidget *>{panel.lock_btn, panel.refresh_btn,
                                                           panel.create_dir_btn, panel.help_btn,
                                                           panel.lang_combo})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

        QCOMPARE(panel.wait_seconds_edit->text(), QStringLiteral("6"));
        // The width as laid out in the shown window, not just a size hint.
        QCOMPARE(panel.wait_seconds_edit->width(), 50);
        // Off at every start: nothing is remembered between runs.
        QVERIFY(!panel.capture_when_still_check->isChecked());
        QCOMPARE(panel.capture_when_still_check->text(), QStringLiteral("画面稳定后截图"));
        QVERIFY(panel.html_dir_edit->text().isEmpty());
        QCOMPARE(panel.html_dir_edit->placeholderText(),
                 QStringLiteral("e.g. C:\\Dravik\\Displays"));
        QCOMPARE(panel.progress_bar->value(), 0);
        QVERIFY(panel.progress_bar->isTextVisible());
        QCOMPARE(panel.html_listbox->count(), 0);
        QVERIFY(panel.html_listbox->alternatingRowColors());
        // The log grows with the window, beside the display list.
        auto *grid = qobject_cast<QGridLayout *>(panel.layout());
        // Rows 3 and 8 are the cells of `html_listbox` and `log_list`, as
        // grid_places_every_widget_data lists them. A stretch above zero on both makes them share
        // the extra height.
        QVERIFY(grid && grid->rowStretch(8) > 0 && grid->rowStretch(3) > 0);
        QCOMPARE(panel.log_list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(panel.copyright_label->alignment(), Qt::AlignCenter);

        // The chosen entry, the data stored with it and the translation manager must agree on the
        // language from the start, before anyone touches the combo box.
        QCOMPARE(panel.lang_combo->count(), 5);
        QCOMPARE(panel.lang_combo->currentIndex(), 0);
        QCOMPARE(panel.lang_combo->currentData().toString(), QStringLiteral("zh_CN"));
        QCOMPARE(panel.tr_mgr.current_lang, QStringLiteral("zh_CN"));
    }

    // Start needs Win32, screen capture and the process list together. UI Automation alone never
    // disables it and only adds the warning.
    void facility_report_data()
    {
        QTest::addColumn<CapabilityFlags>("caps");
        QTest::addColumn<QStringList>("report"); // log lines after the welcome line
        QTest::addColumn<bool>("start_enabled");

        QTest::newRow("all present") << flags(true, true, true, true) << QStringList() << true;
        QTest::newRow("only UIA missing")
            << flags(true, true, true, false) << QStringList{UIA_WARNING} << true;
        QTest::newRow("capture and process list missing")
            << flags(true, false, false, true)
            << QStringList{"Error: Missing dependencies: Screen capture, Process list"} << false;
        QTest::newRow("only Win32 missing")
            << flags(false, true, true, true) << QStringList{"Error: Missing dependencies: Win32"}
            << false;
        // With both kinds missing there are two lines, the warning before the error.
        QTest::newRow("process list and UIA missing")
            << flags(true, true, false, false)
            << QStringList{UIA_WARNING, "Error: Missing dependencies: Process list"} << false;
    }

    void facility_report()
    {
        QFETCH(CapabilityFlags, caps);
        QFETCH(QStringList, report);
        QFETCH(bool, start_enabled);

        // A time other than the fake's default of 09:05:09, so the stamps prove that the panel
        // asks the desktop for the time.
        FlagDesktop desktop(caps, QTime(23, 59, 58));
        KelvaneCaptureFrame panel(nullptr, desktop);

        // The welcome line opens every report; with all facilities present it is the only line.
        // The exact comparison also catches a line too many.
        QStringList expected{"[23:59:58] " + WELCOME_ZH};
        for (const QString &line : report)
            expected << "[23:59:58] " + line;
        QCOMPARE(log_lines(panel), expected);
        QCOMPARE(panel.start_btn->isEnabled(), start_enabled);
        // Locking a position stays possible whatever is missing, even in the rows where Start is
        // disabled.
        QVERIFY(panel.lock_btn->isEnabled());
    }

    // A widget inside a box is listed with the cell of its box, which is why `continue_dir_btn`
    // and `compare_btn` have the same numbers.
    void grid_places_every_widget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("cell"); // row, column, row span, column span

        // Row 1, column 0, one row high and two columns wide, so it covers columns 0 and 1 and
        // leaves 2 and 3 to the buttons.
        QTest::newRow("save_dir_label") << "save_dir_label" << QList<int>{1, 0, 1, 2};
        QTest::newRow("continue_dir_btn") << "continue_dir_btn" << QList<int>{1, 2, 1, 1};
        QTest::newRow("compare_btn") << "compare_btn" << QList<int>{1, 2, 1, 1};
        QTest::newRow("create_dir_btn") << "create_dir_btn" << QList<int>{1, 3, 1, 1};
        QTest::newRow("lbl_html_dir") << "lbl_html_dir" << QList<int>{2, 0, 1, 1};
        QTest::newRow("html_dir_edit") << "html_dir_edit" << QList<int>{2, 1, 1, 1};
        QTest::newRow("refresh_btn") << "refresh_btn" << QList<int>{2, 2, 1, 1};
        QTest::newRow("open_dir_btn") << "open_dir_btn" << QList<int>{2, 3, 1, 1};
        QTest::newRow("html_listbox") << "html_listbox" << QList<int>{3, 0, 1, 4};
        QTest::newRow("progress_bar") << "progress_bar" << QList<int>{6, 0, 1, 4};
        QTest::newRow("log_list") << "log_list" << QList<int>{8, 0, 1, 4};
        QTest::newRow("copyright_label") << "copyright_label" << QList<int>{9, 0, 1, 4};
    }

    void grid_places_every_widget()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, cell);

        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        auto *grid = qobject_cast<QGridLayout *>(panel.layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(grid->spacing(), 10);
        QCOMPARE(grid->rowCount(), 10);
        QCOMPARE(grid->columnCount(), 4);

        // Found by object name at any depth, so the names set in the panel are part of what this
        // test fixes.
        auto *widget = panel.findChild<QWidget *>(name);
        QVERIFY(widget);
        // Directly in the grid, or in a row of buttons that fills a cell.
        int index = grid->indexOf(widget);
        // indexOf() gives -1 for a widget that is not directly in the grid, and only then does the
        // loop look into the boxes. It ends at the first hit. Plain widget cells have no layout,
        // so that is tested before it is used.
        for (int i = 0; index < 0 && i < grid->count(); ++i)
            if (grid->itemAt(i)->layout() && grid->itemAt(i)->layout()->indexOf(widget) >= 0)
                index = i;
        QVERIFY(index >= 0);
        int row, column, row_span, column_span;
        grid->getItemPosition(index, &row, &column, &row_span, &column_span);
        // The grid reports the cell of the box for a widget found inside one. The inner
        // parentheses keep the macro from splitting the list at its commas.
        QCOMPARE((QList<int>{row, column, row_span, column_span}), cell);
    }

    void box_rows_hold_their_widgets_in_order()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        auto *grid = qobject_cast<QGridLayout *>(panel.layout());

        QCOMPARE(box_row_contents(grid, 0),
                 QStringList({"lang_label", "lang_combo", "stretch", "help_btn"}));
        // The "20" is a fixed gap that sets the lock controls apart from the interval controls;
        // the final stretch takes the remaining width and keeps them all to the left.
        QCOMPARE(box_row_contents(grid, 4),
                 QStringList({"lbl_interval", "wait_seconds_edit", "capture_when_still_check", "20",
                              "lock_pos_label", "lock_btn", "stretch"}));
        // No stretch and no gap is expected here, so one added between or after the run buttons
        // fails the comparison.
        QCOMPARE(box_row_contents(grid, 5),
                 QStringList({"start_btn", "pause_btn", "resume_btn", "stop_btn", "redo_btn"}));
        QCOMPARE(box_row_contents(grid, 7), QStringList({"batch_status_label", "open_sheet_btn"}));

        auto *lang_label = panel.findChild<QLabel *>(QStringLiteral("lang_label"));
        QCOMPARE(lang_label->text(), QStringLiteral("Language/语言:"));
    }

    // A screen reader names every control in every language: buttons by
    // their captions, fields by their labels, the lists by what they hold.
    void every_control_is_named()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.show();
        // Choosing an entry switches the panel's language, so each pass checks the names after a
        // live change and not just those set at construction.
        for (int language = 0; language < panel.lang_combo->count(); ++language) {
            panel.lang_combo->setCurrentIndex(language);
            for (QWidget *control : panel.findChildren<QWidget *>()) {
                // Labels and other plain widgets are skipped. Hidden controls such as `resume_btn`
                // are still checked, because findChildren() does not look at visibility.
                if (!qobject_cast<QAbstractButton *>(control) &&
                    !qobject_cast<QLineEdit *>(control) && !qobject_cast<QComboBox *>(control) &&
                    !qobject_cast<QListWidget *>(control) && !qobject_cast<QProgressBar *>(control))
                    continue;
                QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
                QVERIFY(face);
                // Names the control and the language in a failure, as in "start_btn/zh_CN". Kept
                // in a variable so that the bytes live as long as the check that uses them.
                const QByteArray where =
                    (control->objectName() + u'/' + panel.tr_mgr.current_lang).toUtf8();
                QVERIFY2(!face->text(QAccessible::Name).trimmed().isEmpty(), where);
            }
        }
        // An edit field has no caption of its own; Qt takes its accessible name from the label
        // whose buddy it is, so these two links must stay set.
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("lbl_html_dir"))->buddy(),
                 panel.html_dir_edit);
        QCOMPARE(panel.lbl_interval->buddy(), panel.wait_seconds_edit);
    }

    void run_buttons_alone_use_the_bold_font()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        for (QPushButton *b :
             {panel.start_btn, panel.pause_btn, panel.resume_btn, panel.stop_btn, panel.redo_btn}) {
            // family() returns the name that was asked for, so this holds on a machine without
            // that font too.
            QCOMPARE(b->font().family(), QStringLiteral("Segoe UI"));
            QCOMPARE(b->font().pointSize(), 11);
            QVERIFY(b->font().bold());
        }
        // A sample of the other buttons, which must not pick up the bold font of the run buttons.
        for (QPushButton *b : {panel.help_btn, panel.create_dir_btn, panel.continue_dir_btn,
                               panel.refresh_btn, panel.lock_btn})
            QVERIFY2(!b->font().bold(), qPrintable(b->objectName()));
    }

    // A long display name is shown whole, reached by scrolling sideways: the
    // rows are measured each on its own, not all as wide as the first.
    void display_list_shows_long_names_whole()
    {
        FlagDesktop desktop;
        KelvaneCaptureApp window(desktop);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KelvaneCaptureFrame &panel = *window.frame;
        QString longest;
        // The piece has 26 characters, so the loop stops after nine copies (234), which are then
        // cut to 211. With the five of ".html" the name is 216 long.
        while (longest.size() < 211)
            longest += QStringLiteral("Unit 7 Boiler Feed Pump B ");
        longest = longest.left(211) + QStringLiteral(".html");
        QCOMPARE(longest.size(), 216);
        // The long name stands second on purpose: if all rows took the width of the first,
        // "P1.html" would set it and the long one would be cut off.
        panel.html_listbox->addItems({"P1.html", longest, "P2.html"});

        QScrollBar *bar = panel.html_listbox->horizontalScrollBar();
        // The list lays out its rows later, from the event loop, so the scroll range is awaited
        // before the row is measured.
        QTRY_VERIFY(bar->maximum() > 0);
        const QRect row = panel.html_listbox->visualItemRect(panel.html_listbox->item(1));
        QVERIFY(row.width() >= panel.html_listbox->fontMetrics().horizontalAdvance(longest));
        QVERIFY(!panel.html_listbox->uniformItemSizes());
        QVERIFY(panel.log_list->uniformItemSizes()); // the log stays fast for long batches
    }

    void log_line_carries_the_local_time()
    {
        FlagDesktop desktop(FlagDesktop::all_available());
        KelvaneCaptureFrame panel(nullptr, desktop);
        // With every facility present only the welcome line is logged, which is why mid(1) below
        // leaves just the three lines added here.
        QCOMPARE(panel.log_list->count(), 1);

        desktop.set_local_time(QTime(9, 5, 9));
        // Percent signs, "%1" and "{0}" must come out unchanged: a message is plain text and never
        // a pattern to be filled in.
        panel.log(QStringLiteral("Capture Err(a.html): 100% %1 {0}"));
        desktop.set_local_time(QTime(0, 0, 0));
        // An empty message still makes a line, the stamp with its trailing space. Midnight shows
        // that each part of the time is padded to two digits.
        panel.log(QString());
        desktop.set_local_time(QTime(13, 7, 42));
        panel.log(QStringLiteral("afternoon"));

        QCOMPARE(log_lines(panel).mid(1),
                 QStringList({"[09:05:09] Capture Err(a.html): 100% %1 {0}", "[00:00:00] ",
                              "[13:07:42] afternoon"}));
    }

    void log_scrolls_to_the_newest_line()
    {
        FlagDesktop desktop;
        KelvaneCaptureApp window(desktop);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KelvaneCaptureFrame &panel = *window.frame;
        // Enough lines to overflow the list, since without a scroll range the checks below would
        // mean nothing.
        for (int i = 0; i < 40; ++i)
            panel.log(QStringLiteral("line %1").arg(i));
        QScrollBar *bar = panel.log_list->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0); // the user scrolls up
        // A new line brings the view back to the end even when the user has scrolled away from it.
        panel.log(QStringLiteral("newest"));
        // Both sides are read again on each try, because the maximum itself grows once the new row
        // is laid out.
        QTRY_COMPARE(bar->value(), bar->maximum());
        QCOMPARE(panel.log_list->item(panel.log_list->count() - 1)->text(),
                 QStringLiteral("[09:05:09] newest"));
    }

    void closing_without_a_batch_closes_at_once()
    {
        FlagDesktop desktop;
        KelvaneCaptureApp window(desktop);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // close() returns false if the window refuses the event, so true here means that it went
        // in this one call, with nothing to wait for.
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
