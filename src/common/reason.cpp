/*
 * Turns a reason, a code with its arguments, into the three forms the program needs: the English
 * of the log, the short key of the records and the sentence of the review sheet. One constant
 * table holds the wording, one row per code, and the conversions from a code go through the same
 * row lookup, so a code's forms cannot drift apart. Text with placeholders then passes through one
 * filler that puts the arguments in. The way back exists for keys only: a key is searched in the
 * table and may come out as no code. Nothing here changes after start-up, so the functions share
 * no mutable state and can be called in any order.
 */
#include "common/reason.h"

#include "common/language_texts.h"

#include <algorithm>
#include <iterator>

namespace {

// One reason: its code as the records name it, its English exactly as the
// log has always shown it (%1.. its arguments), and what the review sheet
// says, an operator's sentence in each language. `detail`: the sheet shows
// the English under the sentence, being the system's own words.
// `empty_first`, where given, is said instead when the first argument is
// empty (a command box or a window without text), rather than quoting
// nothing.
struct ReasonRow {
    // Must be unique in the table: the lookup stops at the first row with the code, so a second
    // row for it would never be reached.
    ReasonCode code;
    // Unique too, and kept in stored records: if a key is reworded, records written with the old
    // one no longer resolve to a code. Plain ASCII, since it is read as Latin-1 in both
    // directions. Only the Message row has it empty.
    const char *key;
    // Not unique: SystemCall and WindowClosed share "%1 failed: %2", so the English alone cannot
    // tell which code it came from. The placeholder numbers follow the order of the arguments
    // noted beside each code in the enum.
    const char *english;
    // True where an argument carries wording the translated sentence leaves out. SystemCall's
    // sentence says only that Windows reported an error; the call and its message reach the reader
    // through the detail.
    bool detail;
    // Placeholders mean the same arguments as in the English, but a translation may place them in
    // another order or leave some out. The u8 literals in the rows convert to const char * up to
    // C++17; from C++20 on their type is char8_t and they would not.
    LanguageTexts sheet;
    // Keeps the numbering of the full argument list: the sentences for InFront and OverBox still
    // say %2 for the program, although %1 is the empty title they avoid.
    LanguageTexts empty_first;
};

// Null pointers, not empty strings, mark a row without a second wording; the sheet's sentence is
// chosen by testing en_US for null. A row that does have one must fill in all five languages,
// because that test looks at English alone.
constexpr LanguageTexts NONE{nullptr, nullptr, nullptr, nullptr, nullptr};

// clang-format off
const ReasonRow REASONS[] = {
    {ReasonCode::Message, "", "%1", true,
     {"", "", "", "", ""}, NONE},
    // A saved picture's checks.
    {ReasonCode::Blank, "blank", "blank picture", false,
     {u8"画面是一片空白（只有一种颜色）",
      u8"The picture is blank (all one colour)",
      u8"畫面是一片空白（只有一種顏色）",
      u8"画像が空白です（一色のみ）",
      u8"화면이 비어 있습니다(한 가지 색뿐)"}, NONE},
    {ReasonCode::Same, "same", "same as %1 (%2% alike)", false,
     {u8"与 %1 相同（%2% 相似）：画面可能没有切换",
      u8"Same as %1 (%2% alike): the display may not have changed",
      u8"與 %1 相同（%2% 相似）：畫面可能沒有切換",
      u8"%1 と同じです（%2% 一致）：表示が切り替わっていない可能性があります",
      u8"%1와(과) 같습니다(%2% 일치): 화면이 바뀌지 않았을 수 있습니다"}, NONE},
    {ReasonCode::StillDrawing, "still-drawing", "still drawing", false,
     {u8"截图时画面仍在绘制，可能没有画完",
      u8"The display was still drawing when the picture was taken",
      u8"截圖時畫面仍在繪製，可能沒有畫完",
      u8"撮影時に表示はまだ描画中でした",
      u8"캡처할 때 화면이 아직 그려지는 중이었습니다"}, NONE},
    {ReasonCode::Covered, "covered", "covered by \"%1\"", false,
     {u8"截图时窗口“%1”挡在 Kelvane 前面",
      u8"The window “%1” was over Kelvane when the picture was taken",
      u8"截圖時視窗「%1」擋在 Kelvane 前面",
      u8"撮影時にウィンドウ「%1」が Kelvane の上にありました",
      u8"캡처할 때 창 “%1”이(가) Kelvane 위에 있었습니다"},
     {u8"截图时有一个窗口挡在 Kelvane 前面",
      u8"A window was over Kelvane when the picture was taken",
      u8"截圖時有一個視窗擋在 Kelvane 前面",
      u8"撮影時にウィンドウが Kelvane の上にありました",
      u8"캡처할 때 창 하나가 Kelvane 위에 있었습니다"}},
    // A name's failures.
    {ReasonCode::BoxShows, "box-shows", "command box shows \"%1\"", false,
     {u8"输入后命令框显示的是“%1”，不是这个画面名",
      u8"After typing, the command box showed “%1” instead of the name",
      u8"輸入後命令框顯示的是「%1」，不是這個畫面名稱",
      u8"入力後、コマンドボックスには名前ではなく「%1」と表示されていました",
      u8"입력 후 명령 상자에 이름 대신 “%1”이(가) 표시되었습니다"},
     {u8"输入后命令框是空的：名称没有输进去",
      u8"After typing, the command box was empty: the name did not arrive",
      u8"輸入後命令框是空的：名稱沒有輸入進去",
      u8"入力後、コマンドボックスは空でした：名前が入力されていません",
      u8"입력 후 명령 상자가 비어 있었습니다: 이름이 입력되지 않았습니다"}},
    {ReasonCode::NoReadBack, "no-read-back", "Kelvane did not answer the read-back", false,
     {u8"读回命令框时 Kelvane 没有响应，无法确认输入",
      u8"Kelvane did not answer when the command box was read back, so the entry could not be checked",
      u8"讀回命令框時 Kelvane 沒有回應，無法確認輸入",
      u8"コマンドボックスを読み返したとき Kelvane が応答せず、入力を確認できませんでした",
      u8"명령 상자를 다시 읽을 때 Kelvane이 응답하지 않아 입력을 확인할 수 없었습니다"}, NONE},
    {ReasonCode::NotResponding, "not-responding", "Window not responding (%1)", true,
     {u8"Kelvane 的窗口没有响应",
      u8"Kelvane's window did not respond",
      u8"Kelvane 的視窗沒有回應",
      u8"Kelvane のウィンドウが応答しませんでした",
      u8"Kelvane 창이 응답하지 않았습니다"}, NONE},
    {ReasonCode::NotInFront, "not-in-front", "Kelvane is not the window in front", false,
     {u8"Kelvane 的窗口不在最前面，名称没有输入",
      u8"Kelvane's window was not in front, so the name was not typed",
      u8"Kelvane 的視窗不在最前面，名稱沒有輸入",
      u8"Kelvane のウィンドウが最前面になかったため、名前を入力しませんでした",
      u8"Kelvane 창이 맨 앞에 없어서 이름을 입력하지 않았습니다"}, NONE},
    {ReasonCode::NoKeyboardFocus, "no-keyboard-focus", "command box does not have the keyboard focus", false,
     {u8"按回车前命令框失去了键盘焦点，没有按回车",
      u8"The command box did not have the keyboard focus before Enter, so Enter was not pressed",
      u8"按 Enter 前命令框失去了鍵盤焦點，沒有按 Enter",
      u8"Enter の前にコマンドボックスにキーボードフォーカスがなかったため、Enter を押しませんでした",
      u8"Enter 전에 명령 상자에 키보드 포커스가 없어서 Enter를 누르지 않았습니다"}, NONE},
    {ReasonCode::BoxCovered, "box-covered", "a window covers the command box", false,
     {u8"有一个窗口挡住了命令框，没有点击",
      u8"A window covered the command box, so it was not clicked",
      u8"有一個視窗擋住了命令框，沒有點擊",
      u8"ウィンドウがコマンドボックスを覆っていたため、クリックしませんでした",
      u8"창이 명령 상자를 가리고 있어서 클릭하지 않았습니다"}, NONE},
    {ReasonCode::KelvaneOwnWindow, "kelvane-own-window", "Kelvane shows a window of its own", false,
     {u8"Kelvane 打开了自己的一个窗口（例如报警框）",
      u8"Kelvane showed a window of its own (an alarm box, say)",
      u8"Kelvane 開啟了自己的一個視窗（例如警報框）",
      u8"Kelvane が自分のウィンドウ（アラームの枠など）を表示していました",
      u8"Kelvane이 자체 창(예: 경보 상자)을 표시하고 있었습니다"}, NONE},
    {ReasonCode::WindowSize, "window-size", "Window Size Err", false,
     {u8"无法得知 Kelvane 窗口的大小（窗口可能已最小化或关闭）",
      u8"The size of Kelvane's window could not be told (minimised or closed?)",
      u8"無法得知 Kelvane 視窗的大小（視窗可能已最小化或關閉）",
      u8"Kelvane のウィンドウの大きさが分かりませんでした（最小化または閉じられた可能性）",
      u8"Kelvane 창의 크기를 알 수 없었습니다(최소화되었거나 닫혔을 수 있음)"}, NONE},
    {ReasonCode::GrabSize, "grab-size", "Screen grab returned %1x%2 for a %3x%4 window", false,
     {u8"截到的图是 %1x%2，而 Kelvane 的窗口是 %3x%4",
      u8"The picture came out %1x%2 while Kelvane's window is %3x%4",
      u8"截到的圖是 %1x%2，而 Kelvane 的視窗是 %3x%4",
      u8"撮れた画像は %1x%2 でしたが、Kelvane のウィンドウは %3x%4 です",
      u8"캡처된 그림은 %1x%2인데 Kelvane 창은 %3x%4입니다"}, NONE},
    {ReasonCode::NoGrabber, "no-grabber", "Screenshot lib missing", false,
     {u8"本机无法截图：缺少截图所需的系统组件",
      u8"This computer cannot take pictures: the screenshot library is missing",
      u8"本機無法截圖：缺少截圖所需的系統元件",
      u8"このコンピューターでは撮影できません：スクリーンショットのライブラリがありません",
      u8"이 컴퓨터에서는 캡처할 수 없습니다: 스크린샷 라이브러리가 없습니다"}, NONE},
    {ReasonCode::EmptyImage, "empty-image", "Empty image", false,
     {u8"截到的图是空的",
      u8"The picture came out empty",
      u8"截到的圖是空的",
      u8"撮れた画像が空でした",
      u8"캡처된 그림이 비어 있었습니다"}, NONE},
    {ReasonCode::FolderGone, "folder-gone", "The folder %1 no longer exists", false,
     {u8"输出文件夹 %1 已不存在（被删除或移动，或者磁盘已断开）",
      u8"The output folder %1 is gone (deleted, moved, or its drive disconnected)",
      u8"輸出資料夾 %1 已不存在（被刪除或移動，或者磁碟已中斷連線）",
      u8"出力フォルダー %1 がありません（削除、移動、またはドライブの切断）",
      u8"출력 폴더 %1이(가) 없습니다(삭제, 이동 또는 드라이브 연결 끊김)"}, NONE},
    {ReasonCode::Exists, "exists", "%1 already exists", false,
     {u8"%1 已经存在，没有覆盖它",
      u8"%1 already exists and was not replaced",
      u8"%1 已經存在，沒有覆寫它",
      u8"%1 は既にあるため、置き換えませんでした",
      u8"%1이(가) 이미 있어 바꾸지 않았습니다"}, NONE},
    {ReasonCode::WriteFailed, "write-failed", "Write failed", false,
     {u8"图片无法写入磁盘（磁盘可能已满）",
      u8"The picture could not be written to the disk (is it full?)",
      u8"圖片無法寫入磁碟（磁碟可能已滿）",
      u8"画像をディスクに書き込めませんでした（空き容量不足の可能性）",
      u8"그림을 디스크에 쓸 수 없었습니다(디스크가 가득 찼을 수 있음)"}, NONE},
    {ReasonCode::UiaLate, "uia-late", "UI Automation did not start in time", false,
     {u8"Windows 的 UI 自动化没有及时启动，无法读取命令框",
      u8"Windows' UI Automation did not start in time to read the command box",
      u8"Windows 的 UI 自動化沒有及時啟動，無法讀取命令框",
      u8"Windows の UI オートメーションが時間内に開始せず、コマンドボックスを読めませんでした",
      u8"Windows UI 자동화가 제때 시작되지 않아 명령 상자를 읽을 수 없었습니다"}, NONE},
    {ReasonCode::UiaStuck, "uia-stuck", "UI Automation is still waiting on windows that do not answer", false,
     {u8"Windows 的 UI 自动化仍在等待没有响应的窗口，无法读取命令框",
      u8"Windows' UI Automation is still waiting on windows that do not answer, so the command box could not be read",
      u8"Windows 的 UI 自動化仍在等待沒有回應的視窗，無法讀取命令框",
      u8"Windows の UI オートメーションが応答しないウィンドウを待ったままで、コマンドボックスを読めませんでした",
      u8"Windows UI 자동화가 응답하지 않는 창을 아직 기다리고 있어 명령 상자를 읽을 수 없었습니다"}, NONE},
    {ReasonCode::UiaTimeout, "uia-timeout", "UI Automation did not answer within %1 seconds", false,
     {u8"Windows 的 UI 自动化在 %1 秒内没有响应",
      u8"Windows' UI Automation did not answer within %1 seconds",
      u8"Windows 的 UI 自動化在 %1 秒內沒有回應",
      u8"Windows の UI オートメーションが %1 秒以内に応答しませんでした",
      u8"Windows UI 자동화가 %1초 안에 응답하지 않았습니다"}, NONE},
    {ReasonCode::SystemCall, "system-call", "%1 failed: %2", true,
     {u8"Windows 报告了一个错误",
      u8"Windows reported an error",
      u8"Windows 回報了一個錯誤",
      u8"Windows がエラーを報告しました",
      u8"Windows에서 오류를 보고했습니다"}, NONE},
    {ReasonCode::WindowClosed, "window-closed", "%1 failed: %2", true,
     {u8"Kelvane 的窗口在此期间关闭了",
      u8"Kelvane's window closed meanwhile",
      u8"Kelvane 的視窗在此期間關閉了",
      u8"その間に Kelvane のウィンドウが閉じられました",
      u8"그사이 Kelvane 창이 닫혔습니다"}, NONE},
    // Why the batch waited.
    {ReasonCode::DesktopLocked, "desktop-locked", "the desktop is locked", false,
     {u8"桌面已锁定", u8"The desktop was locked", u8"桌面已鎖定",
      u8"デスクトップがロックされていました", u8"데스크톱이 잠겨 있었습니다"}, NONE},
    {ReasonCode::SessionDisconnected, "session-disconnected", "the remote session is disconnected", false,
     {u8"远程会话已断开", u8"The remote session was disconnected", u8"遠端工作階段已中斷",
      u8"リモート セッションが切断されていました", u8"원격 세션 연결이 끊겨 있었습니다"}, NONE},
    {ReasonCode::SessionInactive, "session-inactive", "the session is not active", false,
     {u8"Windows 会话未处于活动状态（已切换用户？）",
      u8"The Windows session was not active (another user switched in?)",
      u8"Windows 工作階段未處於作用中狀態（已切換使用者？）",
      u8"Windows セッションがアクティブではありませんでした（ユーザーの切り替え？）",
      u8"Windows 세션이 활성 상태가 아니었습니다(사용자 전환?)"}, NONE},
    {ReasonCode::SecureDesktop, "secure-desktop",
     "a secure desktop is shown (the lock screen, Ctrl+Alt+Del or a UAC prompt)", false,
     {u8"屏幕上是安全桌面（锁屏、Ctrl+Alt+Del 或 UAC 提示）",
      u8"A secure desktop was shown (the lock screen, Ctrl+Alt+Del or a UAC prompt)",
      u8"螢幕上是安全桌面（鎖定畫面、Ctrl+Alt+Del 或 UAC 提示）",
      u8"セキュア デスクトップが表示されていました（ロック画面、Ctrl+Alt+Del、UAC のプロンプト）",
      u8"보안 데스크톱이 표시되어 있었습니다(잠금 화면, Ctrl+Alt+Del 또는 UAC 프롬프트)"}, NONE},
    {ReasonCode::ScreenSaver, "screen-saver", "the screen saver is running", false,
     {u8"屏幕保护程序正在运行", u8"The screen saver was running", u8"螢幕保護程式正在執行",
      u8"スクリーン セーバーが動作していました", u8"화면 보호기가 실행 중이었습니다"}, NONE},
    {ReasonCode::OtherDesktop, "other-desktop", "another desktop is shown (%1)", false,
     {u8"屏幕上是另一个桌面（%1）", u8"Another desktop was shown (%1)", u8"螢幕上是另一個桌面（%1）",
      u8"別のデスクトップ（%1）が表示されていました", u8"다른 데스크톱(%1)이 표시되어 있었습니다"}, NONE},
    {ReasonCode::RemoteMinimised, "remote-minimised", "the remote session's window is minimised", false,
     {u8"远程会话的窗口被最小化了", u8"The remote session's window was minimised",
      u8"遠端工作階段的視窗被最小化了", u8"リモート セッションのウィンドウが最小化されていました",
      u8"원격 세션 창이 최소화되어 있었습니다"}, NONE},
    {ReasonCode::KelvaneShows, "kelvane-shows", "Kelvane shows \"%1\"", false,
     {u8"Kelvane 自己的窗口“%1”挡在前面（例如报警框），等它关闭",
      u8"Kelvane's own window “%1” was in front (an alarm box, say) until it closed",
      u8"Kelvane 自己的視窗「%1」擋在前面（例如警報框），等它關閉",
      u8"Kelvane 自身のウィンドウ「%1」（アラームの枠など）が閉じるまで前面にありました",
      u8"Kelvane 자체 창 “%1”(예: 경보 상자)이 닫힐 때까지 앞에 있었습니다"},
     {u8"Kelvane 自己的一个无标题窗口挡在前面，等它关闭",
      u8"A window of Kelvane's own, without a title, was in front until it closed",
      u8"Kelvane 自己的一個無標題視窗擋在前面，等它關閉",
      u8"Kelvane 自身のタイトルのないウィンドウが閉じるまで前面にありました",
      u8"제목 없는 Kelvane 자체 창이 닫힐 때까지 앞에 있었습니다"}},
    {ReasonCode::InFront, "in-front", "\"%1\" (%2) is in front", false,
     {u8"另一个程序的窗口“%1”（%2）挡在 Kelvane 前面",
      u8"Another program's window “%1” (%2) was in front of Kelvane",
      u8"另一個程式的視窗「%1」（%2）擋在 Kelvane 前面",
      u8"別のプログラムのウィンドウ「%1」（%2）が Kelvane の前面にありました",
      u8"다른 프로그램의 창 “%1”(%2)이(가) Kelvane 앞에 있었습니다"},
     {u8"另一个程序（%2）的无标题窗口挡在 Kelvane 前面",
      u8"A window of another program (%2), without a title, was in front of Kelvane",
      u8"另一個程式（%2）的無標題視窗擋在 Kelvane 前面",
      u8"別のプログラム（%2）のタイトルのないウィンドウが Kelvane の前面にありました",
      u8"다른 프로그램(%2)의 제목 없는 창이 Kelvane 앞에 있었습니다"}},
    {ReasonCode::NothingInFront, "nothing-in-front", "no window is in front", false,
     {u8"没有任何窗口在最前面（Kelvane 没有获得焦点）",
      u8"No window was in front (Kelvane did not have the focus)",
      u8"沒有任何視窗在最前面（Kelvane 沒有取得焦點）",
      u8"最前面のウィンドウがありませんでした（Kelvane にフォーカスがありません）",
      u8"맨 앞에 창이 없었습니다(Kelvane에 포커스가 없음)"}, NONE},
    {ReasonCode::OtherInFront, "other-in-front", "another window is in front", false,
     {u8"另一个窗口挡在 Kelvane 前面", u8"Another window was in front of Kelvane",
      u8"另一個視窗擋在 Kelvane 前面", u8"別のウィンドウが Kelvane の前面にありました",
      u8"다른 창이 Kelvane 앞에 있었습니다"}, NONE},
    {ReasonCode::KelvaneOverBox, "kelvane-over-box", "Kelvane shows \"%1\" over the command box", false,
     {u8"Kelvane 自己的窗口“%1”挡住了命令框，等它关闭",
      u8"Kelvane's own window “%1” covered the command box until it closed",
      u8"Kelvane 自己的視窗「%1」擋住了命令框，等它關閉",
      u8"Kelvane 自身のウィンドウ「%1」が閉じるまでコマンドボックスを覆っていました",
      u8"Kelvane 자체 창 “%1”이(가) 닫힐 때까지 명령 상자를 가리고 있었습니다"},
     {u8"Kelvane 自己的一个无标题窗口挡住了命令框，等它关闭",
      u8"A window of Kelvane's own, without a title, covered the command box until it closed",
      u8"Kelvane 自己的一個無標題視窗擋住了命令框，等它關閉",
      u8"タイトルのない Kelvane 自身のウィンドウが閉じるまでコマンドボックスを覆っていました",
      u8"제목 없는 Kelvane 자체 창이 닫힐 때까지 명령 상자를 가리고 있었습니다"}},
    {ReasonCode::OverBox, "over-box", "\"%1\" (%2) covers the command box", false,
     {u8"另一个程序的窗口“%1”（%2）挡住了命令框",
      u8"Another program's window “%1” (%2) covered the command box",
      u8"另一個程式的視窗「%1」（%2）擋住了命令框",
      u8"別のプログラムのウィンドウ「%1」（%2）がコマンドボックスを覆っていました",
      u8"다른 프로그램의 창 “%1”(%2)이(가) 명령 상자를 가리고 있었습니다"},
     {u8"另一个程序（%2）的无标题窗口挡住了命令框",
      u8"A window of another program (%2), without a title, covered the command box",
      u8"另一個程式（%2）的無標題視窗擋住了命令框",
      u8"別のプログラム（%2）のタイトルのないウィンドウがコマンドボックスを覆っていました",
      u8"다른 프로그램(%2)의 제목 없는 창이 명령 상자를 가리고 있었습니다"}},
    {ReasonCode::OtherOverBox, "other-over-box", "another window covers the command box", false,
     {u8"另一个窗口挡住了命令框", u8"Another window covered the command box",
      u8"另一個視窗擋住了命令框", u8"別のウィンドウがコマンドボックスを覆っていました",
      u8"다른 창이 명령 상자를 가리고 있었습니다"}, NONE},
    {ReasonCode::ScreenBlack, "screen-black", "the screen showed black while waiting for the display", false,
     {u8"等待画面时屏幕一片黑（桌面看不到）",
      u8"The screen showed black while waiting for the display (the desktop could not be seen)",
      u8"等待畫面時螢幕一片黑（桌面看不到）",
      u8"表示を待つ間、画面が真っ黒でした（デスクトップが見えません）",
      u8"화면을 기다리는 동안 화면이 검게 표시되었습니다(데스크톱이 보이지 않음)"}, NONE},
    {ReasonCode::AwayWhileEntered, "away-while-entered",
     "the desktop went away and came back while %1 was entered", false,
     {u8"输入 %1 时桌面曾短暂消失（例如锁定后又解锁）",
      u8"The desktop went away and came back while %1 was entered (locked and unlocked, say)",
      u8"輸入 %1 時桌面曾短暫消失（例如鎖定後又解鎖）",
      u8"%1 の入力中にデスクトップが一時的に見えなくなりました（ロックと解除など）",
      u8"%1을(를) 입력하는 동안 데스크톱이 잠시 사라졌다가 돌아왔습니다(잠금 후 해제 등)"}, NONE},
};
// clang-format on

const ReasonRow &row_of(ReasonCode code)
{
    // A linear search is enough for a table this short, and it leaves the rows free to stand in
    // another order than the enum.
    const auto found = std::find_if(std::begin(REASONS), std::end(REASONS),
                                    [code](const ReasonRow &r) { return r.code == code; });
    // A code without a row is treated as a Message, so the Message row has to stay first. Such a
    // reason would then show its first argument as its English and have an empty key. The
    // reference points into the constant table and stays valid for the whole run.
    return found != std::end(REASONS) ? *found : REASONS[0];
}

// %1.. replaced in one pass, so an argument that holds "%2" stays as it is.
QString filled(const QString &format, const QStringList &args)
{
    QString out;
    // The 32 is only a guess at the room the arguments need; longer ones make the string grow.
    out.reserve(format.size() + 32);
    // Walks UTF-16 units, not whole characters. That is harmless, as a surrogate is never equal to
    // '%' and both halves of a pair are copied in turn.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A placeholder is '%' and one digit from 1 to 9, so "%10" means the first argument
        // followed by a 0. The size check comes before the look at the next character, which keeps
        // a '%' at the very end from reading past the string.
        if (c == u'%' && i + 1 < format.size() && format.at(i + 1) >= u'1' &&
            format.at(i + 1) <= u'9') {
            // Digit to list index: '1' gives 0, '2' gives 1.
            const int n = format.at(i + 1).unicode() - u'1';
            // A missing argument leaves nothing in its place instead of a bare "%1": NotResponding
            // without arguments reads "Window not responding ()".
            out += n < args.size() ? args.at(n) : QString();
            // Skips the digit; the loop's own step has moved past the '%' only.
            ++i;
        } else {
            // A '%' without such a digit stays. In "same as %1 (%2% alike)" with P102.htm and
            // 99.6, "%2" becomes 99.6 and the next '%' is followed by a space, so it is copied:
            // "same as P102.htm (99.6% alike)".
            out += c;
        }
    }
    return out;
}

} // namespace

// DesktopError builds both its what() and its message() from this. For a Message the format is
// just "%1", so the system's text comes out unchanged even if it holds percent signs.
QString reason_english(const Reason &reason)
{
    return filled(QString::fromUtf8(row_of(reason.code).english), reason.args);
}

// One text for each reason, in the given order, with repeated reasons kept; an empty vector gives
// an empty list.
QStringList reasons_english(const std::vector<Reason> &reasons)
{
    QStringList texts;
    for (const Reason &r : reasons)
        texts << reason_english(r);
    return texts;
}

// For a code with a row, other than Message, reason_code_of_key turns the result back into the
// same code.
QString reason_key(ReasonCode code)
{
    return QString::fromLatin1(row_of(code).key);
}

std::optional<ReasonCode> reason_code_of_key(const QString &key)
{
    // The Message row's key is empty and would match in the loop below, so an entry without a key
    // would pass for a Message.
    if (key.isEmpty())
        return std::nullopt;
    // Compares the whole key, case included: "Same" does not find "same".
    for (const ReasonRow &r : REASONS)
        if (key == QLatin1String(r.key))
            return r.code;
    return std::nullopt;
}

// An unknown language gives the English sentence. For a Message the text is empty and only the
// detail holds words.
ReasonSentence reason_sentence(const Reason &reason, const QString &language)
{
    const ReasonRow &row = row_of(reason.code);
    // The check for an empty list must come before first(), which needs at least one element. Only
    // the first argument counts: InFront with an empty title and viewer.exe becomes "A window of
    // another program (viewer.exe), without a title, was in front of Kelvane", while the log still
    // quotes the empty title.
    const bool empty_first =
        row.empty_first.en_US && (reason.args.isEmpty() || reason.args.first().isEmpty());
    const LanguageTexts &texts = empty_first ? row.empty_first : row.sheet;
    ReasonSentence sentence;
    // The arguments go in whole, even when the first is empty, so that %2 still finds the second.
    sentence.text = filled(QString::fromUtf8(text_in(texts, language)), reason.args);
    // SystemCall with BitBlt and "Access denied" gives the sentence "Windows reported an error"
    // and the detail "BitBlt failed: Access denied". For rows without the flag the detail stays
    // empty.
    if (row.detail)
        sentence.detail = reason_english(reason);
    return sentence;
}

// Read from the table and not from the enum: the codes come in row order, Message first, and a
// code added to the enum alone would not appear.
std::vector<ReasonCode> all_reason_codes()
{
    std::vector<ReasonCode> codes;
    for (const ReasonRow &r : REASONS)
        codes.push_back(r.code);
    return codes;
}
