#include "sheet/review_sheet_render.h"

#include "compare/display_comparison.h"

#include "sheet/review_sheet.h"
#include "records/review_sheet_reasons.h"
#include "records/review_sheet_records.h"
#include "records/output_folder.h"
#include "sheet/run_results.h"
#include "files/whole_file.h"
#include "common/desktop_error.h"
#include "common/language_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

namespace {

constexpr int THUMB_WIDTH = 320;
// Written last into a batch's part of the page: a part without it was cut
// short or changed by hand and is rendered again from the records.
const QByteArray PART_END = "<!-- end of batch -->\n";

// The sheet's own words in the five interface languages; names and file
// names are shown as the log has them, and so are errors and reasons the
// tool has no code for (review_sheet_reasons.h).
struct SheetTexts {
    const char *html_lang;
    const char *title;      // the heading
    const char *page_title; // %1: the output folder's name
    const char *show;
    const char *show_all;
    const char *show_doubtful;
    const char *show_failed; // failed or not captured
    const char *show_flagged;
    const char *show_clean;
    const char *show_not_reached;
    const char *batch; // %1: number, %2: start, %3: end
    const char *total; // %1 each
    const char *saved;
    const char *count_clean;
    const char *count_flagged;
    const char *count_failed;
    const char *count_not_reached;
    const char *count_tip; // what a count does when clicked
    const char *all_batches;
    const char *badge_saved;
    const char *badge_flagged;
    const char *badge_failed;
    const char *badge_not_reached;
    const char *stopped;
    const char *ran_to_end;
    const char *type_failed; // followed by the error
    const char *capture_failed;
    const char *not_reached;
    const char *waited;      // %1: start, %2: seconds, %3: reason
    const char *interrupted; // %1 decided names, %2 the batch's names
    const char *attempts;    // %1: how many times the display was captured here
    const char *continued;   // the heading's mark of a batch that went on with a run
    const char *redo;        // and of one that did failed and flagged names again
    const char *viewer_hint; // under the filter
    const char *viewer_keys; // in the viewer's bar
    const char *viewer_close;
    const char *viewer_of; // %1: the position among those shown, %2: how many
    const char *viewer_no_picture;
    const char *viewer_none_to_check;
    const char *viewer_marks;   // the legend of the marked pixels
    const char *viewer_missing; // %1: a name whose picture the sheet does not show
};

// The sheet's words, a row a text with its languages in the order of the
// interface's table (common/language_texts.h), as the reasons have them: a
// sixth language is one more column in each row.
struct SheetTextRow {
    const char *SheetTexts::*text;
    LanguageTexts in;
};

// clang-format off
const SheetTextRow SHEET_TEXT_ROWS[] = {
    {&SheetTexts::html_lang,
     {"zh-CN",
      "en",
      "zh-TW",
      "ja",
      "ko"}},
    {&SheetTexts::title,
     {"截图核对表",
      "Review sheet",
      "截圖核對表",
      "キャプチャ確認シート",
      "캡처 검토 시트"}},
    {&SheetTexts::page_title,
     {"截图核对表：%1",
      "Review sheet: %1",
      "截圖核對表：%1",
      "キャプチャ確認シート: %1",
      "캡처 검토 시트: %1"}},
    {&SheetTexts::show,
     {"显示",
      "Show",
      "顯示",
      "表示",
      "표시"}},
    {&SheetTexts::show_all,
     {"全部画面",
      "every display",
      "全部畫面",
      "すべての画面",
      "모든 화면"}},
    {&SheetTexts::show_doubtful,
     {"仅失败、未截图或待检查",
      "only failed, not captured or to check",
      "僅失敗、未截圖或待檢查",
      "失敗・未キャプチャ・要確認のみ",
      "실패, 캡처 안 됨, 확인 필요만"}},
    {&SheetTexts::show_failed,
     {"仅失败或未截图",
      "only failed or not captured",
      "僅失敗或未截圖",
      "失敗または未キャプチャのみ",
      "실패 또는 캡처 안 됨만"}},
    {&SheetTexts::show_flagged,
     {"仅待检查",
      "only to check",
      "僅待檢查",
      "要確認のみ",
      "확인 필요만"}},
    {&SheetTexts::show_clean,
     {"仅已保存且无问题",
      "only saved and clean",
      "僅已儲存且無問題",
      "保存済み・問題なしのみ",
      "저장됨(문제 없음)만"}},
    {&SheetTexts::show_not_reached,
     {"仅未截图",
      "only not captured",
      "僅未截圖",
      "未キャプチャのみ",
      "캡처 안 됨만"}},
    {&SheetTexts::batch,
     {"第 %1 批：%2 至 %3",
      "Batch %1: %2 to %3",
      "第 %1 批：%2 至 %3",
      "バッチ %1: %2 〜 %3",
      "배치 %1: %2 ~ %3"}},
    {&SheetTexts::total,
     {"总数：%1",
      "Total: %1",
      "總數：%1",
      "合計: %1",
      "전체: %1"}},
    {&SheetTexts::saved,
     {"已保存：%1",
      "Saved: %1",
      "已儲存：%1",
      "保存: %1",
      "저장: %1"}},
    {&SheetTexts::count_clean,
     {"已保存且无问题：%1",
      "Saved and clean: %1",
      "已儲存且無問題：%1",
      "保存済み・問題なし: %1",
      "저장됨(문제 없음): %1"}},
    {&SheetTexts::count_flagged,
     {"待检查：%1",
      "To check: %1",
      "待檢查：%1",
      "要確認: %1",
      "확인 필요: %1"}},
    {&SheetTexts::count_failed,
     {"失败：%1",
      "Failed: %1",
      "失敗：%1",
      "失敗: %1",
      "실패: %1"}},
    {&SheetTexts::count_not_reached,
     {"未截图：%1",
      "Not captured: %1",
      "未截圖：%1",
      "未キャプチャ: %1",
      "캡처 안 됨: %1"}},
    {&SheetTexts::count_tip,
     {"只显示本批的这些条目",
      "Show only these of this batch",
      "只顯示本批的這些項目",
      "このバッチのこれらだけを表示",
      "이 배치의 이 항목만 표시"}},
    {&SheetTexts::all_batches,
     {"显示所有批次",
      "Show every batch",
      "顯示所有批次",
      "すべてのバッチを表示",
      "모든 배치 표시"}},
    {&SheetTexts::badge_saved,
     {"已保存",
      "saved",
      "已儲存",
      "保存済み",
      "저장됨"}},
    {&SheetTexts::badge_flagged,
     {"待检查",
      "to check",
      "待檢查",
      "要確認",
      "확인 필요"}},
    {&SheetTexts::badge_failed,
     {"失败",
      "failed",
      "失敗",
      "失敗",
      "실패"}},
    {&SheetTexts::badge_not_reached,
     {"未截图",
      "not captured",
      "未截圖",
      "未キャプチャ",
      "캡처 안 됨"}},
    {&SheetTexts::stopped,
     {"已停止",
      "Stopped",
      "已停止",
      "停止しました",
      "중지됨"}},
    {&SheetTexts::ran_to_end,
     {"已全部完成",
      "Ran to the end",
      "已全部完成",
      "最後まで実行しました",
      "끝까지 실행됨"}},
    {&SheetTexts::type_failed,
     {"输入失败：",
      "Typing failed: ",
      "輸入失敗：",
      "入力失敗: ",
      "입력 실패: "}},
    {&SheetTexts::capture_failed,
     {"截图失败：",
      "Capture failed: ",
      "截圖失敗：",
      "キャプチャ失敗: ",
      "캡처 실패: "}},
    {&SheetTexts::not_reached,
     {"未截图：批次已先停止",
      "Not captured: the batch was stopped first",
      "未截圖：批次已先停止",
      "未キャプチャ: 先にバッチが停止されました",
      "캡처 안 됨: 배치가 먼저 중지됨"}},
    {&SheetTexts::waited,
     {"自 %1 起等待了 %2 秒：%3",
      "Waited from %1 for %2 s: %3",
      "自 %1 起等待了 %2 秒：%3",
      "%1 から %2 秒待機: %3",
      "%1부터 %2초 대기: %3"}},
    {&SheetTexts::interrupted,
     {"在 %2 个中的第 %1 个后中断",
      "Interrupted after %1 of %2",
      "在 %2 個中的第 %1 個後中斷",
      "%2 件中 %1 件の後に中断されました",
      "%2개 중 %1개 후 중단됨"}},
    {&SheetTexts::attempts,
     {"尝试次数：%1",
      "Attempts: %1",
      "嘗試次數：%1",
      "試行回数: %1",
      "시도 횟수: %1"}},
    {&SheetTexts::continued,
     {"续做",
      "continued",
      "續做",
      "続き",
      "이어서 실행"}},
    {&SheetTexts::redo,
     {"重做失败和存疑",
      "failed and flagged again",
      "重做失敗和存疑",
      "失敗と要確認のやり直し",
      "실패 및 의심 항목 다시 실행"}},
    {&SheetTexts::viewer_hint,
     {"点击图片可放大查看：← → 在当前显示的条目间切换，N 跳到下一张待检查的图片，Esc 关闭。",
      "Click a picture to see it large: ← → step through what is shown, N goes to " "the next picture to check, Esc closes.",
      "點選圖片可放大檢視：← → 在目前顯示的項目間切換，N 跳到下一張待檢查的圖片，Esc 關閉。",
      "画像をクリックすると大きく表示します: ← → で表示中の項目を移動、N で次の要確認の画像へ、" "Esc で閉じます。",
      "그림을 클릭하면 크게 봅니다: ← →로 표시된 항목 사이를 이동하고, N은 다음 확인할 " "그림으로, Esc는 닫기입니다."}},
    {&SheetTexts::viewer_keys,
     {"← → 上一张 / 下一张 · N 下一张待检查 · Esc 关闭",
      "← → previous / next · N next to check · Esc close",
      "← → 上一張 / 下一張 · N 下一張待檢查 · Esc 關閉",
      "← → 前へ / 次へ · N 次の要確認 · Esc 閉じる",
      "← → 이전 / 다음 · N 다음 확인 항목 · Esc 닫기"}},
    {&SheetTexts::viewer_close,
     {"关闭",
      "Close",
      "關閉",
      "閉じる",
      "닫기"}},
    {&SheetTexts::viewer_of,
     {"%1 / %2",
      "%1 of %2",
      "%1 / %2",
      "%1 / %2",
      "%1 / %2"}},
    {&SheetTexts::viewer_no_picture,
     {"没有图片",
      "No picture",
      "沒有圖片",
      "画像なし",
      "그림 없음"}},
    {&SheetTexts::viewer_none_to_check,
     {"没有待检查的图片",
      "No picture to check",
      "沒有待檢查的圖片",
      "要確認の画像はありません",
      "확인할 그림이 없음"}},
    {&SheetTexts::viewer_marks,
     {"红色：不同的像素",
      "Red: pixels that differ",
      "紅色：不同的像素",
      "赤: 異なるピクセル",
      "빨간색: 다른 픽셀"}},
    {&SheetTexts::viewer_missing,
     {"%1 的图片不在本表中",
      "The picture of %1 is not on this sheet",
      "%1 的圖片不在本表中",
      "%1 の画像はこのシートにありません",
      "%1의 그림이 이 시트에 없음"}},
};
// clang-format on

// Every text of SheetTexts has its row.
static_assert(sizeof(SheetTexts) == std::size(SHEET_TEXT_ROWS) * sizeof(const char *));

const std::map<QString, SheetTexts> &sheet_texts()
{
    static const std::map<QString, SheetTexts> texts = [] {
        std::map<QString, SheetTexts> all;
        for (const char *language : INTERFACE_LANGUAGES) {
            SheetTexts &tx = all[QLatin1String(language)];
            for (const SheetTextRow &row : SHEET_TEXT_ROWS)
                tx.*row.text = text_in(row.in, QLatin1String(language));
        }
        return all;
    }();
    return texts;
}

// The texts of `language`; English for a code the table does not know.
const SheetTexts &texts_for(const QString &language)
{
    const auto &all = sheet_texts();
    const auto found = all.find(language);
    return found != all.end() ? found->second : all.at(QStringLiteral("en_US"));
}

QString t(const char *text)
{
    return QString::fromUtf8(text);
}

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// A link to a file beside the sheet: every byte that could end or bend a
// relative URL (#, ?, %, blanks, non-ASCII) percent-encoded.
QString href(const QString &file)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(file));
}

QString when(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("?");
}

// The page's style sheet and script, kept as files of their own in the
// program's resources (sheet/) and written into every sheet, which stays a
// single file.
QString sheet_resource(const QString &name)
{
    QFile file(QStringLiteral(":/sheet/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw DesktopError(
            QStringLiteral("The review sheet's %1 is missing from the program").arg(name));
    return QString::fromUtf8(file.readAll());
}

const QString &sheet_style()
{
    static const QString style = sheet_resource(QStringLiteral("sheet.css"));
    return style;
}

const QString &sheet_script()
{
    static const QString script = sheet_resource(QStringLiteral("sheet.js"));
    return script;
}

// The words of the sheet's search, viewer modes, run summary and results
// links (sheet/texts.json): `key` in `language`, in English where that
// language lacks it.
QString word(const QString &language, const char *key)
{
    static const QJsonObject all =
        QJsonDocument::fromJson(sheet_resource(QStringLiteral("texts.json")).toUtf8()).object();
    const QJsonValue text = all.value(language).toObject().value(QLatin1String(key));
    return text.isString()
               ? text.toString()
               : all.value(QLatin1String("en_US")).toObject().value(QLatin1String(key)).toString();
}

// Text on its way into a file, in UTF-8 pieces of a bounded size: a batch
// of any length is rendered without holding its page in memory.
class PageOut
{
public:
    explicit PageOut(WholeFileWriter &file) : file_(file) { text_.reserve(CHUNK + 4096); }
    PageOut &operator<<(const QString &text)
    {
        text_ += text;
        if (text_.size() >= CHUNK)
            flush();
        return *this;
    }
    PageOut &operator<<(QLatin1String text)
    {
        text_ += text;
        if (text_.size() >= CHUNK)
            flush();
        return *this;
    }
    void flush()
    {
        const QByteArray bytes = text_.toUtf8();
        file_.write(bytes.constData(), size_t(bytes.size()));
        text_.resize(0); // keeps its room for the next piece
    }

private:
    static constexpr qsizetype CHUNK = 128 * 1024;
    WholeFileWriter &file_;
    QString text_;
};

// A reason or an error in the sheet's language from its code, with the
// system's own words under it; as the records have it without a code. The
// name a "same as" picture was compared with links to the two side by side.
QString reason_html(const std::optional<Reason> &reason, const QString &english,
                    const QString &language)
{
    if (!reason)
        return esc(english);
    static const QString marker = QStringLiteral("\x01");
    Reason shown = *reason;
    const bool same = shown.code == ReasonCode::Same && !shown.args.isEmpty();
    if (same)
        shown.args[0] = marker;
    const ReasonSentence sentence = reason_sentence(shown, language);
    QString html = esc(sentence.text);
    if (same)
        html.replace(marker, QStringLiteral("<button type=\"button\" class=\"same\">%1</button>")
                                 .arg(esc(reason->args[0])));
    if (!sentence.detail.isEmpty())
        html += QStringLiteral("<br><small class=\"detail\">%1</small>")
                    .arg(esc(reason_english(*reason)));
    return html;
}

void render_entry(PageOut &html, const SheetTexts &tx, const QString &language, const SheetEntry &e,
                  int position, int attempts, const SheetEntry *before)
{
    QStringList classes{QStringLiteral("entry"), QLatin1String(sheet_outcome_key(e.outcome))};
    if (e.failed())
        classes << QStringLiteral("failed");
    if (!e.flags.isEmpty())
        classes << QStringLiteral("flagged");
    html << QStringLiteral("<li class=\"%1\" tabindex=\"0\"").arg(classes.join(QLatin1Char(' ')));
    for (qsizetype i = 0; i < qsizetype(e.flag_reasons.size()); ++i) {
        const Reason &r = e.flag_reasons[size_t(i)];
        if (r.code == ReasonCode::Same && !r.args.isEmpty()) {
            html << QStringLiteral(" data-same=\"%1\" data-pair-kind=\"same\" "
                                   "data-pair-caption=\"%1\"")
                        .arg(esc(r.args[0]));
            // The picture it was found the same as is the one before it.
            if (before && before->name == r.args[0] && !before->file.isEmpty())
                html << QStringLiteral(" data-pair-src=\"%1\"").arg(href(before->file));
            break;
        }
    }
    if (!e.difference.isEmpty())
        html << QStringLiteral(" data-marks=\"%1/%2\"").arg(REVIEW_RECORDS_DIR, href(e.difference));
    if (!e.ignored.empty())
        html << QStringLiteral(" data-ignored=\"%1\"")
                    .arg(esc(QString::fromLatin1(rects_json(e.ignored))));
    html << QLatin1String(">");
    if (e.outcome == SheetEntry::Outcome::Saved && !e.file.isEmpty()) {
        const QString link = href(e.file);
        QString size;
        if (e.width > 0 && e.height > 0)
            size = QStringLiteral(" width=\"%1\" height=\"%2\"")
                       .arg(THUMB_WIDTH)
                       .arg(std::max(1, int(qint64(e.height) * THUMB_WIDTH / e.width)));
        html << QStringLiteral("<a class=\"pic\" href=\"%1\"><img src=\"%1\" loading=\"lazy\" "
                               "alt=\"%2\"%3></a>")
                    .arg(link, esc(e.file), size);
    }
    const char *status = e.status_key();
    const char *badge = e.failed() ? tx.badge_failed
                        : e.outcome == SheetEntry::Outcome::NotReached
                            ? tx.badge_not_reached
                            : (e.flags.isEmpty() ? tx.badge_saved : tx.badge_flagged);
    html << QStringLiteral("<span class=\"badge %1\">").arg(QLatin1String(status)) << esc(t(badge))
         << QLatin1String("</span>");
    html << QStringLiteral("<div class=\"name\"><span class=\"pos\">%1.</span>").arg(position)
         << esc(e.name) << QLatin1String("</div>");
    if (attempts > 1)
        html << QLatin1String("<div class=\"attempts\">") << esc(t(tx.attempts).arg(attempts))
             << QLatin1String("</div>");
    switch (e.outcome) {
    case SheetEntry::Outcome::Saved:
        html << QLatin1String("<div class=\"file\">") << esc(e.file) << QLatin1String("</div>");
        break;
    case SheetEntry::Outcome::TypeFailed:
    case SheetEntry::Outcome::CaptureFailed:
        html << QLatin1String("<div class=\"error\">")
             << esc(t(e.outcome == SheetEntry::Outcome::TypeFailed ? tx.type_failed
                                                                   : tx.capture_failed))
             << reason_html(e.error_reason, e.error, language) << QLatin1String("</div>");
        break;
    case SheetEntry::Outcome::NotReached:
        html << QLatin1String("<div class=\"not-reached-why\">") << esc(t(tx.not_reached))
             << QLatin1String("</div>");
        break;
    }
    if (!e.flags.isEmpty()) {
        const bool coded = e.flag_reasons.size() == size_t(e.flags.size());
        html << QLatin1String("<ul class=\"flags\">");
        for (qsizetype i = 0; i < e.flags.size(); ++i)
            html << QLatin1String("<li>")
                 << reason_html(coded ? std::optional<Reason>(e.flag_reasons[size_t(i)])
                                      : std::nullopt,
                                e.flags[i], language)
                 << QLatin1String("</li>");
        html << QLatin1String("</ul>");
    }
    html << QLatin1String("</li>\n");
}

// What a part counts of the entries it shows.
struct PartCounts {
    qsizetype total = 0;
    int saved = 0;
    int failed = 0;
    int flagged = 0;
    int decided = 0; // reached by the batch: saved or failed

    void add(const SheetEntry &e)
    {
        ++total;
        saved += e.outcome == SheetEntry::Outcome::Saved;
        failed += e.failed();
        flagged += e.doubtful();
        decided += e.outcome != SheetEntry::Outcome::NotReached;
    }
    qsizetype not_reached() const { return total - decided; }
};

// Hands each entry that the part shows, with its position in the batch and
// its attempts, to `show`.
using ShownEntry = std::function<void(const SheetEntry &, int position, int attempts)>;
using EntrySource = std::function<void(const ShownEntry &)>;

// The batch's section of the page, in the language of its start. `batch`
// holds everything but the entries, which come from `entries`.
void render_batch(PageOut &html, const SheetBatch &batch, const PartCounts &counts,
                  const EntrySource &entries, int number)
{
    const SheetTexts &tx = texts_for(batch.language);
    html << QStringLiteral("<section class=\"batch\" id=\"batch-%1\" lang=\"%2\">\n")
                .arg(number)
                .arg(QLatin1String(tx.html_lang));
    const bool cut_off = !batch.ended.isValid();
    QString heading = t(tx.batch).arg(QString::number(number), when(batch.started),
                                      cut_off ? QStringLiteral("?") : when(batch.ended));
    if (batch.kind == QLatin1String("continued"))
        heading += QStringLiteral(" (%1)").arg(t(tx.continued));
    else if (batch.kind == QLatin1String("redo"))
        heading += QStringLiteral(" (%1)").arg(t(tx.redo));
    html << QLatin1String("<h2>") << esc(heading) << QLatin1String("</h2>\n");
    const auto counter = [&](const char *cls, const char *text, qsizetype n) {
        html << QStringLiteral("<span class=\"%1\">").arg(QLatin1String(cls)) << esc(t(text).arg(n))
             << QLatin1String("</span>");
    };
    // The four counts add up to the total and show their cards when clicked.
    const auto count = [&](const char *filter, const char *cls, const char *text, qsizetype n) {
        html << QStringLiteral("<button type=\"button\" class=\"count %1\" data-filter=\"%2\" "
                               "data-batch=\"batch-%3\" title=\"%4\" aria-pressed=\"false\"><span>")
                    .arg(QLatin1String(cls), QLatin1String(filter))
                    .arg(number)
                    .arg(esc(t(tx.count_tip)))
             << esc(t(text).arg(n)) << QLatin1String("</span></button>");
    };
    html << QLatin1String("<div class=\"summary\">");
    // A batch cut off before its names were listed in its records knows
    // only how many it had.
    const qsizetype listed = std::max<qsizetype>(counts.total, batch.listed);
    counter("total", tx.total, cut_off ? listed : counts.total);
    counter("saved", tx.saved, counts.saved);
    count("clean", "clean", tx.count_clean, counts.saved - counts.flagged);
    count("flagged", "flagged", tx.count_flagged, counts.flagged);
    count("failed", "failed", tx.count_failed, counts.failed);
    count("not-reached", "not-reached", tx.count_not_reached,
          cut_off ? listed - counts.decided : counts.not_reached());
    if (cut_off)
        html << QLatin1String("<span class=\"stopped interrupted\">")
             << esc(t(tx.interrupted).arg(counts.decided).arg(listed))
             << QLatin1String("</span></div>\n");
    else
        html << QLatin1String("<span class=\"stopped\">")
             << esc(t(batch.stopped ? tx.stopped : tx.ran_to_end))
             << QLatin1String("</span></div>\n");
    if (!batch.waits.empty()) {
        html << QLatin1String("<ul class=\"waits\">");
        for (const SheetWait &w : batch.waits)
            html << QLatin1String("<li>")
                 << esc(t(tx.waited).arg(when(w.started), QString::number(w.seconds, 'f', 1),
                                         QStringLiteral("\x01")))
                        .replace(QStringLiteral("\x01"),
                                 reason_html(w.reason_code, w.reason, batch.language))
                 << QLatin1String("</li>");
        html << QLatin1String("</ul>\n");
    }
    html << QLatin1String("<ol class=\"entries\">\n");
    std::optional<SheetEntry> before; // the saved picture before the entry
    entries([&](const SheetEntry &e, int position, int attempts) {
        render_entry(html, tx, batch.language, e, position, attempts, before ? &*before : nullptr);
        if (e.outcome == SheetEntry::Outcome::Saved)
            before = e;
    });
    html << QLatin1String("</ol>\n</section>\n") << QLatin1String(PART_END);
}

void write_part(const QString &path, const SheetBatch &batch, const PartCounts &counts,
                const EntrySource &entries, int number)
{
    WholeFileWriter file(path);
    PageOut html(file);
    render_batch(html, batch, counts, entries, number);
    html.flush();
    file.commit(true); // a part rendered again replaces the broken one
}

// The run's summary at the top: what each display of the run came to last,
// in counts that show those cards.
QString run_summary_html(const QString &language, const RunSummary &run)
{
    if (run.batches.empty())
        return {};
    const SheetTexts &tx = texts_for(language);
    QStringList ids;
    for (const int number : run.batches)
        ids << QStringLiteral("batch-%1").arg(number);
    const QString heading =
        run.batches.size() == 1
            ? word(language, "run").arg(run.batches.front())
            : word(language, "run_many").arg(run.batches.front()).arg(run.batches.back());
    QString html = QStringLiteral("<section class=\"run\" id=\"run\" data-batches=\"%1\">\n<h2>")
                       .arg(ids.join(QLatin1Char(' '))) +
                   esc(heading) +
                   QStringLiteral("</h2>\n<div class=\"summary\"><span class=\"total\">") +
                   esc(word(language, "run_total").arg(run.displays)) + QStringLiteral("</span>");
    const auto count = [&](const char *filter, const char *text, int n) {
        html += QStringLiteral("<button type=\"button\" class=\"count %1\" data-filter=\"%1\" "
                               "data-batch=\"run\" title=\"%2\" aria-pressed=\"false\"><span>")
                    .arg(QLatin1String(filter), esc(word(language, "run_tip"))) +
                esc(t(text).arg(n)) + QStringLiteral("</span></button>");
    };
    count("clean", tx.count_clean, run.clean);
    count("flagged", tx.count_flagged, run.flagged);
    count("failed", tx.count_failed, run.failed);
    count("not-reached", tx.count_not_reached, run.not_reached);
    return html + QStringLiteral("</div>\n</section>\n");
}

} // namespace

// The page around the batches' parts, in the language of the newest batch.
QString sheet_page_head(const QString &language, const QString &folder, const RunSummary &run)
{
    const SheetTexts &tx = texts_for(language);
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width\">\n<title>")
                .arg(QLatin1String(tx.html_lang));
    html += esc(t(tx.page_title).arg(QFileInfo(folder).fileName())) +
            QStringLiteral("</title>\n<style>") + sheet_style() +
            QStringLiteral("</style>\n</head>\n<body data-show=\"all\">\n");
    html += QStringLiteral("<header>\n<h1>") + esc(t(tx.title)) +
            QStringLiteral("</h1>\n<div class=\"folder\">") +
            esc(QDir::toNativeSeparators(folder)) + QStringLiteral("</div>\n");
    html += QStringLiteral("<div class=\"tools\"><label>") + esc(t(tx.show)) +
            QStringLiteral(" <select id=\"show\">");
    const std::pair<const char *, const char *> options[] = {
        {"all", tx.show_all},       {"doubtful", tx.show_doubtful},
        {"failed", tx.show_failed}, {"flagged", tx.show_flagged},
        {"clean", tx.show_clean},   {"not-reached", tx.show_not_reached}};
    for (const auto &[value, text] : options)
        html += QStringLiteral("<option value=\"%1\">").arg(QLatin1String(value)) + esc(t(text)) +
                QStringLiteral("</option>");
    html += QStringLiteral("</select></label>\n<label>") + esc(word(language, "search")) +
            QStringLiteral(" <input type=\"search\" id=\"q\" autocomplete=\"off\" "
                           "spellcheck=\"false\" placeholder=\"%1\"></label>\n")
                .arg(esc(word(language, "search_placeholder")));
    html += QStringLiteral("<button type=\"button\" id=\"all-batches\" "
                           "class=\"all-batches\" hidden>") +
            esc(t(tx.all_batches)) + QStringLiteral("</button>\n");
    html += QStringLiteral("<span class=\"results\">") + esc(word(language, "results")) +
            QStringLiteral("<a href=\"%1\" download>CSV</a><a href=\"%2\">JSON</a></span></div>\n")
                .arg(RESULTS_CSV_NAME, RESULTS_JSON_NAME);
    html += QStringLiteral("<div class=\"hint\">") + esc(t(tx.viewer_hint)) +
            QStringLiteral("</div>\n<div id=\"note\" class=\"hint\" role=\"status\"></div>\n");
    html += QStringLiteral("<div id=\"hidden-batches\" class=\"hint\" data-one=\"%1\" "
                           "data-many=\"%2\"></div>\n</header>\n")
                .arg(esc(word(language, "hidden_one")), esc(word(language, "hidden_many")));
    html += run_summary_html(language, run);
    // The viewer: a card's picture large, or two side by side with the
    // pixels that differ marked; the page's script fills it.
    html += QStringLiteral("<div id=\"viewer\" hidden role=\"dialog\" aria-modal=\"true\" "
                           "aria-labelledby=\"viewer-name\" tabindex=\"-1\" data-of=\"%1\" "
                           "data-no-picture=\"%2\" data-none=\"%3\" data-missing=\"%4\" "
                           "data-slider=\"%5\">\n")
                .arg(esc(t(tx.viewer_of)), esc(t(tx.viewer_no_picture)),
                     esc(t(tx.viewer_none_to_check)), esc(t(tx.viewer_missing)),
                     esc(word(language, "slider_label")));
    html += QStringLiteral("<div class=\"bar\"><span class=\"position\"></span>"
                           "<span class=\"badge\"></span><b class=\"vname\" id=\"viewer-name\">"
                           "</b><span class=\"legend\" hidden>") +
            esc(t(tx.viewer_marks)) +
            QStringLiteral("</span><span class=\"modes\" role=\"group\">");
    for (const char *mode : {"side", "slider", "toggle"})
        html += QStringLiteral("<button type=\"button\" data-mode=\"%1\" aria-pressed=\"false\">")
                    .arg(QLatin1String(mode)) +
                esc(word(language, mode)) + QStringLiteral("</button>");
    html += QStringLiteral("<button type=\"button\" class=\"zoom\" aria-pressed=\"false\">") +
            esc(word(language, "zoom")) +
            QStringLiteral("</button><button type=\"button\" class=\"marks\" "
                           "aria-pressed=\"true\">") +
            esc(word(language, "marks")) +
            QStringLiteral("</button></span><span class=\"keys\" title=\"%1\">")
                .arg(esc(word(language, "mode_keys"))) +
            esc(t(tx.viewer_keys)) + QStringLiteral(" · ") + esc(word(language, "mode_keys")) +
            QStringLiteral("</span><button type=\"button\" class=\"close\">") +
            esc(t(tx.viewer_close)) + QStringLiteral("</button></div>\n");
    html += QStringLiteral("<div class=\"panes\"><figure class=\"a\"><div class=\"frame\"></div>"
                           "<figcaption></figcaption></figure><figure class=\"b\" hidden><div "
                           "class=\"frame\"></div><figcaption></figcaption></figure></div>\n"
                           "<div class=\"info\"></div>\n</div>\n");
    return html;
}

QString sheet_page_tail()
{
    return QStringLiteral("<script>") + sheet_script() +
           QStringLiteral("</script>\n</body>\n</html>\n");
}

void write_batch_part(const QString &path, const SheetBatch &batch, int number)
{
    PartCounts counts;
    for (const SheetEntry &e : batch.entries)
        counts.add(e);
    // A batch in hand speaks the sheet's language as its records will.
    SheetBatch head = batch;
    head.entries.clear();
    for (SheetWait &w : head.waits)
        add_earlier_reason(w);
    write_part(
        path, head, counts,
        [&batch](const ShownEntry &show) {
            for (size_t i = 0; i < batch.entries.size(); ++i) {
                SheetEntry coded = batch.entries[i];
                add_earlier_reasons(coded);
                show(coded, int(i) + 1, 1);
            }
        },
        number);
}

bool write_batch_part_from_records(const QString &path, const QString &records, int number,
                                   const PartView &view, QString &why)
{
    // Twice through the records, an entry at a time: the summary before the
    // cards needs the counts of them all.
    const auto shown = [&view](const SheetEntry &e) { return !view.shown_later.count(e.name); };
    PartCounts counts;
    int moved = 0; // cards a later batch shows
    std::optional<SheetBatch> batch = read_batch_records(records, why, [&](SheetEntry &&e) {
        if (shown(e))
            counts.add(e);
        else
            ++moved;
    });
    if (!batch)
        return false;
    // Every count is of the cards the part still shows: a batch that was
    // cut off and continued no longer counts the names the continued batch
    // took.
    batch->listed = std::max(0, batch->listed - moved);
    bool second_read = true;
    write_part(
        path, *batch, counts,
        [&](const ShownEntry &show) {
            int position = 0;
            QString again;
            second_read = read_batch_records(records, again, [&](SheetEntry &&e) {
                              ++position;
                              if (!shown(e))
                                  return;
                              const auto found = view.attempts.find(e.name);
                              show(e, position, found != view.attempts.end() ? found->second : 1);
                          }).has_value();
        },
        number);
    if (!second_read)
        why = QStringLiteral("changed while it was read");
    return second_read;
}

bool copy_batch_part(const QString &path, WholeFileWriter &page)
{
    QFile part(path);
    if (!part.open(QIODevice::ReadOnly) || part.size() < PART_END.size())
        return false;
    if (!part.seek(part.size() - PART_END.size()) || part.read(PART_END.size()) != PART_END ||
        !part.seek(0))
        return false;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = part.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        page.write(chunk.constData(), size_t(n));
    }
}
