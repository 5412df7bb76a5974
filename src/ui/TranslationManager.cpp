#include "ui/TranslationManager.h"

#include <optional>

namespace {

using TextTable = std::map<QString, std::map<QString, QString>>;

const char *const LANGUAGE_CODES[] = {"zh_CN", "en_US", "zh_TW", "ja_JP", "ko_KR"};

// One key with its five texts, in the order of LANGUAGE_CODES.
void add(TextTable &data, const char *key, const char *zh_cn, const char *en_us, const char *zh_tw,
         const char *ja_jp, const char *ko_kr)
{
    std::map<QString, QString> &texts = data[QString::fromLatin1(key)];
    const char *const in_order[] = {zh_cn, en_us, zh_tw, ja_jp, ko_kr};
    for (int i = 0; i < 5; ++i)
        texts[QString::fromLatin1(LANGUAGE_CODES[i])] = QString::fromUtf8(in_order[i]);
}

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
    add(data, "lbl_save_dir",
        u8"保存目录: (未创建)",
        u8"Save Dir: (Not Created)",
        u8"保存目錄: (未創建)",
        u8"保存先: (未作成)",
        u8"저장 경로: (생성되지 않음)");
    add(data, "lbl_save_dir_prefix",
        u8"保存目录: ",
        u8"Save Dir: ",
        u8"保存目錄: ",
        u8"保存先: ",
        u8"저장 경로: ");
    add(data, "btn_create_dir",
        u8"创建保存目录",
        u8"Create Dir",
        u8"創建保存目錄",
        u8"フォルダ作成",
        u8"폴더 생성");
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
    add(data, "msg_not_output_folder",
        u8"该目录不是本工具的输出目录",
        u8"This folder is not an output folder of this tool",
        u8"該目錄不是本工具的輸出目錄",
        u8"このフォルダはこのツールの出力フォルダではありません",
        u8"이 폴더는 이 도구의 출력 폴더가 아닙니다");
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
    add(data, "btn_redo",
        u8"重做失败和存疑",
        u8"Redo failed and flagged",
        u8"重做失敗和存疑",
        u8"失敗・要確認をやり直す",
        u8"실패·의심 항목 다시 실행");
    add(data, "msg_nothing_to_redo",
        u8"本次运行中已没有失败或存疑的画面",
        u8"No failed or flagged displays are left in this run",
        u8"本次執行中已沒有失敗或存疑的畫面",
        u8"この実行に失敗・要確認の画面は残っていません",
        u8"이번 실행에 실패하거나 의심스러운 화면이 남아 있지 않습니다");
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
    add(data, "msg_kelvane_elevated",
        u8"Kelvane 以管理员身份运行：请也以管理员身份启动本工具",
        u8"Kelvane runs as administrator: start this tool as administrator too",
        u8"Kelvane 以系統管理員身分執行：請也以系統管理員身分啟動本工具",
        u8"Kelvane は管理者として実行されています。このツールも管理者として起動してください",
        u8"Kelvane이 관리자 권한으로 실행 중입니다. 이 도구도 관리자 권한으로 시작하십시오");
    add(data, "msg_batch_elsewhere",
        u8"本桌面上另一个本工具正在运行批次：请等它结束后再开始",
        u8"Another copy of this tool is running a batch on this desktop: start when it has ended",
        u8"本桌面上另一個本工具正在執行批次：請等它結束後再開始",
        u8"このデスクトップで別のこのツールがバッチを実行中です。終了してから開始してください",
        u8"이 데스크톱에서 이 도구의 다른 사본이 배치를 실행 중입니다. 끝난 뒤에 시작하십시오");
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
    add(data, "msg_batch_count",
        u8"{0} / {1}",
        u8"{0} / {1}",
        u8"{0} / {1}",
        u8"{0} / {1}",
        u8"{0} / {1}");
    add(data, "msg_batch_left",
        u8"{0} / {1}，约剩 {2} 分钟",
        u8"{0} / {1}, about {2} min left",
        u8"{0} / {1}，約剩 {2} 分鐘",
        u8"{0} / {1}、残り約 {2} 分",
        u8"{0} / {1}, 약 {2}분 남음");
    add(data, "msg_batch_paused",
        u8"{0} / {1}，已暂停",
        u8"{0} / {1}, paused",
        u8"{0} / {1}，已暫停",
        u8"{0} / {1}、一時停止中",
        u8"{0} / {1}, 일시중지됨");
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
    add(data, "tip_capture_when_still",
        u8"勾选后：按下回车后每 0.1 秒查看一次画面，画面切换并稳定后立即截图；间隔时间是最长等待。不勾选：等满间隔时间再截图。",
        u8"On: after Enter the window is looked at every 0.1 s and the picture is taken as soon as the display has changed and stayed still; the interval is the longest wait. Off: the picture is taken when the interval is over.",
        u8"勾選後：按下 Enter 後每 0.1 秒查看一次畫面，畫面切換並穩定後立即截圖；間隔時間是最長等待。不勾選：等滿間隔時間再截圖。",
        u8"オン：Enter の後 0.1 秒ごとに画面を確認し、表示が切り替わって静止したらすぐ撮影します。間隔は最長の待ち時間です。オフ：間隔が終わってから撮影します。",
        u8"켜짐: Enter 후 0.1초마다 화면을 확인하여 화면이 바뀌고 멈추는 즉시 캡처합니다. 간격은 최대 대기 시간입니다. 꺼짐: 간격이 끝난 뒤 캡처합니다.");
    // The help's sections after its steps, as structured HTML.
    add(data, "help_more",
        u8"<h3>截图保存在哪里</h3><p>工具所在文件夹旁的新文件夹 Tamsel_Kelvane_Live（或 Tamsel_Kelvane_Live1、2……），每个画面一张 PNG，以画面名命名。每批的完整日志写入同一文件夹的 capture-log.txt。</p>"
        u8"<h3>审阅页</h3><p>每批结束后，输出文件夹中的 index.html 列出每个画面的缩略图、失败原因和存疑标记。点击“打开审阅页”即可在浏览器中查看。点击每批的计数只显示这些画面；点击图片可放大查看，← → 切换，N 跳到下一张待检查的图片，“same as”的图片与其相同的图片并排显示，不同的像素以红色标出。</p>"
        u8"<h3>Check 行</h3><ul><li>blank picture：整张图只有一种颜色。</li><li>same as …：与上一张几乎相同，可能画面名未知或 Kelvane 正忙。</li><li>still drawing：截图时画面仍在变化，请加长间隔或勾选“画面稳定后截图”。</li><li>covered by …：截图时有其他窗口挡在 Kelvane 前面。</li></ul>"
        u8"<h3>画面稳定后截图</h3><p>勾选后，按下回车后每 0.1 秒查看一次画面，画面切换并稳定后立即截图，间隔时间成为最长等待。</p>"
        u8"<h3>热键</h3><ul><li>Pause：暂停 / 继续</li><li>Shift+Pause：停止</li></ul><p>批处理运行时，即使 Kelvane 在最前面也有效。</p>"
        u8"<h3>管理员权限</h3><p>如果 Kelvane 以管理员身份运行，本工具也必须以管理员身份运行，否则 Windows 会丢弃发送给 Kelvane 的按键。</p>"
        u8"<h3>运行期间</h3><p>批处理运行期间请不要操作鼠标和键盘。</p>",
        u8"<h3>Where the pictures go</h3><p>Into a new folder beside the tool, Tamsel_Kelvane_Live (or Tamsel_Kelvane_Live1, 2, ...): one PNG per display, named after it. The whole log of each batch goes to capture-log.txt in the same folder.</p>"
        u8"<h3>The review sheet</h3><p>After each batch, index.html in the output folder shows every display with a thumbnail, the reason of each failure and each doubt. Press 'Open review sheet' to see it in your browser. Click a batch's count to see only those displays; click a picture to see it large, ← → to step, N for the next picture to check; a “same as” picture shows beside the one it matches, the differing pixels in red.</p>"
        u8"<h3>The Check lines</h3><ul><li>blank picture: the whole picture is one colour.</li><li>same as ...: nearly the picture before; the name may be unknown, or Kelvane was busy.</li><li>still drawing: the display was still changing; make the interval longer or use 'Capture when still'.</li><li>covered by ...: another window was in front of Kelvane.</li></ul>"
        u8"<h3>Capture when still</h3><p>When ticked, the window is looked at every 0.1 s after Enter and the picture is taken as soon as the display has changed and stayed still; the interval is the longest wait.</p>"
        u8"<h3>Hotkeys</h3><ul><li>Pause: pause / resume</li><li>Shift+Pause: stop</li></ul><p>They work during a batch even while Kelvane is in front.</p>"
        u8"<h3>Administrator</h3><p>If Kelvane runs as administrator, run this tool as administrator too, or Windows drops the keys it sends to Kelvane.</p>"
        u8"<h3>During a batch</h3><p>Leave the mouse and keyboard alone while a batch runs.</p>",
        u8"<h3>截圖儲存在哪裡</h3><p>工具所在資料夾旁的新資料夾 Tamsel_Kelvane_Live（或 Tamsel_Kelvane_Live1、2……），每個畫面一張 PNG，以畫面名命名。每批的完整日誌寫入同一資料夾的 capture-log.txt。</p>"
        u8"<h3>審閱頁</h3><p>每批結束後，輸出資料夾中的 index.html 列出每個畫面的縮圖、失敗原因和存疑標記。點擊「打開審閱頁」即可在瀏覽器中查看。點擊每批的計數只顯示這些畫面；點擊圖片可放大檢視，← → 切換，N 跳到下一張待檢查的圖片，「same as」的圖片與其相同的圖片並排顯示，不同的像素以紅色標出。</p>"
        u8"<h3>Check 行</h3><ul><li>blank picture：整張圖只有一種顏色。</li><li>same as …：與上一張幾乎相同，可能畫面名未知或 Kelvane 正忙。</li><li>still drawing：截圖時畫面仍在變化，請加長間隔或勾選「畫面穩定後截圖」。</li><li>covered by …：截圖時有其他視窗擋在 Kelvane 前面。</li></ul>"
        u8"<h3>畫面穩定後截圖</h3><p>勾選後，按下 Enter 後每 0.1 秒查看一次畫面，畫面切換並穩定後立即截圖，間隔時間成為最長等待。</p>"
        u8"<h3>熱鍵</h3><ul><li>Pause：暫停 / 繼續</li><li>Shift+Pause：停止</li></ul><p>批次執行時，即使 Kelvane 在最前面也有效。</p>"
        u8"<h3>管理員權限</h3><p>如果 Kelvane 以管理員身分執行，本工具也必須以管理員身分執行，否則 Windows 會丟棄傳送給 Kelvane 的按鍵。</p>"
        u8"<h3>執行期間</h3><p>批次執行期間請不要操作滑鼠和鍵盤。</p>",
        u8"<h3>画像の保存先</h3><p>ツールの隣の新しいフォルダ Tamsel_Kelvane_Live（または Tamsel_Kelvane_Live1、2…）に、画面ごとに画面名の PNG を保存します。各バッチのログ全体は同じフォルダの capture-log.txt に書かれます。</p>"
        u8"<h3>レビューシート</h3><p>バッチごとに、出力フォルダの index.html に各画面のサムネイル、失敗の理由、疑わしい点が表示されます。「レビューシートを開く」でブラウザに表示します。バッチごとの件数をクリックするとその画面だけを表示します。画像をクリックすると大きく表示し、← → で移動、N で次の要確認の画像へ進みます。「same as」の画像は同じとされた画像と並べて表示され、異なるピクセルは赤で示されます。</p>"
        u8"<h3>Check 行</h3><ul><li>blank picture：画像全体が一色です。</li><li>same as …：直前の画像とほぼ同じです。画面名が不明か、Kelvane がビジーでした。</li><li>still drawing：撮影時に画面がまだ変化していました。間隔を長くするか「画面が静止したら撮影」を使ってください。</li><li>covered by …：撮影時に別のウィンドウが Kelvane の前にありました。</li></ul>"
        u8"<h3>画面が静止したら撮影</h3><p>オンにすると、Enter の後 0.1 秒ごとに画面を確認し、表示が切り替わって静止したらすぐ撮影します。間隔は最長の待ち時間になります。</p>"
        u8"<h3>ホットキー</h3><ul><li>Pause：一時停止 / 再開</li><li>Shift+Pause：停止</li></ul><p>バッチ実行中は Kelvane が前面にあっても使えます。</p>"
        u8"<h3>管理者権限</h3><p>Kelvane を管理者として実行している場合は、このツールも管理者として実行してください。そうしないと Windows が Kelvane へのキーを捨てます。</p>"
        u8"<h3>バッチ実行中</h3><p>バッチ実行中はマウスとキーボードに触れないでください。</p>",
        u8"<h3>스크린샷 저장 위치</h3><p>도구 옆의 새 폴더 Tamsel_Kelvane_Live(또는 Tamsel_Kelvane_Live1, 2, ...)에 화면마다 화면 이름의 PNG를 저장합니다. 각 배치의 전체 로그는 같은 폴더의 capture-log.txt에 기록됩니다.</p>"
        u8"<h3>검토 시트</h3><p>배치가 끝날 때마다 출력 폴더의 index.html에 각 화면의 미리보기, 실패 이유, 의심 표시가 나옵니다. '검토 시트 열기'를 누르면 브라우저에서 볼 수 있습니다. 배치의 개수를 클릭하면 그 화면만 보이고, 그림을 클릭하면 크게 보며 ← →로 이동하고 N은 다음 확인할 그림으로 갑니다. “same as” 그림은 같은 그림과 나란히 보이며 다른 픽셀은 빨간색으로 표시됩니다.</p>"
        u8"<h3>Check 줄</h3><ul><li>blank picture: 그림 전체가 한 가지 색입니다.</li><li>same as ...: 바로 앞 그림과 거의 같습니다. 화면 이름을 모르거나 Kelvane이 바빴습니다.</li><li>still drawing: 캡처할 때 화면이 아직 바뀌고 있었습니다. 간격을 늘리거나 '화면이 멈추면 캡처'를 사용하십시오.</li><li>covered by ...: 캡처할 때 다른 창이 Kelvane 앞에 있었습니다.</li></ul>"
        u8"<h3>화면이 멈추면 캡처</h3><p>선택하면 Enter 후 0.1초마다 화면을 확인하여 화면이 바뀌고 멈추는 즉시 캡처하며, 간격은 최대 대기 시간이 됩니다.</p>"
        u8"<h3>단축키</h3><ul><li>Pause: 일시중지 / 계속</li><li>Shift+Pause: 정지</li></ul><p>배치 실행 중에는 Kelvane이 앞에 있어도 작동합니다.</p>"
        u8"<h3>관리자 권한</h3><p>Kelvane을 관리자 권한으로 실행했다면 이 도구도 관리자 권한으로 실행하십시오. 그렇지 않으면 Windows가 Kelvane으로 보내는 키를 버립니다.</p>"
        u8"<h3>배치 실행 중</h3><p>배치가 실행되는 동안 마우스와 키보드를 건드리지 마십시오.</p>");
    add(data, "help_title",
        u8"操作说明",
        u8"Operation Guide",
        u8"操作說明",
        u8"操作マニュアル",
        u8"사용 설명서");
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
        u8"- <b>间隔时间</b>：默认为 6 秒，如果是加载较慢的流程图，请适当增加此时间。勾选“画面稳定后截图”时，画面一旦变化并稳定下来就截图，间隔时间是最长等待时间。\n",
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
        u8"- <b>Interval</b>: Default is 6s. Increase this if displays load slowly. With 'Capture when still' each display is captured as soon as it has changed and stopped changing; the interval is then the longest wait.\n",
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
        u8"- <b>間隔時間</b>：默認 6 秒，若加載較慢請增加時間。勾選「畫面穩定後截圖」時，畫面一旦變化並穩定下來就截圖，間隔時間是最長等待時間。\n",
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
        u8"- <b>間隔</b>：デフォルトは6秒です。読み込みが遅い場合は増やしてください。「画面が静止したら撮影」をオンにすると、画面が切り替わって静止した時点で撮影し、間隔は最長の待ち時間になります。\n",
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
        u8"- <b>간격</b>: 기본값은 6초입니다. 로딩이 느린 경우 시간을 늘리십시오. '화면이 멈추면 캡처'를 선택하면 화면이 바뀐 뒤 멈추는 즉시 캡처하며, 간격은 최대 대기 시간이 됩니다.\n");
    // The comparison with an earlier run.
    add(data, "btn_compare",
        u8"对比...",
        u8"Compare with...",
        u8"對比...",
        u8"比較...",
        u8"비교...");
    add(data, "dlg_compare_dir",
        u8"选择要对比的早先输出目录",
        u8"Choose an earlier output folder to compare with",
        u8"選擇要對比的早先輸出目錄",
        u8"比較する以前の出力フォルダーを選択",
        u8"비교할 이전 출력 폴더 선택");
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
    add(data, "msg_compare_same_folder",
        u8"要对比的目录就是当前输出目录。",
        u8"The folder to compare with is the output folder itself.",
        u8"要對比的目錄就是目前輸出目錄。",
        u8"比較するフォルダーは現在の出力フォルダーそのものです。",
        u8"비교할 폴더가 현재 출력 폴더 자체입니다.");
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
    QString result;
    result.reserve(text.size());
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        if (c == u'}')
            return std::nullopt;
        if (c != u'{') {
            result.append(c);
            continue;
        }
        qsizetype j = i + 1;
        qsizetype index = 0;
        while (j < length && text.at(j).isDigit() && text.at(j).unicode() < 128) {
            index = index * 10 + (text.at(j).unicode() - u'0');
            if (index >= args.size())
                return std::nullopt; // also stops an overlong index from overflowing
            ++j;
        }
        if (j == i + 1 || j >= length || text.at(j) != u'}')
            return std::nullopt;
        result.append(args.at(index).toString());
        i = j;
    }
    return result;
}

} // namespace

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

QString TranslationManager::get(const QString &key, const QList<QVariant> &args) const
{
    QString text = key;
    if (const auto found = data.find(key); found != data.end()) {
        const std::map<QString, QString> &texts = found->second;
        if (auto it = texts.find(current_lang); it != texts.end())
            text = it->second;
        else if (auto zh = texts.find(QStringLiteral("zh_CN")); zh != texts.end())
            text = zh->second;
    }
    if (args.isEmpty())
        return text;
    return substitute(text, args).value_or(text);
}

void TranslationManager::set_language(const QString &code)
{
    for (const auto &entry : languages) {
        if (entry.first == code) {
            current_lang = code;
            return;
        }
    }
}
