/*
 * Holds the user interface's texts in five languages and hands them out by key. build_text_table
 * fills a two-level map, from key to language code to text, by one add call per entry, and the
 * constructor stores the result in data. get looks a key up for current_lang, falls back to
 * Simplified Chinese and then to the key itself, and passes the text through substitute when the
 * caller gives arguments. set_language changes current_lang, which later get calls read, so texts
 * fetched before a switch have to be fetched again.
 */
#include "ui/TranslationManager.h"

#include <optional>

namespace {

using TextTable = std::map<QString, std::map<QString, QString>>;

// The position in this array ties a code to its text: add pairs entry i with its i-th text
// argument. Reordering the codes alone would file, for example, the English texts under another
// language without a compile error. A further language needs a code here, a parameter and an array
// entry in add, a higher loop bound there, a text in the add calls and an entry in the
// constructor's languages list.
const char *const LANGUAGE_CODES[] = {"zh_CN", "en_US", "zh_TW", "ja_JP", "ko_KR"};

// One key with its five texts, in the order of LANGUAGE_CODES.
void add(TextTable &data, const char *key, const char *zh_cn, const char *en_us, const char *zh_tw,
         const char *ja_jp, const char *ko_kr)
{
    // operator[] creates the inner map on first use of a key and returns the existing one
    // otherwise. A key added twice therefore raises no error: the later call overwrites all five
    // texts of the earlier one.
    std::map<QString, QString> &texts = data[QString::fromLatin1(key)];
    // Collects the parameters so that one index walks both arrays: index 1 pairs en_us with
    // "en_US", index 3 pairs ja_jp with "ja_JP".
    const char *const in_order[] = {zh_cn, en_us, zh_tw, ja_jp, ko_kr};
    // The bound is the literal 5, not the array size, so a sixth code or text would be left out
    // until it is raised too. The texts are decoded as UTF-8, matching the u8 literals of the
    // callers; the codes and keys are plain ASCII, for which Latin-1 decoding is exact.
    for (int i = 0; i < 5; ++i)
        texts[QString::fromLatin1(LANGUAGE_CODES[i])] = QString::fromUtf8(in_order[i]);
}

// Builds the whole table in one pass and returns it by value. The u8 literals bind to add's const
// char * parameters only where such literals have type char, as in C++17; under C++20 rules they
// are char8_t arrays and the calls no longer compile. The parameter list is also the completeness
// check: an entry with four or six texts is a compile error, whereas two texts in swapped places
// are not noticed.
TextTable build_text_table()
{
    TextTable data;
    // clang-format off
    add(data, "window_title",
        u8"Kelvane 自动截屏工具 v2.3",
        u8"Kelvane Auto Capture Tool v2.3",
        u8"Kelvane 自動截屏工具 v2.3",
        u8"Kelvane 自動スクリーンショットツール v2.3",
        u8"Kelvane 자동 스크린샷 도구 v2.3");
    // The complete label for the state without an output folder. lbl_save_dir_prefix is the
    // counterpart that leaves room for a path, so a change to the wording before the colon belongs
    // in both entries.
    add(data, "lbl_save_dir",
        u8"保存目录: (未创建)",
        u8"Save Dir: (Not Created)",
        u8"保存目錄: (未創建)",
        u8"保存先: (未作成)",
        u8"저장 경로: (생성되지 않음)");
    // Ends with a space in all five languages so that a path can follow directly, as in "Save Dir:
    // " plus a folder name. Trimming the literal would glue the two together.
    add(data, "lbl_save_dir_prefix",
        u8"保存目录: ",
        u8"Save Dir: ",
        u8"保存目錄: ",
        u8"保存先: ",
        u8"저장 경로: ");
    // help_content and help_more quote this caption when they tell the operator what to press or
    // which shortcut does it, so a new caption has to be carried into those texts in the same
    // language.
    add(data, "btn_create_dir",
        u8"创建保存目录",
        u8"Create Dir",
        u8"創建保存目錄",
        u8"フォルダ作成",
        u8"폴더 생성");
    // The trailing dots keep this caption apart from btn_resume: in Chinese both begin with the
    // same word, but this one picks an earlier output folder, while btn_resume goes on with a
    // paused batch. help_more quotes the caption with its dots.
    add(data, "btn_continue_dir",
        u8"继续...",
        u8"Continue...",
        u8"繼續...",
        u8"続行...",
        u8"계속...");
    add(data, "dlg_continue_dir",
        u8"选择要继续的输出目录",
        u8"Choose the output folder to continue in",
        u8"選擇要繼續的輸出目錄",
        u8"続行する出力フォルダを選択",
        u8"계속할 출력 폴더 선택");
    // Used for the choice of a folder to continue in; msg_compare_not_output is the separate text
    // for the choice of a folder to compare with, which also names the missing records as the
    // reason.
    add(data, "msg_not_output_folder",
        u8"该目录不是本工具的输出目录",
        u8"This folder is not an output folder of this tool",
        u8"該目錄不是本工具的輸出目錄",
        u8"このフォルダはこのツールの出力フォルダではありません",
        u8"이 폴더는 이 도구의 출력 폴더가 아닙니다");
    // Tells the operator why continuing has no work: a continued run takes only displays without a
    // picture in the folder, and here none is left. Without this text a finished folder would look
    // like a start that failed.
    add(data, "msg_nothing_to_continue",
        u8"列表中的每个画面在该目录中都已有截图",
        u8"Every display of the list already has a picture in this folder",
        u8"清單中的每個畫面在該目錄中都已有截圖",
        u8"リストのすべての画面にこのフォルダの画像があります",
        u8"목록의 모든 화면에 이 폴더의 그림이 이미 있습니다");
    add(data, "lbl_html_dir",
        u8"HTML 目录:",
        u8"HTML Dir:",
        u8"HTML 目錄:",
        u8"HTML フォルダ:",
        u8"HTML 경로:");
    // This caption is quoted word for word in msg_welcome, help_content and help_more, in each of
    // the five languages. Renaming the button only here would leave those texts pointing at a
    // caption that no longer exists.
    add(data, "btn_scan",
        u8"重新扫描",
        u8"Rescan",
        u8"重新掃描",
        u8"再スキャン",
        u8"재스캔");
    add(data, "btn_open_dir",
        u8"打开保存目录",
        u8"Open Dir",
        u8"打開保存目錄",
        u8"保存先を開く",
        u8"폴더 열기");
    add(data, "lbl_interval",
        u8"间隔时间(秒):",
        u8"Interval (s):",
        u8"間隔時間(秒):",
        u8"間隔 (秒):",
        u8"간격 (초):");
    // help_content and help_more quote this caption as the remedy for slowly drawn displays, so
    // the wording has to stay the same in all three entries.
    add(data, "lbl_capture_when_still",
        u8"画面稳定后截图",
        u8"Capture when still",
        u8"畫面穩定後截圖",
        u8"画面が静止したら撮影",
        u8"화면이 멈추면 캡처");
    add(data, "lbl_lock_status_none",
        u8"未锁定",
        u8"Unlocked",
        u8"未鎖定",
        u8"未ロック",
        u8"잠금 해제됨");
    // Takes two arguments, the position that was locked. With current_lang "en_US",
    // get("lbl_lock_status_ok", {640, 980}) gives "Locked (640,980)". The parentheses and the
    // comma are ordinary characters; only the braces mean something to substitute.
    add(data, "lbl_lock_status_ok",
        u8"已锁定 ({0},{1})",
        u8"Locked ({0},{1})",
        u8"已鎖定 ({0},{1})",
        u8"ロック済 ({0},{1})",
        u8"잠김 ({0},{1})");
    add(data, "btn_lock",
        u8"自动锁定输入框",
        u8"Auto Lock Box",
        u8"自動鎖定輸入框",
        u8"入力枠ロック",
        u8"입력창 잠금");
    add(data, "btn_help",
        u8"使用说明",
        u8"Help",
        u8"使用說明",
        u8"ヘルプ",
        u8"도움말");
    // Outside English, this caption and those of pause, resume and stop keep the English word in
    // brackets, and the help texts quote the start caption in that full form. None of them
    // contains an "&", so the caption itself defines no Alt shortcut in Qt; the Alt keys listed in
    // help_more have to be assigned apart from the text.
    add(data, "btn_start",
        u8"开始 (Start)",
        u8"Start",
        u8"開始 (Start)",
        u8"開始 (Start)",
        u8"시작 (Start)");
    add(data, "btn_pause",
        u8"暂停 (Pause)",
        u8"Pause",
        u8"暫停 (Pause)",
        u8"一時停止 (Pause)",
        u8"일시중지 (Pause)");
    add(data, "btn_resume",
        u8"继续 (Resume)",
        u8"Resume",
        u8"繼續 (Resume)",
        u8"再開 (Resume)",
        u8"계속 (Resume)");
    add(data, "btn_stop",
        u8"停止 (Stop)",
        u8"Stop",
        u8"停止 (Stop)",
        u8"停止 (Stop)",
        u8"정지 (Stop)");
    // help_more uses this caption both as a section heading and as a quotation in the paragraph
    // below it, so a rename touches two places per language there.
    add(data, "btn_redo",
        u8"重做失败和存疑",
        u8"Redo failed and flagged",
        u8"重做失敗和存疑",
        u8"失敗・要確認をやり直す",
        u8"실패·의심 항목 다시 실행");
    // The counterpart of tip_redo_none: this message speaks of a run in which nothing is left to
    // redo, the tooltip of a folder whose batches have not yet had a failed or flagged display.
    add(data, "msg_nothing_to_redo",
        u8"本次运行中已没有失败或存疑的画面",
        u8"No failed or flagged displays are left in this run",
        u8"本次執行中已沒有失敗或存疑的畫面",
        u8"この実行に失敗・要確認の画面は残っていません",
        u8"이번 실행에 실패하거나 의심스러운 화면이 남아 있지 않습니다");
    // Each language puts its own quotation marks around the rescan caption. They are typographic
    // marks or single quotes, so the C++ literal needs no escaping.
    add(data, "msg_welcome",
        u8"欢迎使用。请选择 HTML 目录并点击“重新扫描”。",
        u8"Welcome. Please select HTML directory and click 'Rescan'.",
        u8"歡迎使用。請選擇 HTML 目錄並點擊「重新掃描」。",
        u8"ようこそ。HTMLディレクトリを選択して「再スキャン」をクリックしてください。",
        u8"환영합니다. HTML 디렉토리를 선택하고 '재스캔'을 클릭하세요.");
    add(data, "msg_scanning",
        u8"正在扫描...",
        u8"Scanning...",
        u8"正在掃描...",
        u8"スキャン中...",
        u8"스캔 중...");
    // Windows discards simulated input that a process sends to a window of a process with higher
    // privileges. The typed display names would then never arrive, so the message asks for equal
    // rights instead of reporting a failed display.
    add(data, "msg_kelvane_elevated",
        u8"Kelvane 以管理员身份运行：请也以管理员身份启动本工具",
        u8"Kelvane runs as administrator: start this tool as administrator too",
        u8"Kelvane 以系統管理員身分執行：請也以系統管理員身分啟動本工具",
        u8"Kelvane は管理者として実行されています。このツールも管理者として起動してください",
        u8"Kelvane이 관리자 권한으로 실행 중입니다. 이 도구도 관리자 권한으로 시작하십시오");
    // Covers a second copy on the same desktop, where two batches would compete for one keyboard
    // focus. msg_folder_in_use covers the other conflict, two copies writing one folder, which can
    // also happen from different computers.
    add(data, "msg_batch_elsewhere",
        u8"本桌面上另一个本工具正在运行批次：请等它结束后再开始",
        u8"Another copy of this tool is running a batch on this desktop: start when it has ended",
        u8"本桌面上另一個本工具正在執行批次：請等它結束後再開始",
        u8"このデスクトップで別のこのツールがバッチを実行中です。終了してから開始してください",
        u8"이 데스크톱에서 이 도구의 다른 사본이 배치를 실행 중입니다. 끝난 뒤에 시작하십시오");
    // Names another computer or desktop as a possible place because the operator may see no second
    // copy on the own screen. The remedy is to wait, since the folder is free again only when the
    // other batch has ended.
    add(data, "msg_folder_in_use",
        u8"另一个本工具（可能在另一台电脑或另一个桌面上）正在写入这个输出文件夹：请等它的批次结束。",
        u8"Another copy of this tool (perhaps on another computer or desktop) is writing this output folder: wait until its batch has ended.",
        u8"另一個本工具（可能在另一台電腦或另一個桌面上）正在寫入這個輸出資料夾：請等它的批次結束。",
        u8"別のこのツール（別のコンピューターやデスクトップかもしれません）がこの出力フォルダに書き込み中です。そのバッチが終わるまでお待ちください。",
        u8"이 도구의 다른 사본(다른 컴퓨터나 데스크톱일 수 있음)이 이 출력 폴더에 쓰고 있습니다. 그 배치가 끝날 때까지 기다리십시오.");
    add(data, "msg_no_file",
        u8"(无 HTML 文件)",
        u8"(No HTML files)",
        u8"(無 HTML 文件)",
        u8"(HTMLファイルなし)",
        u8"(HTML 파일 없음)");
    add(data, "footer_copyright",
        u8"© 2026 Tamsel Kelvane 自动截屏工具",
        u8"© 2026 Tamsel Kelvane Auto Capture",
        u8"© 2026 Tamsel Kelvane 自動截屏工具",
        u8"© 2026 Tamsel Kelvane 自動スクリーンショットツール",
        u8"© 2026 Tamsel Kelvane 자동 스크린샷 도구");
    // What the operator sees of a batch beside the panel's own texts.
    add(data, "btn_open_sheet",
        u8"打开审阅页",
        u8"Open review sheet",
        u8"打開審閱頁",
        u8"レビューシートを開く",
        u8"검토 시트 열기");
    // The five texts are equal because the pattern has no words, yet all five must be given: add
    // has no shorter form. With arguments 3 and 120 the result is "3 / 120".
    add(data, "msg_batch_count",
        u8"{0} / {1}",
        u8"{0} / {1}",
        u8"{0} / {1}",
        u8"{0} / {1}",
        u8"{0} / {1}");
    // Needs three arguments: the two of the count and the minutes left. With 3, 120 and 12 the
    // English text becomes "3 / 120, about 12 min left". If only two are passed, {2} names no
    // argument and get returns the pattern with all its braces, so the estimate cannot simply be
    // omitted; msg_batch_count is the form without it.
    add(data, "msg_batch_left",
        u8"{0} / {1}，约剩 {2} 分钟",
        u8"{0} / {1}, about {2} min left",
        u8"{0} / {1}，約剩 {2} 分鐘",
        u8"{0} / {1}、残り約 {2} 分",
        u8"{0} / {1}, 약 {2}분 남음");
    // Takes the same first two arguments as msg_batch_count and msg_batch_left. The placeholders
    // are numbered, so a translation may put them in another order without a change to the caller.
    add(data, "msg_batch_paused",
        u8"{0} / {1}，已暂停",
        u8"{0} / {1}, paused",
        u8"{0} / {1}，已暫停",
        u8"{0} / {1}、一時停止中",
        u8"{0} / {1}, 일시중지됨");
    // The two key combinations are written out in the text and again in the hotkey section of
    // help_more. Reassigning a key means changing both entries in all five languages.
    add(data, "msg_hotkeys",
        u8"热键：Pause 暂停/继续，Shift+Pause 停止",
        u8"Hotkeys: Pause pauses/resumes, Shift+Pause stops",
        u8"熱鍵：Pause 暫停/繼續，Shift+Pause 停止",
        u8"ホットキー：Pause で一時停止/再開、Shift+Pause で停止",
        u8"단축키: Pause 일시중지/계속, Shift+Pause 정지");
    add(data, "acc_log",
        u8"日志",
        u8"Log",
        u8"日誌",
        u8"ログ",
        u8"로그");
    add(data, "acc_progress",
        u8"进度",
        u8"Progress",
        u8"進度",
        u8"進行状況",
        u8"진행률");
    // The 0.1 s is fixed text, not a placeholder, and help_more repeats it. If the polling period
    // changes, ten texts have to follow. The tooltip also fixes the meaning of the interval in the
    // two modes: the longest wait when ticked, the full wait when not.
    add(data, "tip_capture_when_still",
        u8"勾选后：按下回车后每 0.1 秒查看一次画面，画面切换并稳定后立即截图；间隔时间是最长等待。不勾选：等满间隔时间再截图。",
        u8"On: after Enter the window is looked at every 0.1 s and the picture is taken as soon as the display has changed and stayed still; the interval is the longest wait. Off: the picture is taken when the interval is over.",
        u8"勾選後：按下 Enter 後每 0.1 秒查看一次畫面，畫面切換並穩定後立即截圖；間隔時間是最長等待。不勾選：等滿間隔時間再截圖。",
        u8"オン：Enter の後 0.1 秒ごとに画面を確認し、表示が切り替わって静止したらすぐ撮影します。間隔は最長の待ち時間です。オフ：間隔が終わってから撮影します。",
        u8"켜짐: Enter 후 0.1초마다 화면을 확인하여 화면이 바뀌고 멈추는 즉시 캡처합니다. 간격은 최대 대기 시간입니다. 꺼짐: 간격이 끝난 뒤 캡처합니다.");
    // What each control does, as its tooltip; the key that presses it
    // follows in the panel. A disabled Redo or sheet button says why.
    add(data, "act_copy",
        u8"复制",
        u8"Copy",
        u8"複製",
        u8"コピー",
        u8"복사");
    // The promise about the log holds only while log lines do not take their words from get, whose
    // answer follows current_lang.
    add(data, "tip_lang_combo",
        u8"界面语言；日志保持英文。",
        u8"The language of the window; the log stays in English.",
        u8"介面語言；日誌保持英文。",
        u8"画面の言語です。ログは英語のままです。",
        u8"창의 언어입니다. 로그는 영어로 유지됩니다.");
    add(data, "tip_help_btn",
        u8"打开操作说明。",
        u8"Opens the operation guide.",
        u8"打開操作說明。",
        u8"操作マニュアルを開きます。",
        u8"사용 설명서를 엽니다.");
    add(data, "tip_continue_dir_btn",
        u8"选择本工具以前的输出目录，在其中继续：开始只截取还没有截图的画面。",
        u8"Chooses an earlier output folder of this tool to continue in: Start then takes only the displays that have no picture there yet.",
        u8"選擇本工具以前的輸出目錄，在其中繼續：開始只截取還沒有截圖的畫面。",
        u8"このツールの以前の出力フォルダを選んで続行します。開始はまだ画像のない画面だけを撮影します。",
        u8"이 도구의 이전 출력 폴더를 골라 이어서 합니다. 시작은 아직 그림이 없는 화면만 캡처합니다.");
    // Describes two moments of use: chosen before a batch, the baseline is compared picture by
    // picture; chosen afterwards, the present folder is compared at once. help_more explains the
    // same two cases at length, so both entries have to change together.
    add(data, "tip_compare_btn",
        u8"选择本工具以前的一个输出目录作为对比基准：每个画面的截图都与它在该目录中的截图对比，审阅页最前面列出变化。批次结束后选择，则立即对比当前输出目录。",
        u8"Chooses an earlier output folder of this tool to compare with: each display's picture is compared with its picture there, and the review sheet lists the changes first. Chosen after a batch, the current output folder is compared at once.",
        u8"選擇本工具以前的一個輸出目錄作為對比基準：每個畫面的截圖都與它在該目錄中的截圖對比，審閱頁最前面列出變化。批次結束後選擇，則立即對比目前輸出目錄。",
        u8"このツールの以前の出力フォルダを比較の基準に選びます。各画面の画像をそこにある画像と比較し、レビューシートの先頭に変化を示します。バッチの後に選ぶと、現在の出力フォルダをすぐに比較します。",
        u8"이 도구의 이전 출력 폴더를 비교 기준으로 고릅니다. 각 화면의 그림을 그 폴더의 그림과 비교하고, 검토 시트 맨 앞에 바뀐 점을 보여 줍니다. 배치 후에 고르면 현재 출력 폴더를 바로 비교합니다.");
    add(data, "tip_create_dir_btn",
        u8"在本工具旁创建新的输出目录，截图保存在其中。",
        u8"Creates a new output folder beside the tool for the pictures.",
        u8"在本工具旁創建新的輸出目錄，截圖保存在其中。",
        u8"ツールの隣に画像用の新しい出力フォルダを作ります。",
        u8"도구 옆에 그림을 저장할 새 출력 폴더를 만듭니다.");
    // Names both accepted file endings, while the steps in help_content mention only .html. A
    // further ending would have to be added here in five languages.
    add(data, "tip_html_dir_edit",
        u8"存放画面文件（.html、.htm）的文件夹；按回车或拖入文件夹即可扫描。",
        u8"The folder that holds the display files (.html, .htm); press Enter or drop a folder here to scan it.",
        u8"存放畫面文件（.html、.htm）的資料夾；按 Enter 或拖入資料夾即可掃描。",
        u8"画面ファイル (.html、.htm) のあるフォルダです。Enter を押すかフォルダをドロップするとスキャンします。",
        u8"화면 파일(.html, .htm)이 있는 폴더입니다. Enter를 누르거나 폴더를 끌어 놓으면 스캔합니다.");
    add(data, "tip_refresh_btn",
        u8"列出该文件夹中的画面名。",
        u8"Lists the display names of the folder.",
        u8"列出該資料夾中的畫面名。",
        u8"フォルダの画面名を一覧にします。",
        u8"폴더의 화면 이름을 나열합니다.");
    add(data, "tip_open_dir_btn",
        u8"在文件浏览器中打开输出目录。",
        u8"Shows the output folder in the file browser.",
        u8"在檔案總管中打開輸出目錄。",
        u8"出力フォルダをエクスプローラーで開きます。",
        u8"출력 폴더를 파일 탐색기에서 엽니다.");
    add(data, "tip_html_listbox",
        u8"本批要截取的画面，按顺序；也可把文件夹拖到这里。",
        u8"The displays a batch takes, in order; a folder can be dropped here too.",
        u8"本批要截取的畫面，按順序；也可把資料夾拖到這裡。",
        u8"バッチで撮影する画面の順番です。ここにフォルダをドロップすることもできます。",
        u8"배치가 캡처할 화면의 순서입니다. 여기에 폴더를 끌어 놓을 수도 있습니다.");
    // The default of 6 seconds is literal text here and in help_content. Neither reads the real
    // setting, so a new default has to be written into both entries in every language.
    add(data, "tip_wait_seconds_edit",
        u8"按下回车后等待 Kelvane 绘制画面的秒数（默认 6）。",
        u8"The seconds Kelvane is given to draw each display after Enter (6 by default).",
        u8"按下 Enter 後等待 Kelvane 繪製畫面的秒數（預設 6）。",
        u8"Enter の後、Kelvane が画面を描くのを待つ秒数です (既定は 6)。",
        u8"Enter 후 Kelvane이 화면을 그리도록 기다리는 초입니다(기본값 6).");
    add(data, "tip_lock_btn",
        u8"找到 Kelvane 窗口及其底部的命令输入框并记住其位置。",
        u8"Finds the Kelvane window and the command box at its bottom, and remembers where it is.",
        u8"找到 Kelvane 視窗及其底部的命令輸入框並記住其位置。",
        u8"Kelvane のウィンドウと下部のコマンド入力枠を見つけ、その位置を覚えます。",
        u8"Kelvane 창과 아래쪽의 명령 입력창을 찾아 위치를 기억합니다.");
    add(data, "tip_start_btn",
        u8"依次把列表中的每个画面名输入 Kelvane 并截图。",
        u8"Types each display name of the list into Kelvane, one after another, and takes its picture.",
        u8"依次把清單中的每個畫面名輸入 Kelvane 並截圖。",
        u8"リストの画面名を順に Kelvane に入力し、画像を撮ります。",
        u8"목록의 화면 이름을 차례로 Kelvane에 입력하고 그림을 캡처합니다.");
    // Tells the operator that a pause takes effect between two displays: the picture in progress
    // is still finished, so a short delay after the click is expected.
    add(data, "tip_pause_btn",
        u8"当前画面完成后暂停批次。",
        u8"Pauses the batch after the current display.",
        u8"當前畫面完成後暫停批次。",
        u8"現在の画面の後でバッチを一時停止します。",
        u8"현재 화면 다음에 배치를 일시 중지합니다.");
    add(data, "tip_resume_btn",
        u8"从暂停处继续批次。",
        u8"Resumes the batch where it paused.",
        u8"從暫停處繼續批次。",
        u8"一時停止したところからバッチを再開します。",
        u8"일시 중지한 곳부터 배치를 계속합니다.");
    add(data, "tip_stop_btn",
        u8"停止批次；已保存的截图保留。",
        u8"Stops the batch; the pictures saved so far are kept.",
        u8"停止批次；已保存的截圖保留。",
        u8"バッチを停止します。保存済みの画像は残ります。",
        u8"배치를 정지합니다. 저장된 그림은 남습니다.");
    // The folder name earlier-attempts stays untranslated in all five languages because it is a
    // real name on disk; help_more shows it together with example file names. A translated name
    // would send the operator looking for a folder that does not exist.
    add(data, "tip_redo_btn",
        u8"把本目录中失败或存疑的画面再截一次；以前的截图移到 earlier-attempts。",
        u8"Takes the failed and flagged displays of this folder again; their earlier pictures move to earlier-attempts.",
        u8"把本目錄中失敗或存疑的畫面再截一次；以前的截圖移到 earlier-attempts。",
        u8"このフォルダの失敗・要確認の画面をもう一度撮影します。前の画像は earlier-attempts に移ります。",
        u8"이 폴더의 실패하거나 의심스러운 화면을 다시 캡처합니다. 이전 그림은 earlier-attempts로 옮겨집니다.");
    // A reason for a disabled button, left without a full stop in every language so that
    // tip_reason_end can follow. In English the parts join as "No batch in this folder has a
    // failed or flagged name yet" + ". " + "Takes the failed and flagged displays...". A full stop
    // added here would appear twice.
    add(data, "tip_redo_none",
        u8"本目录中还没有批次有失败或存疑的画面",
        u8"No batch in this folder has a failed or flagged name yet",
        u8"本目錄中還沒有批次有失敗或存疑的畫面",
        u8"このフォルダのバッチに失敗・要確認の名前はまだありません",
        u8"이 폴더의 배치에 실패하거나 의심스러운 이름이 아직 없습니다");
    // Also a reason without a full stop, worded without naming a control so that it fits in front
    // of different tooltips.
    add(data, "tip_while_batch",
        u8"批次运行期间不可用",
        u8"Not while a batch runs",
        u8"批次執行期間不可用",
        u8"バッチ実行中は使えません",
        u8"배치가 실행되는 동안에는 쓸 수 없습니다");
    // index.html is the name of the file in the output folder, so it is not translated; help_more
    // uses the same name.
    add(data, "tip_open_sheet_btn",
        u8"在浏览器中打开本批的审阅页（index.html）。",
        u8"Opens the batch's review sheet (index.html) in the web browser.",
        u8"在瀏覽器中打開本批的審閱頁（index.html）。",
        u8"バッチのレビューシート (index.html) をブラウザで開きます。",
        u8"배치의 검토 시트(index.html)를 웹 브라우저에서 엽니다.");
    // Follows the same form as the other reasons: no closing punctuation, because tip_reason_end
    // supplies it, with a space after it in English and Korean and none after the full-width stop
    // of Chinese and Japanese.
    add(data, "tip_sheet_none",
        u8"还没有批次写出审阅页",
        u8"No batch has written a review sheet yet",
        u8"還沒有批次寫出審閱頁",
        u8"レビューシートを書いたバッチはまだありません",
        u8"검토 시트를 쓴 배치가 아직 없습니다");
    add(data, "tip_log_list",
        u8"每一步一行，带时间；选中后按 Ctrl+C 或右键复制。",
        u8"One time-stamped line per step; select lines and press Ctrl+C, or right-click, to copy them.",
        u8"每一步一行，帶時間；選取後按 Ctrl+C 或按右鍵複製。",
        u8"手順ごとに時刻付きの 1 行です。行を選んで Ctrl+C か右クリックでコピーします。",
        u8"단계마다 시각이 붙은 한 줄입니다. 줄을 골라 Ctrl+C를 누르거나 오른쪽 클릭으로 복사합니다.");
    // Ends a disabled button's reason before what the button does.
    add(data, "tip_reason_end",
        u8"。",
        u8". ",
        u8"。",
        u8"。",
        u8". ");
    // Belongs to the reasons that go before a tooltip's own text and therefore also ends without a
    // full stop.
    add(data, "tip_no_folder",
        u8"请先创建或选择输出目录",
        u8"Create or choose an output folder first",
        u8"請先創建或選擇輸出目錄",
        u8"先に出力フォルダを作成または選択してください",
        u8"먼저 출력 폴더를 만들거나 선택하십시오");
    // The help's sections after its steps, as structured HTML.
    add(data, "help_more",
        u8"<h3>截图保存在哪里</h3><p>工具所在文件夹旁的新文件夹 Tamsel_Kelvane_Live（或 Tamsel_Kelvane_Live1、2……），每个画面一张 PNG，以画面名命名。每批的完整日志写入同一文件夹的 capture-log.txt。</p>"
        u8"<h3>画面目录</h3><p>输入文件夹后按回车或点击“重新扫描”，也可以把文件夹（或其中的一个文件）拖到输入框或列表上。拖入其他内容会被拒绝，日志中会写明原因。</p>"
        u8"<h3>继续以前的运行</h3><p>“继续...”选择本工具以前创建的输出目录来代替新目录。之后“开始 (Start)”只截取列表中在该目录里还没有截图的画面。</p>"
        u8"<h3>与以前的运行对比</h3><p>“对比...”选择同一工厂以前一次运行的输出目录作为基准。在开始前选择时，每张截图截取后立即与基准中同一画面的截图对比；输出目录中已有运行时选择，则立即对比。画面绘制期间变化的实时数值不计入。审阅页最前面列出变化、新增、缺少和未变的画面，基准与现在并排显示。</p>"
        u8"<h3>重做失败和存疑</h3><p>“重做失败和存疑”把本次运行中失败或有 Check 行的画面再截一次，保存到同一目录。新截图沿用画面名，以前的截图移到 earlier-attempts 文件夹（P101.attempt-1.png、P101.attempt-2.png……）。目录中还没有批次有失败或存疑的画面时，该按钮不可用。</p>"
        u8"<h3>审阅页</h3><p>每批结束后，输出文件夹中的 index.html 列出每个画面的缩略图、失败原因和存疑标记。点击“打开审阅页”即可在浏览器中查看。点击每批的计数只显示这些画面；点击图片可放大查看，← → 切换，N 跳到下一张待检查的图片，“same as”的图片与其相同的图片并排显示，不同的像素以红色标出。</p>"
        u8"<h3>Check 行</h3><ul><li>blank picture：整张图只有一种颜色。</li><li>same as …：与上一张几乎相同，可能画面名未知或 Kelvane 正忙。</li><li>still drawing：截图时画面仍在变化，请加长间隔或勾选“画面稳定后截图”。</li><li>covered by &quot;…&quot;：截图时标题为 … 的窗口挡在 Kelvane 前面。</li></ul>"
        u8"<h3>画面稳定后截图</h3><p>勾选后，按下回车后每 0.1 秒查看一次画面，画面切换并稳定后立即截图，间隔时间成为最长等待。</p>"
        u8"<h3>热键</h3><ul><li>Pause：暂停 / 继续</li><li>Shift+Pause：停止</li></ul><p>批处理运行时，即使 Kelvane 在最前面也有效。窗口内：Alt+S 开始，Alt+P 暂停/继续，Alt+T 停止，Alt+L 锁定输入框，Alt+R 重新扫描，Alt+C 创建保存目录，F1 使用说明，在日志中按 Ctrl+C 复制选中的行。</p>"
        u8"<h3>管理员权限</h3><p>如果 Kelvane 以管理员身份运行，本工具也必须以管理员身份运行，否则 Windows 会丢弃发送给 Kelvane 的按键。</p>"
        u8"<h3>运行期间</h3><p>批处理运行期间请不要操作鼠标和键盘。</p>",
        u8"<h3>Where the pictures go</h3><p>Into a new folder beside the tool, Tamsel_Kelvane_Live (or Tamsel_Kelvane_Live1, 2, ...): one PNG per display, named after it. The whole log of each batch goes to capture-log.txt in the same folder.</p>"
        u8"<h3>The display folder</h3><p>Type the folder and press Enter or 'Rescan', or drop the folder, or one of its files, on the field or on the list. Anything else dropped is refused with a line in the log.</p>"
        u8"<h3>Continuing a run</h3><p>'Continue...' chooses an output folder this tool made earlier instead of a new one. 'Start' then takes only the displays of the list that have no picture there yet.</p>"
        u8"<h3>Comparing with an earlier run</h3><p>'Compare with...' chooses the output folder of an earlier run of the same plant as the baseline. Chosen before Start, each picture is compared with that display's picture there as it is taken; chosen when the output folder already holds a run, that run is compared at once. Live values that changed while a display was drawn are left out. The review sheet then lists first the changed, new, missing and unchanged displays, baseline and now side by side.</p>"
        u8"<h3>Redo failed and flagged</h3><p>'Redo failed and flagged' takes again, into the same folder, every display of the run that failed or has a Check line. The new picture keeps the display's name; the earlier one moves into the folder earlier-attempts (P101.attempt-1.png, P101.attempt-2.png, ...). The button stays disabled until a batch of the folder has a failed or flagged name.</p>"
        u8"<h3>The review sheet</h3><p>After each batch, index.html in the output folder shows every display with a thumbnail, the reason of each failure and each doubt. Press 'Open review sheet' to see it in your browser. Click a batch's count to see only those displays; click a picture to see it large, ← → to step, N for the next picture to check; a “same as” picture shows beside the one it matches, the differing pixels in red.</p>"
        u8"<h3>The Check lines</h3><ul><li>blank picture: the whole picture is one colour.</li><li>same as ...: nearly the picture before; the name may be unknown, or Kelvane was busy.</li><li>still drawing: the display was still changing; make the interval longer or use 'Capture when still'.</li><li>covered by &quot;...&quot;: the window of that title was in front of Kelvane.</li></ul>"
        u8"<h3>Capture when still</h3><p>When ticked, the window is looked at every 0.1 s after Enter and the picture is taken as soon as the display has changed and stayed still; the interval is the longest wait.</p>"
        u8"<h3>Hotkeys</h3><ul><li>Pause: pause / resume</li><li>Shift+Pause: stop</li></ul><p>They work during a batch even while Kelvane is in front. In the window: Alt+S Start, Alt+P Pause/Resume, Alt+T Stop, Alt+L Auto Lock Box, Alt+R Rescan, Alt+C Create Dir, F1 Help, and Ctrl+C in the log copies the selected lines.</p>"
        u8"<h3>Administrator</h3><p>If Kelvane runs as administrator, run this tool as administrator too, or Windows drops the keys it sends to Kelvane.</p>"
        u8"<h3>During a batch</h3><p>Leave the mouse and keyboard alone while a batch runs.</p>",
        u8"<h3>截圖儲存在哪裡</h3><p>工具所在資料夾旁的新資料夾 Tamsel_Kelvane_Live（或 Tamsel_Kelvane_Live1、2……），每個畫面一張 PNG，以畫面名命名。每批的完整日誌寫入同一資料夾的 capture-log.txt。</p>"
        u8"<h3>畫面目錄</h3><p>輸入資料夾後按 Enter 或點擊「重新掃描」，也可以把資料夾（或其中的一個檔案）拖到輸入框或清單上。拖入其他內容會被拒絕，日誌中會寫明原因。</p>"
        u8"<h3>繼續以前的執行</h3><p>「繼續...」選擇本工具以前建立的輸出目錄來代替新目錄。之後「開始 (Start)」只截取清單中在該目錄裡還沒有截圖的畫面。</p>"
        u8"<h3>與以前的執行對比</h3><p>「對比...」選擇同一工廠以前一次執行的輸出目錄作為基準。在開始前選擇時，每張截圖截取後立即與基準中同一畫面的截圖對比；輸出目錄中已有執行時選擇，則立即對比。畫面繪製期間變化的即時數值不計入。審閱頁最前面列出變化、新增、缺少和未變的畫面，基準與現在並排顯示。</p>"
        u8"<h3>重做失敗和存疑</h3><p>「重做失敗和存疑」把本次執行中失敗或有 Check 行的畫面再截一次，儲存到同一目錄。新截圖沿用畫面名，以前的截圖移到 earlier-attempts 資料夾（P101.attempt-1.png、P101.attempt-2.png……）。目錄中還沒有批次有失敗或存疑的畫面時，該按鈕不可用。</p>"
        u8"<h3>審閱頁</h3><p>每批結束後，輸出資料夾中的 index.html 列出每個畫面的縮圖、失敗原因和存疑標記。點擊「打開審閱頁」即可在瀏覽器中查看。點擊每批的計數只顯示這些畫面；點擊圖片可放大檢視，← → 切換，N 跳到下一張待檢查的圖片，「same as」的圖片與其相同的圖片並排顯示，不同的像素以紅色標出。</p>"
        u8"<h3>Check 行</h3><ul><li>blank picture：整張圖只有一種顏色。</li><li>same as …：與上一張幾乎相同，可能畫面名未知或 Kelvane 正忙。</li><li>still drawing：截圖時畫面仍在變化，請加長間隔或勾選「畫面穩定後截圖」。</li><li>covered by &quot;…&quot;：截圖時標題為 … 的視窗擋在 Kelvane 前面。</li></ul>"
        u8"<h3>畫面穩定後截圖</h3><p>勾選後，按下 Enter 後每 0.1 秒查看一次畫面，畫面切換並穩定後立即截圖，間隔時間成為最長等待。</p>"
        u8"<h3>熱鍵</h3><ul><li>Pause：暫停 / 繼續</li><li>Shift+Pause：停止</li></ul><p>批次執行時，即使 Kelvane 在最前面也有效。視窗內：Alt+S 開始，Alt+P 暫停/繼續，Alt+T 停止，Alt+L 鎖定輸入框，Alt+R 重新掃描，Alt+C 創建保存目錄，F1 使用說明，在日誌中按 Ctrl+C 複製選取的行。</p>"
        u8"<h3>管理員權限</h3><p>如果 Kelvane 以管理員身分執行，本工具也必須以管理員身分執行，否則 Windows 會丟棄傳送給 Kelvane 的按鍵。</p>"
        u8"<h3>執行期間</h3><p>批次執行期間請不要操作滑鼠和鍵盤。</p>",
        u8"<h3>画像の保存先</h3><p>ツールの隣の新しいフォルダ Tamsel_Kelvane_Live（または Tamsel_Kelvane_Live1、2…）に、画面ごとに画面名の PNG を保存します。各バッチのログ全体は同じフォルダの capture-log.txt に書かれます。</p>"
        u8"<h3>画面フォルダ</h3><p>フォルダを入力して Enter を押すか「再スキャン」をクリックします。フォルダ（またはその中のファイル）を入力欄かリストにドロップすることもできます。それ以外をドロップすると拒否され、ログに理由が書かれます。</p>"
        u8"<h3>以前の実行を続ける</h3><p>「続行...」は新しいフォルダの代わりに、このツールが以前作った出力フォルダを選びます。その後「開始 (Start)」は、そのフォルダにまだ画像のないリストの画面だけを撮影します。</p>"
        u8"<h3>以前の実行との比較</h3><p>「比較...」で同じプラントの以前の実行の出力フォルダを基準に選びます。開始前に選ぶと、各画像は撮影時に基準の同じ画面の画像と比較されます。出力フォルダにすでに実行があるときに選ぶと、すぐに比較します。画面の描画中に変わったライブ値は比較から除かれます。レビューシートの先頭に、変わった画面・新しい画面・なくなった画面・変わらない画面が並び、基準と現在を並べて表示します。</p>"
        u8"<h3>失敗・要確認をやり直す</h3><p>「失敗・要確認をやり直す」は、この実行で失敗した画面と Check 行のある画面を同じフォルダにもう一度撮影します。新しい画像は画面名のままで、前の画像は earlier-attempts フォルダに移ります (P101.attempt-1.png、P101.attempt-2.png…)。フォルダのバッチに失敗・要確認の名前がまだないうちは、このボタンは使えません。</p>"
        u8"<h3>レビューシート</h3><p>バッチごとに、出力フォルダの index.html に各画面のサムネイル、失敗の理由、疑わしい点が表示されます。「レビューシートを開く」でブラウザに表示します。バッチごとの件数をクリックするとその画面だけを表示します。画像をクリックすると大きく表示し、← → で移動、N で次の要確認の画像へ進みます。「same as」の画像は同じとされた画像と並べて表示され、異なるピクセルは赤で示されます。</p>"
        u8"<h3>Check 行</h3><ul><li>blank picture：画像全体が一色です。</li><li>same as …：直前の画像とほぼ同じです。画面名が不明か、Kelvane がビジーでした。</li><li>still drawing：撮影時に画面がまだ変化していました。間隔を長くするか「画面が静止したら撮影」を使ってください。</li><li>covered by &quot;…&quot;：撮影時に、そのタイトルのウィンドウが Kelvane の前にありました。</li></ul>"
        u8"<h3>画面が静止したら撮影</h3><p>オンにすると、Enter の後 0.1 秒ごとに画面を確認し、表示が切り替わって静止したらすぐ撮影します。間隔は最長の待ち時間になります。</p>"
        u8"<h3>ホットキー</h3><ul><li>Pause：一時停止 / 再開</li><li>Shift+Pause：停止</li></ul><p>バッチ実行中は Kelvane が前面にあっても使えます。ウィンドウ内：Alt+S 開始、Alt+P 一時停止/再開、Alt+T 停止、Alt+L 入力枠ロック、Alt+R 再スキャン、Alt+C フォルダ作成、F1 ヘルプ、ログで Ctrl+C を押すと選んだ行をコピーします。</p>"
        u8"<h3>管理者権限</h3><p>Kelvane を管理者として実行している場合は、このツールも管理者として実行してください。そうしないと Windows が Kelvane へのキーを捨てます。</p>"
        u8"<h3>バッチ実行中</h3><p>バッチ実行中はマウスとキーボードに触れないでください。</p>",
        u8"<h3>스크린샷 저장 위치</h3><p>도구 옆의 새 폴더 Tamsel_Kelvane_Live(또는 Tamsel_Kelvane_Live1, 2, ...)에 화면마다 화면 이름의 PNG를 저장합니다. 각 배치의 전체 로그는 같은 폴더의 capture-log.txt에 기록됩니다.</p>"
        u8"<h3>화면 폴더</h3><p>폴더를 입력하고 Enter를 누르거나 '재스캔'을 클릭하십시오. 폴더(또는 그 안의 파일)를 입력란이나 목록에 끌어 놓을 수도 있습니다. 그 밖의 것을 끌어 놓으면 거부되고 로그에 이유가 기록됩니다.</p>"
        u8"<h3>이전 실행 계속하기</h3><p>'계속...'은 새 폴더 대신 이 도구가 예전에 만든 출력 폴더를 고릅니다. 그러면 '시작 (Start)'은 그 폴더에 아직 그림이 없는 목록의 화면만 캡처합니다.</p>"
        u8"<h3>이전 실행과 비교</h3><p>'비교...'는 같은 공장의 이전 실행 출력 폴더를 기준으로 고릅니다. 시작 전에 고르면 각 그림을 캡처할 때 기준 폴더의 같은 화면 그림과 비교합니다. 출력 폴더에 이미 실행이 있을 때 고르면 바로 비교합니다. 화면을 그리는 동안 바뀐 실시간 값은 비교에서 빠집니다. 검토 시트 맨 앞에 바뀐 화면, 새 화면, 없어진 화면, 그대로인 화면이 나오고 기준과 현재를 나란히 보여 줍니다.</p>"
        u8"<h3>실패·의심 항목 다시 실행</h3><p>'실패·의심 항목 다시 실행'은 이번 실행에서 실패했거나 Check 줄이 있는 화면을 같은 폴더에 다시 캡처합니다. 새 그림은 화면 이름을 그대로 쓰고, 이전 그림은 earlier-attempts 폴더로 옮겨집니다(P101.attempt-1.png, P101.attempt-2.png, ...). 폴더의 배치에 실패하거나 의심스러운 이름이 아직 없으면 이 버튼은 쓸 수 없습니다.</p>"
        u8"<h3>검토 시트</h3><p>배치가 끝날 때마다 출력 폴더의 index.html에 각 화면의 미리보기, 실패 이유, 의심 표시가 나옵니다. '검토 시트 열기'를 누르면 브라우저에서 볼 수 있습니다. 배치의 개수를 클릭하면 그 화면만 보이고, 그림을 클릭하면 크게 보며 ← →로 이동하고 N은 다음 확인할 그림으로 갑니다. “same as” 그림은 같은 그림과 나란히 보이며 다른 픽셀은 빨간색으로 표시됩니다.</p>"
        u8"<h3>Check 줄</h3><ul><li>blank picture: 그림 전체가 한 가지 색입니다.</li><li>same as ...: 바로 앞 그림과 거의 같습니다. 화면 이름을 모르거나 Kelvane이 바빴습니다.</li><li>still drawing: 캡처할 때 화면이 아직 바뀌고 있었습니다. 간격을 늘리거나 '화면이 멈추면 캡처'를 사용하십시오.</li><li>covered by &quot;...&quot;: 캡처할 때 그 제목의 창이 Kelvane 앞에 있었습니다.</li></ul>"
        u8"<h3>화면이 멈추면 캡처</h3><p>선택하면 Enter 후 0.1초마다 화면을 확인하여 화면이 바뀌고 멈추는 즉시 캡처하며, 간격은 최대 대기 시간이 됩니다.</p>"
        u8"<h3>단축키</h3><ul><li>Pause: 일시중지 / 계속</li><li>Shift+Pause: 정지</li></ul><p>배치 실행 중에는 Kelvane이 앞에 있어도 작동합니다. 창 안에서: Alt+S 시작, Alt+P 일시중지/계속, Alt+T 정지, Alt+L 입력창 잠금, Alt+R 재스캔, Alt+C 폴더 생성, F1 도움말, 로그에서 Ctrl+C는 선택한 줄을 복사합니다.</p>"
        u8"<h3>관리자 권한</h3><p>Kelvane을 관리자 권한으로 실행했다면 이 도구도 관리자 권한으로 실행하십시오. 그렇지 않으면 Windows가 Kelvane으로 보내는 키를 버립니다.</p>"
        u8"<h3>배치 실행 중</h3><p>배치가 실행되는 동안 마우스와 키보드를 건드리지 마십시오.</p>");
    // Plain text without tags, in contrast to help_content and help_more, which are marked up with
    // HTML.
    add(data, "help_title",
        u8"操作说明",
        u8"Operation Guide",
        u8"操作說明",
        u8"操作マニュアル",
        u8"사용 설명서");
    // Adjacent literals without a comma merge into one string, so the commas alone separate the
    // languages; a lost or stray one changes the number of arguments and fails to compile.
    // Headings and bold words are tags, but the steps are divided by \n and indented with spaces,
    // unlike the paragraph and list tags of help_more. The last line says that capture when still
    // is explained below, which is true only when help_more is shown after this text.
    add(data, "help_content",
        u8"<h3>操作步骤：</h3>\n"
        u8"1. <b>准备环境</b>：确保 Galmoor Kelvane 软件正在运行，并且处于可以接收命令的状态。\n"
        u8"2. <b>设置目录</b>：\n"
        u8"   - <b>HTML 目录</b>：输入存放 .html 文件的文件夹路径，点击“重新扫描”加载列表。\n"
        u8"   - <b>保存目录</b>：点击“创建保存目录”以生成存放截图的文件夹。\n"
        u8"3. <b>锁定位置</b>：点击“自动锁定输入框”。程序会尝试寻找 Kelvane 底部的命令行输入框位置并记录坐标。\n"
        u8"4. <b>开始执行</b>：点击“开始 (Start)”。程序将依次读取文件名，自动填入 Kelvane 命令行并回车，等待指定秒数后截取窗口画面。\n"
        u8"\n"
        u8"<h3>功能说明：</h3>\n"
        u8"- <b>暂停/继续</b>：中途可点击暂停，检查状态后再点击继续。\n"
        u8"- <b>停止</b>：强行终止当前任务。\n"
        u8"- <b>间隔时间</b>：默认为 6 秒，如果是加载较慢的流程图，请适当增加此时间，或勾选“画面稳定后截图”（见下文）。\n",
        u8"<h3>Steps:</h3>\n"
        u8"1. <b>Preparation</b>: Ensure Galmoor Kelvane software is running and ready for commands.\n"
        u8"2. <b>Setup Directories</b>:\n"
        u8"   - <b>HTML Dir</b>: Enter the path to your .html files and click 'Rescan'.\n"
        u8"   - <b>Save Dir</b>: Click 'Create Dir' to create a folder for screenshots.\n"
        u8"3. <b>Lock Position</b>: Click 'Auto Lock Box'. The tool will try to find the command line input box in Kelvane.\n"
        u8"4. <b>Start</b>: Click 'Start'. The tool will type filenames into Kelvane, press Enter, wait, and capture the screen.\n"
        u8"\n"
        u8"<h3>Features:</h3>\n"
        u8"- <b>Pause/Resume</b>: You can pause the task and resume later.\n"
        u8"- <b>Stop</b>: Abort the current task.\n"
        u8"- <b>Interval</b>: Default is 6s. Increase this if displays load slowly, or use 'Capture when still' (see below).\n",
        u8"<h3>操作步驟：</h3>\n"
        u8"1. <b>準備環境</b>：確保 Galmoor Kelvane 軟體正在運行。\n"
        u8"2. <b>設置目錄</b>：\n"
        u8"   - <b>HTML 目錄</b>：輸入 .html 文件的路徑，點擊「重新掃描」。\n"
        u8"   - <b>保存目錄</b>：點擊「創建保存目錄」生成截圖文件夾。\n"
        u8"3. <b>鎖定位置</b>：點擊「自動鎖定輸入框」。程式會尋找 Kelvane 的命令行位置。\n"
        u8"4. <b>開始執行</b>：點擊「開始 (Start)」。程式將自動輸入文件名並截圖。\n"
        u8"\n"
        u8"<h3>功能說明：</h3>\n"
        u8"- <b>暫停/繼續</b>：中途可暫停，檢查後繼續。\n"
        u8"- <b>停止</b>：終止任務。\n"
        u8"- <b>間隔時間</b>：默認 6 秒，若加載較慢請增加時間，或勾選「畫面穩定後截圖」（見下文）。\n",
        u8"<h3>手順：</h3>\n"
        u8"1. <b>準備</b>：Galmoor Kelvane ソフトウェアが実行中であることを確認してください。\n"
        u8"2. <b>ディレクトリ設定</b>：\n"
        u8"   - <b>HTML フォルダ</b>：パスを入力し、「再スキャン」をクリックします。\n"
        u8"   - <b>保存先</b>：「フォルダ作成」をクリックして保存先を作ります。\n"
        u8"3. <b>位置ロック</b>：「入力枠ロック」をクリックします。ツールはKelvaneのコマンド入力枠を自動検出します。\n"
        u8"4. <b>開始</b>：「開始 (Start)」をクリックします。自動的にファイル名を入力し、スクリーンショットを撮ります。\n"
        u8"\n"
        u8"<h3>機能：</h3>\n"
        u8"- <b>一時停止/再開</b>：タスクを一時停止し、後で再開できます。\n"
        u8"- <b>停止</b>：タスクを中止します。\n"
        u8"- <b>間隔</b>：デフォルトは6秒です。読み込みが遅い場合は増やすか、「画面が静止したら撮影」を使ってください (下記)。\n",
        u8"<h3>사용 단계:</h3>\n"
        u8"1. <b>준비</b>: Galmoor Kelvane 소프트웨어가 실행 중인지 확인하십시오.\n"
        u8"2. <b>디렉토리 설정</b>:\n"
        u8"   - <b>HTML 경로</b>: 경로를 입력하고 '재스캔'을 클릭하십시오.\n"
        u8"   - <b>저장 경로</b>: '폴더 생성'을 클릭하여 스크린샷 폴더를 만듭니다.\n"
        u8"3. <b>위치 잠금</b>: '입력창 잠금'을 클릭하십시오. 프로그램이 Kelvane 명령줄 입력창을 찾습니다.\n"
        u8"4. <b>시작</b>: '시작 (Start)'을 클릭하십시오. 파일 이름이 자동 입력되고 스크린샷이 캡처됩니다.\n"
        u8"\n"
        u8"<h3>기능:</h3>\n"
        u8"- <b>일시중지/계속</b>: 작업을 일시 중지하고 나중에 다시 시작할 수 있습니다.\n"
        u8"- <b>정지</b>: 현재 작업을 중단합니다.\n"
        u8"- <b>간격</b>: 기본값은 6초입니다. 로딩이 느린 경우 시간을 늘리거나 '화면이 멈추면 캡처'를 사용하십시오(아래 참조).\n");
    // The comparison with an earlier run.
    add(data, "btn_compare",
        u8"对比...",
        u8"Compare with...",
        u8"對比...",
        u8"比較...",
        u8"비교...");
    // The title of the folder choice for a comparison; dlg_continue_dir is the one for continuing.
    // The operator picks an output folder in both cases, so the wording is what tells the two
    // purposes apart.
    add(data, "dlg_compare_dir",
        u8"选择要对比的早先输出目录",
        u8"Choose an earlier output folder to compare with",
        u8"選擇要對比的早先輸出目錄",
        u8"比較する以前の出力フォルダーを選択",
        u8"비교할 이전 출력 폴더 선택");
    // The folder has no records at all, which points to a wrong choice. msg_compare_damaged is
    // kept separate because there the records exist but cannot be read, and choosing the right
    // folder again would not help.
    add(data, "msg_compare_not_output",
        u8"该目录不是本工具的输出目录（没有记录），无法对比。",
        u8"This folder is not an output folder of this tool (it has no records): it cannot be compared with.",
        u8"該目錄不是本工具的輸出目錄（沒有記錄），無法對比。",
        u8"このフォルダーは本ツールの出力フォルダーではありません（記録がありません）。比較できません。",
        u8"이 폴더는 이 도구의 출력 폴더가 아닙니다(기록 없음). 비교할 수 없습니다.");
    add(data, "msg_compare_damaged",
        u8"该目录的记录无法读取，目录已损坏，无法对比。",
        u8"The records of this folder cannot be read: the folder is damaged and cannot be compared with.",
        u8"該目錄的記錄無法讀取，目錄已損壞，無法對比。",
        u8"このフォルダーの記録を読み取れません。フォルダーが破損しているため比較できません。",
        u8"이 폴더의 기록을 읽을 수 없습니다. 폴더가 손상되어 비교할 수 없습니다.");
    // A run compared with its own folder would meet its own pictures and could show no change, so
    // the choice is refused with a reason of its own.
    add(data, "msg_compare_same_folder",
        u8"要对比的目录就是当前输出目录。",
        u8"The folder to compare with is the output folder itself.",
        u8"要對比的目錄就是目前輸出目錄。",
        u8"比較するフォルダーは現在の出力フォルダーそのものです。",
        u8"비교할 폴더가 현재 출력 폴더 자체입니다.");
    // For a folder that does belong to the tool but has no picture to serve as a baseline, unlike
    // the two refusals about missing or unreadable records.
    add(data, "msg_compare_no_pictures",
        u8"该目录中没有可对比的画面截图。",
        u8"This folder holds no picture of a display to compare with.",
        u8"該目錄中沒有可對比的畫面截圖。",
        u8"このフォルダーには比較できる画面の画像がありません。",
        u8"이 폴더에는 비교할 화면 그림이 없습니다.");
    // clang-format on
    return data;
}

// Replaces every "{n}" by args[n]. Empty when the text holds a brace that
// is not part of such a placeholder or names an index without an argument.
std::optional<QString> substitute(const QString &text, const QList<QVariant> &args)
{
    // Built apart from text, so a failure halfway leaves nothing half-filled: the caller gets
    // either the complete result or an empty optional.
    QString result;
    // The length of the pattern is only a first estimate. Arguments longer than their placeholders
    // make the string grow as usual.
    result.reserve(text.size());
    const qsizetype length = text.size();
    // Walks UTF-16 code units. Braces and ASCII digits are one unit each and cannot occur inside a
    // surrogate pair, so characters outside the basic plane pass through unit by unit and stay
    // intact.
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        // The brace that closes a valid placeholder is skipped below and never arrives here, so
        // this one has no opening partner. There is no escape for a literal brace: "{{" fails as
        // well, because no digit follows the first one.
        if (c == u'}')
            return std::nullopt;
        if (c != u'{') {
            result.append(c);
            continue;
        }
        qsizetype j = i + 1;
        qsizetype index = 0;
        // QChar::isDigit also accepts decimal digits of other scripts, such as full-width ones,
        // for which subtracting u'0' would give a wrong value. The limit of 128 leaves only 0 to
        // 9.
        while (j < length && text.at(j).isDigit() && text.at(j).unicode() < 128) {
            // Reads the index digit by digit: "{12}" gives 1, then 12, and leading zeros do no
            // harm, so "{01}" means 1. The check after each digit keeps index below args.size(),
            // which is also what makes the later args.at(index) valid. With three arguments,
            // "{12}" passes at 1 and fails at 12.
            index = index * 10 + (text.at(j).unicode() - u'0');
            if (index >= args.size())
                return std::nullopt; // also stops an overlong index from overflowing
            ++j;
        }
        // Rejects three forms: no digit after the brace, as in "{}" or "{name}"; a text that ends
        // inside the placeholder, as in "{1"; and another character before the closing brace, as
        // in "{1a}". The length test has to come before text.at(j), which must not be called past
        // the end.
        if (j == i + 1 || j >= length || text.at(j) != u'}')
            return std::nullopt;
        // The inserted value is not scanned again, so an argument that itself contains "{0}" or a
        // lone brace appears as it is and cannot make the substitution fail.
        result.append(args.at(index).toString());
        // Moves to the closing brace, and the loop's ++i then steps past it. In "{0} / {1}" the
        // first placeholder starts at i = 0 with j = 2, so copying goes on at 3.
        i = j;
    }
    // Arguments that no placeholder names are ignored, and one index may occur several times; only
    // an index without an argument is an error.
    return result;
}

} // namespace

// Starts in Simplified Chinese, the language get also falls back to. The languages list pairs each
// code with its name in that language itself, so a reader finds it whatever the current language
// is. Its codes must match LANGUAGE_CODES exactly: set_language accepts what stands in this list,
// and a code the table lacks would show Chinese texts. The table is built anew for each object.
TranslationManager::TranslationManager()
    : current_lang(QStringLiteral("zh_CN")),
      languages{{QStringLiteral("zh_CN"), QStringLiteral("简体中文")},
                {QStringLiteral("en_US"), QStringLiteral("English")},
                {QStringLiteral("zh_TW"), QStringLiteral("繁體中文")},
                {QStringLiteral("ja_JP"), QStringLiteral("日本語")},
                {QStringLiteral("ko_KR"), QStringLiteral("한국어")}},
      data(build_text_table())
{
}

// Returns a text by value and has no failure result: a problem shows in the text itself. An
// unknown key comes back as its own name, and arguments that do not fit the placeholders leave the
// pattern visible with its braces.
QString TranslationManager::get(const QString &key, const QList<QVariant> &args) const
{
    // The starting value is the last fallback, so a mistyped key appears on screen as, say,
    // "btn_strat" instead of an empty label.
    QString text = key;
    // find instead of operator[], which is not available on a const map and would insert an empty
    // entry for an unknown key.
    if (const auto found = data.find(key); found != data.end()) {
        const std::map<QString, QString> &texts = found->second;
        // add stores five texts per key, so for the table built here the Chinese branch is reached
        // only when current_lang is a code outside LANGUAGE_CODES.
        if (auto it = texts.find(current_lang); it != texts.end())
            text = it->second;
        else if (auto zh = texts.find(QStringLiteral("zh_CN")); zh != texts.end())
            text = zh->second;
    }
    // substitute would lead to the same text here, since without arguments no index is valid, so
    // returning early only saves the scan. A pattern asked for without arguments is returned raw:
    // msg_batch_count gives "{0} / {1}".
    if (args.isEmpty())
        return text;
    // All or nothing: if one placeholder cannot be filled, value_or returns the untouched pattern,
    // including the placeholders that did have arguments.
    return substitute(text, args).value_or(text);
}

// Switches only to a code from languages, compared exactly and with case, so "en" or "en_us"
// changes nothing. An unknown code is ignored without a sign to the caller. Nothing is redrawn or
// announced here: strings already returned by get are separate values and keep the old language
// until the caller asks again.
void TranslationManager::set_language(const QString &code)
{
    for (const auto &entry : languages) {
        if (entry.first == code) {
            current_lang = code;
            return;
        }
    }
}
