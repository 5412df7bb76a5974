/*
 * Checks the texts of the user interface in five languages, from the table up to the widgets. The
 * first tests use TranslationManager directly: whether the table is complete, how get() picks and
 * formats a text, and which codes set_language() accepts. The later ones build a panel, in some
 * cases inside its window, switch the language through the combo box and read the labels, tooltips
 * and list rows that result. Expected texts are partly literals and partly taken from the panel's
 * own manager, so comparisons of the second kind rest on the table tests.
 */
#include "app/KelvaneCaptureApp.h"
#include "fake/flag_desktop.h"
#include "panel/KelvaneCaptureFrame.h"
#include "ui/MiddleElidedLabel.h"
#include "ui/TranslationManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest>

namespace {

// The order counts: it is that of the combo box, the first code is the one a new manager starts
// with, and the menu names in the last test are listed in step with it.
const QStringList CODES = {"zh_CN", "en_US", "zh_TW", "ja_JP", "ko_KR"};

// Together with CONTROL_TIP_KEYS this has to name the whole table. A key added to the table, or
// dropped from it, fails the comparison until the lists follow.
const QStringList KEYS = {"window_title",
                          "lbl_save_dir",
                          "lbl_save_dir_prefix",
                          "btn_create_dir",
                          "lbl_html_dir",
                          "btn_scan",
                          "btn_open_dir",
                          "lbl_interval",
                          "lbl_capture_when_still",
                          "lbl_lock_status_none",
                          "lbl_lock_status_ok",
                          "btn_lock",
                          "btn_help",
                          "btn_start",
                          "btn_pause",
                          "btn_resume",
                          "btn_stop",
                          "msg_welcome",
                          "msg_scanning",
                          "msg_no_file",
                          "footer_copyright",
                          "help_title",
                          "help_content",
                          "msg_kelvane_elevated",
                          "btn_open_sheet",
                          "msg_batch_count",
                          "msg_batch_left",
                          "msg_batch_paused",
                          "msg_hotkeys",
                          "acc_log",
                          "acc_progress",
                          "tip_capture_when_still",
                          "help_more",
                          "msg_batch_elsewhere",
                          "msg_folder_in_use",
                          "btn_continue_dir",
                          "dlg_continue_dir",
                          "msg_not_output_folder",
                          "msg_nothing_to_continue",
                          "btn_redo",
                          "msg_nothing_to_redo",
                          "btn_compare",
                          "dlg_compare_dir",
                          "msg_compare_not_output",
                          "msg_compare_damaged",
                          "msg_compare_same_folder",
                          "msg_compare_no_pictures"};

// The controls' tooltips and the log's menu item.
const QStringList CONTROL_TIP_KEYS = {
    "act_copy",           "tip_lang_combo",        "tip_help_btn",       "tip_continue_dir_btn",
    "tip_create_dir_btn", "tip_html_dir_edit",     "tip_refresh_btn",    "tip_open_dir_btn",
    "tip_html_listbox",   "tip_wait_seconds_edit", "tip_lock_btn",       "tip_start_btn",
    "tip_pause_btn",      "tip_resume_btn",        "tip_stop_btn",       "tip_redo_btn",
    "tip_redo_none",      "tip_while_batch",       "tip_open_sheet_btn", "tip_sheet_none",
    "tip_log_list",       "tip_reason_end",        "tip_no_folder",      "tip_compare_btn"};

// Widget object name -> the key of its fixed text (the save-folder and lock
// labels depend on state and are checked apart).
const QList<QPair<QString, QString>> FIXED_LABELS = {
    {"create_dir_btn", "btn_create_dir"},
    {"continue_dir_btn", "btn_continue_dir"},
    {"compare_btn", "btn_compare"},
    {"redo_btn", "btn_redo"},
    {"lbl_html_dir", "lbl_html_dir"},
    {"refresh_btn", "btn_scan"},
    {"open_dir_btn", "btn_open_dir"},
    {"lbl_interval", "lbl_interval"},
    {"capture_when_still_check", "lbl_capture_when_still"},
    {"lock_btn", "btn_lock"},
    {"help_btn", "btn_help"},
    {"start_btn", "btn_start"},
    {"pause_btn", "btn_pause"},
    {"resume_btn", "btn_resume"},
    {"stop_btn", "btn_stop"},
    {"copyright_label", "footer_copyright"}};

// Covers the kinds of widget named in FIXED_LABELS; push buttons and check boxes both come through
// QAbstractButton.
QString widget_text(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return QStringLiteral("<not a label or button>");
}

// Goes through the combo box, so the panel's handler runs as it would for a user's choice. The box
// signals a change of index and stays silent when the code is already selected, so that case
// relabels nothing. findData() gives -1 for an unknown code, which clears the selection.
void select_language(KelvaneCaptureFrame &panel, const QString &code)
{
    panel.lang_combo->setCurrentIndex(panel.lang_combo->findData(code));
}

QStringList rows(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

// Holds no state: each test builds its own manager or panel, so a language chosen in one can't
// reach the next.
class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void languages_in_combo_order()
    {
        const TranslationManager mgr;
        QCOMPARE(mgr.current_lang, QStringLiteral("zh_CN"));
        QStringList codes, names;
        for (const auto &[code, name] : mgr.languages) {
            codes << code;
            names << name;
        }
        QCOMPARE(codes, CODES);
        QCOMPARE(names, QStringList({"简体中文", "English", "繁體中文", "日本語", "한국어"}));
    }

    void table_holds_every_key_in_every_language()
    {
        const TranslationManager mgr;
        QStringList keys;
        for (const auto &entry : mgr.data)
            keys << entry.first;
        // The table's keys are taken as they come, in ascending order, so the expected list is
        // sorted to match. A key named twice in the lists above would fail here too.
        QStringList expected = KEYS + CONTROL_TIP_KEYS;
        expected.sort();
        QCOMPARE(keys, expected);

        for (const auto &[key, texts] : mgr.data) {
            // Five texts, with one found for each of the five codes below, leave no room for a
            // language that isn't in CODES.
            QCOMPARE(texts.size(), std::size_t(5));
            for (const QString &code : CODES) {
                const QString text = texts.at(code);
                const QByteArray where = (key + u'/' + code).toUtf8();
                QVERIFY2(!text.trimmed().isEmpty(), where);
                QVERIFY2(!text.contains(u'"') && !text.contains(u'|'), where);
                // Only the texts that are formatted hold placeholders.
                if (key != QLatin1String("lbl_lock_status_ok") &&
                    !key.startsWith(QLatin1String("msg_batch_")))
                    QVERIFY2(!text.contains(u'{') && !text.contains(u'}'), where);
                // Compares two truth values: help_content must end in a line feed and the other
                // texts must not. The next check widens that to a line feed at any place, which
                // help_content alone may hold.
                QCOMPARE(text.endsWith(u'\n'), key == QLatin1String("help_content"));
                if (key != QLatin1String("help_content"))
                    QVERIFY2(!text.contains(u'\n'), where);
            }
        }
    }

    // The guide names the buttons by their captions in the same language;
    // a typo on either side breaks the match.
    void help_content_has_twelve_lines_naming_the_buttons()
    {
        TranslationManager mgr;
        for (const QString &code : CODES) {
            mgr.set_language(code);
            // The indices below are fixed positions in the guide: 0 and 8 are headings, 7 is the
            // blank line between the two parts, 3 and 4 are sub-items. A translation that drops or
            // adds a line would shift the rest, so the count is checked before an index is used;
            // with too few lines, lines[11] would run past the end.
            const QStringList lines = mgr.get(QStringLiteral("help_content")).split(u'\n');
            QCOMPARE(lines.size(), 13); // 12 lines and the final line feed
            QVERIFY(lines.last().isEmpty());
            QVERIFY(lines[7].isEmpty());
            for (int i : {0, 8})
                QVERIFY(lines[i].startsWith(QLatin1String("<h3>")) &&
                        lines[i].endsWith(QLatin1String("</h3>")));
            for (int i : {3, 4})
                QVERIFY(lines[i].startsWith(QLatin1String("   - <b>")));
            QVERIFY(lines[3].contains(mgr.get(QStringLiteral("btn_scan"))));
            QVERIFY(lines[4].contains(mgr.get(QStringLiteral("btn_create_dir"))));
            QVERIFY(lines[5].contains(mgr.get(QStringLiteral("btn_lock"))));
            QVERIFY(lines[6].contains(mgr.get(QStringLiteral("btn_start"))));
            QVERIFY(lines[11].contains(u'6'));
            QVERIFY(lines[11].contains(mgr.get(QStringLiteral("lbl_capture_when_still"))));
        }
    }

    // An unknown key comes back as the text itself, which lets many rows pass a format string as
    // the key and test the formatting without touching the table.
    void get_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");

        const QVariantList none;
        QTest::newRow("en start") << "en_US"
                                  << "btn_start" << none << "Start";
        QTest::newRow("ja start") << "ja_JP"
                                  << "btn_start" << none << "開始 (Start)";
        QTest::newRow("zh_CN stop") << "zh_CN"
                                    << "btn_stop" << none << "停止 (Stop)";
        QTest::newRow("zh_TW stop") << "zh_TW"
                                    << "btn_stop" << none << "停止 (Stop)";
        QTest::newRow("ja stop") << "ja_JP"
                                 << "btn_stop" << none << "停止 (Stop)";
        QTest::newRow("ko no file") << "ko_KR"
                                    << "msg_no_file" << none << "(HTML 파일 없음)";
        // The folder is put straight after this prefix, so the space at the end has to survive.
        QTest::newRow("ja prefix keeps its space") << "ja_JP"
                                                   << "lbl_save_dir_prefix" << none << "保存先: ";
        QTest::newRow("unknown key, zh") << "zh_CN"
                                         << "btn_nope" << none << "btn_nope";
        QTest::newRow("unknown key, ko") << "ko_KR"
                                         << "btn_nope" << none << "btn_nope";
        // {1} takes 8 and {0} takes 7: placeholders go by index and not by position.
        QTest::newRow("unknown key formatted") << "en_US"
                                               << "x{1}-{0}" << QVariantList{7, 8} << "x8-7";
        QTest::newRow("lock, no args") << "en_US"
                                       << "lbl_lock_status_ok" << none << "Locked ({0},{1})";
        // {1} has no argument, so the text is returned as it stands, with {0} unfilled as well,
        // rather than half formatted.
        QTest::newRow("lock, one arg")
            << "en_US"
            << "lbl_lock_status_ok" << QVariantList{412} << "Locked ({0},{1})";
        QTest::newRow("lock, two args")
            << "en_US"
            << "lbl_lock_status_ok" << QVariantList{412, 987} << "Locked (412,987)";
        // Numbers go in as bare digits, without the grouping marks a locale might add.
        QTest::newRow("lock, zh") << "zh_CN"
                                  << "lbl_lock_status_ok" << QVariantList{0, 1234567}
                                  << "已锁定 (0,1234567)";
        QTest::newRow("lock, negative and extra")
            << "ko_KR"
            << "lbl_lock_status_ok" << QVariantList{-5, 20, 99} << "잠김 (-5,20)";
        QTest::newRow("args without placeholders") << "en_US"
                                                   << "btn_start" << QVariantList{1, 2} << "Start";
        QTest::newRow("repeated placeholder") << "en_US"
                                              << "{0}{0}" << QVariantList{3} << "33";
        // The index is read as a number, so 01 is 1 and picks the second argument.
        QTest::newRow("leading zero index") << "en_US"
                                            << "{01}" << QVariantList{3, 4} << "4";
        // One brace that doesn't fit turns off formatting for the whole text, so the well-formed
        // {0} stays too. The next rows expect the same of other malformed fields.
        QTest::newRow("stray open brace") << "en_US"
                                          << "a{b {0}" << QVariantList{1} << "a{b {0}";
        QTest::newRow("stray close brace") << "en_US"
                                           << "{0} }" << QVariantList{1} << "{0} }";
        QTest::newRow("empty braces") << "en_US"
                                      << "{}" << QVariantList{1} << "{}";
        QTest::newRow("unclosed at end") << "en_US"
                                         << "x{0" << QVariantList{1} << "x{0";
        QTest::newRow("named field") << "en_US"
                                     << "{x}" << QVariantList{1} << "{x}";
        // The index is larger than 64 bits can hold, about 1.8 * 10^19, so it must count as having
        // no argument instead of wrapping round to a small number.
        QTest::newRow("huge index")
            << "en_US"
            << "{99999999999999999999}" << QVariantList{1} << "{99999999999999999999}";
        // Text that was put in isn't scanned again. Filling {0} and then {1} in two passes would
        // make it {1}{1} and then bb.
        QTest::newRow("argument holding a brace") << "en_US"
                                                  << "{0}{1}" << QVariantList{"{1}", "b"} << "{1}b";
    }

    void get()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);

        TranslationManager mgr;
        mgr.set_language(lang);
        // Fails first if a row names a code that isn't offered, since set_language() would then
        // leave the old language in place.
        QCOMPARE(mgr.current_lang, lang);
        QCOMPARE(mgr.get(key, args), expected);
    }

    // get() looks for the text in the current language, then in zh_CN, and gives back the key when
    // there is no entry, as the "unknown key" rows show. The entry added here has no ja_JP text,
    // so the second step is taken.
    void falls_back_to_simplified_chinese()
    {
        TranslationManager mgr;
        mgr.set_language(QStringLiteral("ja_JP"));
        mgr.data[QStringLiteral("btn_only_zh")] = {{QStringLiteral("zh_CN"), QStringLiteral("中")}};
        QCOMPARE(mgr.get(QStringLiteral("btn_only_zh")), QStringLiteral("中"));
    }

    // Codes have to match exactly: a difference in letter case, a space in front or the display
    // name in its place is enough to be refused.
    void set_language_ignores_unknown_codes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << "";
        QTest::newRow("other case") << "en_us";
        QTest::newRow("not offered") << "fr_FR";
        QTest::newRow("padded") << " en_US";
        QTest::newRow("display name") << "English";
    }

    void set_language_ignores_unknown_codes()
    {
        QFETCH(QString, code);
        TranslationManager mgr;
        // Starts away from the default zh_CN, so that a reset to the default can be told from
        // leaving the language alone.
        mgr.set_language(QStringLiteral("ko_KR"));
        mgr.set_language(code);
        QCOMPARE(mgr.current_lang, QStringLiteral("ko_KR"));
    }

    void each_language_relabels_the_panel_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("sample"); // start, interval, lock label, save label

        QTest::newRow("zh_CN") << "zh_CN"
                               << QStringList{"开始 (Start)", "间隔时间(秒):", "未锁定",
                                              "保存目录: (未创建)"};
        QTest::newRow("en_US") << "en_US"
                               << QStringList{"Start", "Interval (s):", "Unlocked",
                                              "Save Dir: (Not Created)"};
        QTest::newRow("zh_TW") << "zh_TW"
                               << QStringList{"開始 (Start)", "間隔時間(秒):", "未鎖定",
                                              "保存目錄: (未創建)"};
        QTest::newRow("ja_JP") << "ja_JP"
                               << QStringList{"開始 (Start)", "間隔 (秒):", "未ロック",
                                              "保存先: (未作成)"};
        QTest::newRow("ko_KR") << "ko_KR"
                               << QStringList{"시작 (Start)", "간격 (초):", "잠금 해제됨",
                                              "저장 경로: (생성되지 않음)"};
    }

    void each_language_relabels_the_panel()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, sample);

        FlagDesktop desktop;
        KelvaneCaptureApp window(desktop);
        KelvaneCaptureFrame &panel = *window.frame;
        // Noted before the switch, because log rows are a record and keep the language they were
        // written in.
        const int log_count = panel.log_list->count();
        const QString welcome = panel.log_list->item(0)->text();

        // Leave the start language first, so zh_CN is a real switch too.
        select_language(panel, code == QLatin1String("en_US") ? "ko_KR" : "en_US");
        select_language(panel, code);
        QCOMPARE(panel.tr_mgr.current_lang, code);

        QCOMPARE(panel.start_btn->text(), sample[0]);
        QCOMPARE(panel.lbl_interval->text(), sample[1]);
        QCOMPARE(panel.lock_pos_label->text(), sample[2]);
        QCOMPARE(panel.save_dir_label->text(), sample[3]);
        // Widgets are found by object name, so one that was renamed fails with that name in the
        // message rather than on a null pointer.
        for (const auto &[name, key] : FIXED_LABELS) {
            auto *w = panel.findChild<QWidget *>(name);
            QVERIFY2(w, qPrintable(name));
            QCOMPARE(widget_text(w), panel.tr_mgr.get(key));
        }
        QCOMPARE(panel.windowTitle(), panel.tr_mgr.get(QStringLiteral("window_title")));

        // The outer window keeps its one title whatever the language; the translated title goes to
        // the panel.
        QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane Auto Capture"));
        QCOMPARE(panel.log_list->count(), log_count);
        QCOMPARE(panel.log_list->item(0)->text(), welcome);
        // Texts only: no enabled state or visibility changes.
        QVERIFY(!panel.start_btn->isEnabled());
        QVERIFY(!panel.resume_btn->isEnabled());
        QVERIFY(panel.resume_btn->isHidden());
        QVERIFY(!panel.pause_btn->isHidden());
        QVERIFY(!panel.open_dir_btn->isEnabled());
    }

    void unknown_index_keeps_the_language()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        select_language(panel, QStringLiteral("en_US"));
        // Planted to show whether the labels are written again: the language stays the same on
        // index -1, so an untouched button would still read "stale".
        panel.start_btn->setText(QStringLiteral("stale"));
        // -1 is what a combo box reports when nothing is selected, and 99 below is past the last
        // entry. Neither has a language code behind it.
        panel.on_language_changed(-1);
        QCOMPARE(panel.tr_mgr.current_lang, QStringLiteral("en_US"));
        QCOMPARE(panel.start_btn->text(), QStringLiteral("Start")); // re-applied all the same
        panel.on_language_changed(99);
        QCOMPARE(panel.tr_mgr.current_lang, QStringLiteral("en_US"));
    }

    void save_folder_and_lock_show_their_values()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        const QString folder = QStringLiteral("/opt/tool/Tamsel_Kelvane_Live2");
        panel.save_dir = folder;
        panel._publish_lock({0, 412, 987, {}});
        select_language(panel, QStringLiteral("ja_JP"));
        QCOMPARE(panel.save_dir_label->text(), QStringLiteral("保存先: ") + folder);
        QCOMPARE(panel.lock_pos_label->text(), QStringLiteral("ロック済 (412,987)"));
        select_language(panel, QStringLiteral("en_US"));
        QCOMPARE(panel.save_dir_label->text(), QStringLiteral("Save Dir: ") + folder);
        QCOMPARE(panel.lock_pos_label->text(), QStringLiteral("Locked (412,987)"));

        panel.save_dir = QString(); // an empty path counts as no folder
        panel.retranslate_ui();
        QCOMPARE(panel.save_dir_label->text(), QStringLiteral("Save Dir: (Not Created)"));
    }

    // A folder deep in the file system: the label keeps the window at its
    // size (and narrower at the user's wish), shows both ends of the path
    // with "…" between, and carries the whole path as its tooltip.
    void long_save_folder_never_widens_the_window()
    {
        FlagDesktop desktop;
        KelvaneCaptureApp window(desktop);
        KelvaneCaptureFrame &panel = *window.frame;
        // Starts at 10 characters and grows by 21 a round: 115 after five, 136 after six. Cut to
        // 123 and given 20 more, the path is 143 long. The cut fixes the length, and the last
        // folder gives the end a known name for the check on the painted text.
        QString folder = QStringLiteral("/plant/hmi");
        while (folder.size() < 123)
            folder += QStringLiteral("/Kelvane Auto Capture");
        folder = folder.left(123) + QStringLiteral("/Tamsel_Kelvane_Live");
        QCOMPARE(folder.size(), 143);
        const QString shown = QDir::toNativeSeparators(folder);
        panel.save_dir = folder;
        select_language(panel, QStringLiteral("en_US"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *label = qobject_cast<MiddleElidedLabel *>(panel.save_dir_label);
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Save Dir: ") + shown);
        QCOMPARE(label->toolTip(), shown);
        // 850 is the width the window opens with; a label that asked for room for its full text
        // would have pushed it wider.
        QCOMPARE(window.width(), 850);
        window.resize(500, 650);
        // The window system may apply a resize later, so the width is waited for. The minimum size
        // hint is checked as well, since a layout that needed more than 500 would keep the user
        // from making the window this narrow.
        QTRY_COMPARE(window.width(), 500);
        QVERIFY(window.minimumSizeHint().width() <= 500);

        const QString painted = label->shown_text();
        QVERIFY2(painted.contains(QChar(0x2026)), qPrintable(painted));
        QVERIFY(painted.startsWith(QStringLiteral("Save Dir: ")));
        QVERIFY(painted.endsWith(QStringLiteral("Live")));
        // Measured in the label's own font, the shortened text has to fit; the ellipsis alone
        // wouldn't prove that.
        QVERIFY(label->fontMetrics().horizontalAdvance(painted) <= label->contentsRect().width());

        // A short folder is shown whole, without a tooltip once it is gone.
        panel.save_dir = QStringLiteral("/opt/Kelvane_Live");
        panel.retranslate_ui();
        QCOMPARE(label->shown_text(), label->text());
        // Clears the value altogether, where the test above used an empty string; both mean that
        // there is no folder.
        panel.save_dir.reset();
        panel.retranslate_ui();
        QVERIFY(label->toolTip().isEmpty());
    }

    // The rows pin down when a list row is taken for the no-file notice and translated: it is the
    // sole row, opens with a parenthesis and holds no three dots. The choice goes by the look of
    // the text, so "(draft) pump.html" on its own is replaced too, while two rows in parentheses
    // are left.
    void placeholder_row_rule_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after"); // once switched to en_US

        QTest::newRow("no-file row")
            << QStringList{"(无 HTML 文件)"} << QStringList{"(No HTML files)"};
        QTest::newRow("scanning row") << QStringList{"正在扫描..."} << QStringList{"正在扫描..."};
        QTest::newRow("display name in parentheses")
            << QStringList{"(draft) pump.html"} << QStringList{"(No HTML files)"};
        QTest::newRow("parenthesis with dots")
            << QStringList{"(a...b).html"} << QStringList{"(a...b).html"};
        QTest::newRow("plain display name") << QStringList{"pump.html"} << QStringList{"pump.html"};
        QTest::newRow("two rows") << QStringList{"(a).html", "(b).html"}
                                  << QStringList{"(a).html", "(b).html"};
        QTest::newRow("empty list") << QStringList{} << QStringList{};
    }

    void placeholder_row_rule()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);

        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        // The rows are put in by hand, without a scan, so the switch of language is what can
        // change them.
        panel.html_listbox->addItems(before);
        select_language(panel, QStringLiteral("en_US"));
        QCOMPARE(rows(panel.html_listbox), after);
    }

    // Every control says what it does, in the current language, as rich
    // text laid out as the tooltip lays it out: a plain tooltip ran on in
    // one line 1,265 px wide, Qt's own wrap gave three words a line; a line
    // here is at most 400 px and a long sentence uses most of that. Its key
    // follows when it has one; a disabled Redo or review sheet says why.
    void every_control_has_a_tooltip_in_each_language()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        const auto plain = [](QWidget *w) {
            return QTextDocumentFragment::fromHtml(w->toolTip()).toPlainText().trimmed();
        };
        // Lays the tooltip out in a label with the tooltip font and word wrap, since the string
        // alone doesn't tell how wide it will be.
        const auto width = [](QWidget *w) {
            QLabel tip; // what QToolTip shows a rich text in
            tip.setFont(QToolTip::font());
            tip.setWordWrap(true);
            tip.setText(w->toolTip());
            return tip.sizeHint().width();
        };
        QMap<QString, QString> chinese;
        for (const QString &code : CODES) {
            select_language(panel, code);
            const auto controls = panel.findChildren<QWidget *>();
            int seen = 0;
            for (QWidget *w : controls) {
                const bool control = qobject_cast<QAbstractButton *>(w) ||
                                     qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                                     w == panel.html_listbox || w == panel.log_list;
                // Skips the inner parts that Qt's composite widgets build for themselves, such as
                // a line edit inside another control; their parent isn't the panel.
                if (!control || w->parentWidget() != &panel)
                    continue;
                ++seen;
                const QString tip = w->toolTip();
                const QByteArray where = (w->objectName() + u'/' + code).toUtf8();
                QVERIFY2(Qt::mightBeRichText(tip), where);
                QVERIFY2(plain(w).size() > 5, where);
                QVERIFY2(width(w) <= 400, where + ' ' + QByteArray::number(width(w)));
                // The first round stores the zh_CN tooltips, and in the later rounds each tooltip
                // must differ from its stored one, which finds a text left untranslated.
                if (code == CODES.first())
                    chinese[w->objectName()] = tip;
                else
                    QVERIFY2(chinese.value(w->objectName()) != tip, where);
            }
            // Guards against a loop that matches few controls or none and so passes without
            // testing much.
            QVERIFY(seen >= 16);
            // The lower bound catches a wrap that is too narrow; the loop above has checked the
            // upper one.
            QVERIFY2(width(panel.capture_when_still_check) >= 300, qPrintable(code));
        }
        select_language(panel, QStringLiteral("en_US"));
        QVERIFY(plain(panel.start_btn).endsWith(QLatin1String(" (Alt+S)")));
        QVERIFY(!panel.redo_btn->isEnabled());
        // section() takes the text before the first full stop, which is the reason the button is
        // disabled.
        QCOMPARE(plain(panel.redo_btn).section(u'.', 0, 0),
                 QStringLiteral("No batch in this folder has a failed or flagged name yet"));
        QVERIFY(plain(panel.open_sheet_btn)
                    .startsWith(QLatin1String("No batch has written a review sheet yet. Opens")));
        // An enabled button drops the reason at once.
        panel.open_sheet_btn->setEnabled(true);
        // No event loop runs in between, so the tooltip has to be rewritten while setEnabled() is
        // still at work.
        QVERIFY(plain(panel.open_sheet_btn).startsWith(QLatin1String("Opens")));
    }

    void log_menu_item_is_named_with_its_shortcut()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        // Listed in the order of CODES, as one index reads both.
        const QStringList names = {"复制", "Copy", "複製", "コピー", "복사"};
        for (int i = 0; i < CODES.size(); ++i) {
            select_language(panel, CODES[i]);
            const QList<QAction *> actions = panel.log_list->actions();
            // Still one action after several switches: relabelling must rename the existing one
            // and not add another.
            QCOMPARE(actions.size(), 1);
            QCOMPARE(actions[0]->text(), names[i]);
            // The standard Copy sequence depends on the platform, so no keys are spelled out.
            QCOMPARE(actions[0]->shortcut(), QKeySequence(QKeySequence::Copy));
            QVERIFY(actions[0]->isShortcutVisibleInContextMenu());
        }
    }
};

QTEST_MAIN(TestTranslation)
#include "test_translation.moc"
