#include "capture/review_sheet_reasons.h"

#include <map>
#include <vector>

namespace {

// One text of the tool's own: its English form exactly as the code that
// writes it has it (picture_checks.cpp, frame_command_entry.cpp,
// frame_capture.cpp, window_in_front.cpp, the desktop's availability), and
// the same in the other four interface languages. %1.. are its arguments.
struct ReasonText {
    // The key that goes into the records. Renaming one makes records already on disk hold a code
    // that sheet_reason_text no longer finds.
    const char *code;
    const char *en_US;
    const char *zh_CN;
    const char *zh_TW;
    const char *ja_JP;
    const char *ko_KR;
};

// The rows are tried from the top and the first match wins, so a new row with a wide pattern
// belongs below the narrower ones it would swallow. In the English column the placeholders must
// stand in the order %1, %2 and so on, because captures are numbered by position. The other
// columns may reorder them, as the Japanese "grab-size" does.
const ReasonText REASONS[] = {
    // Check reasons of a saved picture.
    {"blank", "blank picture", "空白画面", "空白畫面", "空白の画像", "빈 화면"},
    {"same", "same as %1 (%2% alike)", "与 %1 相同（%2% 相似）", "與 %1 相同（%2% 相似）",
     "%1 と同じ（%2% 一致）", "%1와(과) 같음(%2% 일치)"},
    {"still-drawing", "still drawing", "仍在绘制", "仍在繪製", "描画中", "아직 그리는 중"},
    {"covered", "covered by \"%1\"", "被“%1”遮挡", "被「%1」遮擋", "「%1」に覆われています",
     "\"%1\"에 가려짐"},
    // Errors of a name.
    {"box-shows", "command box shows \"%1\"", "命令框显示“%1”", "命令框顯示「%1」",
     "コマンドボックスの表示は「%1」", "명령 상자에 \"%1\" 표시됨"},
    {"no-read-back", "Kelvane did not answer the read-back", "Kelvane 未响应回读",
     "Kelvane 未回應回讀", "Kelvane が読み返しに応答しませんでした",
     "Kelvane이 다시 읽기에 응답하지 않음"},
    {"not-responding", "Window not responding (%1)", "窗口无响应（%1）", "視窗沒有回應（%1）",
     "ウィンドウが応答しません（%1）", "창이 응답하지 않음(%1)"},
    {"not-in-front", "Kelvane is not the window in front", "Kelvane 不是最前面的窗口",
     "Kelvane 不是最前面的視窗", "Kelvane が最前面のウィンドウではありません",
     "Kelvane이 맨 앞 창이 아님"},
    {"kelvane-own-window", "Kelvane shows a window of its own", "Kelvane 显示了自己的窗口",
     "Kelvane 顯示了自己的視窗", "Kelvane が自身のウィンドウを表示しています",
     "Kelvane이 자체 창을 표시함"},
    {"window-size", "Window Size Err", "窗口尺寸错误", "視窗尺寸錯誤", "ウィンドウサイズのエラー",
     "창 크기 오류"},
    {"grab-size", "Screen grab returned %1x%2 for a %3x%4 window", "截屏得到 %1x%2，而窗口为 %3x%4",
     "截圖得到 %1x%2，而視窗為 %3x%4", "%3x%4 のウィンドウに対して画面取得は %1x%2 でした",
     "%3x%4 창에 대해 화면 캡처가 %1x%2를 반환함"},
    {"no-grabber", "Screenshot lib missing", "缺少截图库", "缺少截圖程式庫",
     "スクリーンショットのライブラリがありません", "스크린샷 라이브러리 없음"},
    {"empty-image", "Empty image", "空图像", "空影像", "空の画像", "빈 이미지"},
    {"folder-gone", "The folder %1 no longer exists", "文件夹 %1 已不存在", "資料夾 %1 已不存在",
     "フォルダー %1 はもうありません", "폴더 %1이(가) 더 이상 없음"},
    {"exists", "%1 already exists", "%1 已存在", "%1 已存在", "%1 は既にあります",
     "%1이(가) 이미 있음"},
    {"write-failed", "Write failed", "写入失败", "寫入失敗", "書き込みに失敗しました", "쓰기 실패"},
    {"uia-late", "UI Automation did not start in time", "UI 自动化未能及时启动",
     "UI 自動化未能及時啟動", "UI オートメーションが時間内に開始しませんでした",
     "UI 자동화가 제때 시작되지 않음"},
    {"uia-stuck", "UI Automation is still waiting on windows that do not answer",
     "UI 自动化仍在等待无响应的窗口", "UI 自動化仍在等待沒有回應的視窗",
     "UI オートメーションが応答しないウィンドウをまだ待っています",
     "UI 자동화가 응답하지 않는 창을 아직 기다리는 중"},
    // Why the batch waited, or why a grab could not see the desktop.
    {"desktop-locked", "the desktop is locked", "桌面已锁定", "桌面已鎖定",
     "デスクトップがロックされています", "데스크톱이 잠김"},
    {"session-disconnected", "the remote session is disconnected", "远程会话已断开",
     "遠端工作階段已中斷", "リモート セッションが切断されています", "원격 세션 연결이 끊김"},
    {"session-inactive", "the session is not active", "会话未激活", "工作階段未啟用",
     "セッションがアクティブではありません", "세션이 활성 상태가 아님"},
    {"secure-desktop", "a secure desktop is shown (the lock screen, Ctrl+Alt+Del or a UAC prompt)",
     "显示的是安全桌面（锁屏、Ctrl+Alt+Del 或 UAC 提示）",
     "顯示的是安全桌面（鎖定畫面、Ctrl+Alt+Del 或 UAC 提示）",
     "セキュア デスクトップが表示されています（ロック画面、Ctrl+Alt+Del、UAC のプロンプト）",
     "보안 데스크톱이 표시됨(잠금 화면, Ctrl+Alt+Del 또는 UAC 프롬프트)"},
    {"screen-saver", "the screen saver is running", "屏幕保护程序正在运行", "螢幕保護程式正在執行",
     "スクリーン セーバーが動作中です", "화면 보호기가 실행 중"},
    {"other-desktop", "another desktop is shown (%1)", "显示的是另一个桌面（%1）",
     "顯示的是另一個桌面（%1）", "別のデスクトップが表示されています（%1）",
     "다른 데스크톱이 표시됨(%1)"},
    {"remote-minimised", "the remote session's window is minimised", "远程会话窗口已最小化",
     "遠端工作階段視窗已最小化", "リモート セッションのウィンドウが最小化されています",
     "원격 세션 창이 최소화됨"},
    {"kelvane-shows", "Kelvane shows \"%1\"", "Kelvane 显示“%1”", "Kelvane 顯示「%1」",
     "Kelvane が「%1」を表示しています", "Kelvane이 \"%1\"을(를) 표시함"},
    {"in-front", "\"%1\" (%2) is in front", "“%1”（%2）在最前面", "「%1」（%2）在最前面",
     "「%1」（%2）が最前面にあります", "\"%1\"(%2)이(가) 맨 앞에 있음"},
    {"nothing-in-front", "no window is in front", "没有窗口在最前面", "沒有視窗在最前面",
     "最前面にウィンドウがありません", "맨 앞에 창이 없음"},
    {"other-in-front", "another window is in front", "另一个窗口在最前面", "另一個視窗在最前面",
     "別のウィンドウが最前面にあります", "다른 창이 맨 앞에 있음"},
};

// An English text as literal pieces with a placeholder between each two:
// "same as %1 (%2% alike)" -> "same as ", " (", "% alike)".
struct Pattern {
    const ReasonText *text;
    QStringList pieces;
};

// Matched by hand, not by a regular expression: the batch's thread codes
// its reasons, and a regular expression used on a thread that ends leaves
// Qt a thread-local whose release at the thread's end faults under mingw's
// emulated thread-locals, which later holds up the process's exit.
const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> all = [] {
        std::vector<Pattern> list;
        for (const ReasonText &r : REASONS) {
            const QString english = QString::fromUtf8(r.en_US);
            Pattern pattern{&r, {}};
            QString piece;
            for (qsizetype i = 0; i < english.size(); ++i) {
                if (english.at(i) == u'%' && i + 1 < english.size() && english.at(i + 1) >= u'1' &&
                    english.at(i + 1) <= u'9') {
                    pattern.pieces << piece;
                    piece.clear();
                    ++i;
                } else {
                    piece += english.at(i);
                }
            }
            pattern.pieces << piece;
            list.push_back(pattern);
        }
        return list;
    }();
    return all;
}

// Whether `text` from `at` on is pieces[k], an argument, pieces[k + 1], ...
// to its very end; each argument is as long as the rest allows (as the
// greedy "(.*)" of an anchored expression would be), so an argument may
// hold any text, brackets and quotes too.
bool match_from(const QStringList &pieces, qsizetype k, const QString &text, qsizetype at,
                QStringList &args)
{
    const QString &piece = pieces.at(k);
    if (QStringView(text).mid(at, piece.size()) != piece)
        return false;
    at += piece.size();
    if (k + 1 == pieces.size())
        return at == text.size();
    if (k + 2 == pieces.size()) { // the last argument: up to the last piece
        const QString &last = pieces.at(k + 1);
        if (text.size() - at < last.size() || !text.endsWith(last))
            return false;
        args << text.mid(at, text.size() - last.size() - at);
        return true;
    }
    for (qsizetype end = text.size(); end >= at; --end) {
        args << text.mid(at, end - at);
        if (match_from(pieces, k + 1, text, end, args))
            return true;
        args.removeLast();
    }
    return false;
}

const char *in_language(const ReasonText &r, const QString &language)
{
    if (language == QLatin1String("zh_CN"))
        return r.zh_CN;
    if (language == QLatin1String("zh_TW"))
        return r.zh_TW;
    if (language == QLatin1String("ja_JP"))
        return r.ja_JP;
    if (language == QLatin1String("ko_KR"))
        return r.ko_KR;
    // A language without a column here gets the English text.
    return r.en_US;
}

// %1.. replaced in one pass, so an argument that holds "%2" stays as it is.
QString filled(const QString &format, const QStringList &args)
{
    QString out;
    out.reserve(format.size() + 32);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A percent sign counts only before a digit from 1 to 9. In "%2% alike" with 99.6 as the
        // second argument, "%2" becomes "99.6" and the next "%" is copied as it stands.
        if (c == u'%' && i + 1 < format.size() && format.at(i + 1) >= u'1' &&
            format.at(i + 1) <= u'9') {
            const int n = format.at(i + 1).unicode() - u'1';
            // A placeholder without an argument becomes empty text, since arguments read from a
            // record may be fewer than the format asks for.
            out += n < args.size() ? args.at(n) : QString();
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<SheetReason> sheet_reason_of(const QString &english)
{
    for (const Pattern &p : patterns()) {
        QStringList args;
        if (!match_from(p.pieces, 0, english, 0, args))
            continue;
        return SheetReason{QString::fromLatin1(p.text->code), args};
    }
    return std::nullopt;
}

// An empty code, which the records use for a text without one, equals no row and so gives nullopt
// too.
std::optional<QString> sheet_reason_text(const SheetReason &reason, const QString &language)
{
    for (const ReasonText &r : REASONS)
        if (reason.code == QLatin1String(r.code))
            return filled(QString::fromUtf8(in_language(r, language)), reason.args);
    return std::nullopt;
}

QStringList sheet_reason_codes()
{
    QStringList codes;
    for (const ReasonText &r : REASONS)
        codes << QString::fromLatin1(r.code);
    return codes;
}
