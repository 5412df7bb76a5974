/*
 * Turns batches of captured displays into the pieces of one HTML page: a head with the style and
 * the filter, one section per batch kept as a file of its own, and a tail with the script. A
 * section is drawn from entries in memory or by streaming the batch's records twice; both ways run
 * through write_part, render_batch and render_entry into a PageOut, which hands bounded pieces to
 * a WholeFileWriter. copy_batch_part then copies a finished section into the page, but only if it
 * ends with PART_END. The head leaves the body open, so the sections and then the tail must follow
 * it.
 */
#include "capture/review_sheet_render.h"

#include "capture/review_sheet_records.h"
#include "capture/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

// The same width as the 320px of "li.entry img" in STYLE; change both together, or the height
// worked out in render_entry no longer fits the box the picture gets.
constexpr int THUMB_WIDTH = 320;
// Written last into a batch's part of the page: a part without it was cut
// short or changed by hand and is rendered again from the records.
const QByteArray PART_END = "<!-- end of batch -->\n";

// The sheet's own words in the five interface languages; names, file names,
// error texts and wait reasons are shown as the log has them.
struct SheetTexts {
    // The tag for lang attributes, written with a hyphen ("zh-CN"), unlike the table's key
    // ("zh_CN").
    const char *html_lang;
    const char *title;      // the heading
    const char *page_title; // %1: the output folder's name
    const char *show;
    const char *show_all;
    const char *show_doubtful;
    const char *show_failed;
    const char *show_flagged;
    const char *batch; // %1: number, %2: start, %3: end
    const char *total; // %1 each
    const char *saved;
    const char *failed;
    const char *flagged;
    const char *stopped;
    const char *ran_to_end;
    // This text and the next bring their own colon and spacing, because render_entry puts the
    // error straight after them: English ends in a blank, Chinese in a full-width colon without
    // one.
    const char *type_failed; // followed by the error
    const char *capture_failed;
    const char *not_reached;
    const char *waited;      // %1: start, %2: seconds, %3: reason
    const char *interrupted; // %1 decided names, %2 the batch's names
    const char *attempts;    // %1: how many times the display was captured here
    const char *continued;   // the heading's mark of a batch that went on with a run
    const char *redo;        // and of one that did failed and flagged names again
};

const std::map<QString, SheetTexts> &sheet_texts()
{
    // Each row fills SheetTexts by position, and as the fields all have one type, the compiler
    // accepts two swapped texts. A new field needs its text at the same place in all five rows.
    // The numbered markers may stand in another order, as %2 before %1 in the Chinese
    // "interrupted" text, since they are filled by number. The map is built once and never
    // changed, so references into it stay valid.
    static const std::map<QString, SheetTexts> texts{
        {QStringLiteral("en_US"),
         {"en",
          "Review sheet",
          "Review sheet: %1",
          "Show",
          "every display",
          "only failed or flagged",
          "only failed",
          "only flagged",
          "Batch %1: %2 to %3",
          "Total: %1",
          "Saved: %1",
          "Failed: %1",
          "Flagged: %1",
          "Stopped",
          "Ran to the end",
          "Typing failed: ",
          "Capture failed: ",
          "Not captured: the batch was stopped first",
          "Waited for the desktop from %1 for %2 s: %3",
          "Interrupted after %1 of %2",
          "Attempts: %1",
          "continued",
          "failed and flagged again"}},
        {QStringLiteral("zh_CN"),
         {"zh-CN",
          "截图核对表",
          "截图核对表：%1",
          "显示",
          "全部画面",
          "仅失败或存疑",
          "仅失败",
          "仅存疑",
          "第 %1 批：%2 至 %3",
          "总数：%1",
          "已保存：%1",
          "失败：%1",
          "存疑：%1",
          "已停止",
          "已全部完成",
          "输入失败：",
          "截图失败：",
          "未截图：批次已先停止",
          "等待桌面：自 %1 起 %2 秒，%3",
          "在 %2 个中的第 %1 个后中断",
          "尝试次数：%1",
          "续做",
          "重做失败和存疑"}},
        {QStringLiteral("zh_TW"),
         {"zh-TW",
          "截圖核對表",
          "截圖核對表：%1",
          "顯示",
          "全部畫面",
          "僅失敗或存疑",
          "僅失敗",
          "僅存疑",
          "第 %1 批：%2 至 %3",
          "總數：%1",
          "已儲存：%1",
          "失敗：%1",
          "存疑：%1",
          "已停止",
          "已全部完成",
          "輸入失敗：",
          "截圖失敗：",
          "未截圖：批次已先停止",
          "等待桌面：自 %1 起 %2 秒，%3",
          "在 %2 個中的第 %1 個後中斷",
          "嘗試次數：%1",
          "續做",
          "重做失敗和存疑"}},
        {QStringLiteral("ja_JP"),
         {"ja",
          "キャプチャ確認シート",
          "キャプチャ確認シート: %1",
          "表示",
          "すべての画面",
          "失敗または要確認のみ",
          "失敗のみ",
          "要確認のみ",
          "バッチ %1: %2 〜 %3",
          "合計: %1",
          "保存: %1",
          "失敗: %1",
          "要確認: %1",
          "停止しました",
          "最後まで実行しました",
          "入力失敗: ",
          "キャプチャ失敗: ",
          "未キャプチャ: 先にバッチが停止されました",
          "デスクトップ待ち: %1 から %2 秒、%3",
          "%2 件中 %1 件の後に中断されました",
          "試行回数: %1",
          "続き",
          "失敗と要確認のやり直し"}},
        {QStringLiteral("ko_KR"),
         {"ko",
          "캡처 검토 시트",
          "캡처 검토 시트: %1",
          "표시",
          "모든 화면",
          "실패 또는 의심 항목만",
          "실패만",
          "의심 항목만",
          "배치 %1: %2 ~ %3",
          "전체: %1",
          "저장: %1",
          "실패: %1",
          "의심: %1",
          "중지됨",
          "끝까지 실행됨",
          "입력 실패: ",
          "캡처 실패: ",
          "캡처 안 됨: 배치가 먼저 중지됨",
          "데스크톱 대기: %1부터 %2초, %3",
          "%2개 중 %1개 후 중단됨",
          "시도 횟수: %1",
          "이어서 실행",
          "실패 및 의심 항목 다시 실행"}},
    };
    return texts;
}

// The texts of `language`; English for a code the table does not know.
const SheetTexts &texts_for(const QString &language)
{
    const auto &all = sheet_texts();
    const auto found = all.find(language);
    return found != all.end() ? found->second : all.at(QStringLiteral("en_US"));
}

// The table's texts are UTF-8 bytes; read as Latin-1, as the markup is, the Chinese, Japanese and
// Korean ones would come out garbled.
QString t(const char *text)
{
    return QString::fromUtf8(text);
}

// Escapes &, <, > and the double quote, but not the single quote, so an attribute that takes
// escaped text must stand in double quotes. Apply it once, after the markers are filled, so that
// the inserted names and errors are escaped too.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// A link to a file beside the sheet: every byte that could end or bend a
// relative URL (#, ?, %, blanks, non-ASCII) percent-encoded.
QString href(const QString &file)
{
    // A slash is encoded as well, so this suits a plain file name and not a path with folders: "a
    // b#1.png" becomes "a%20b%231.png".
    return QString::fromLatin1(QUrl::toPercentEncoding(file));
}

// A time that is missing or could not be read shows as "?". The parameter hides the function t()
// in here.
QString when(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("?");
}

// Keep this text ASCII: sheet_page_head reads it as Latin-1. The last three selectors are the
// filter: they hide entries by the classes render_entry sets, under the data-show value the script
// puts on the body. "all" has no rule and so hides nothing.
const char *STYLE = R"css(
:root { color-scheme: light dark; --ok: #2e7d32; --bad: #c62828; --doubt: #b26a00; }
body { font: 14px/1.4 system-ui, "Segoe UI", "Microsoft YaHei", sans-serif; margin: 0 1.5em 2em; }
header { position: sticky; top: 0; background: Canvas; padding: .8em 0; border-bottom: 1px solid #8884; z-index: 1; }
h1 { font-size: 1.3em; margin: 0 0 .3em; }
h2 { font-size: 1.1em; margin: 1.4em 0 .2em; }
.summary span { margin-right: 1.2em; }
.summary .failed { color: var(--bad); } .summary .flagged { color: var(--doubt); }
ol.entries { list-style: none; padding: 0; display: grid; gap: 12px;
  grid-template-columns: repeat(auto-fill, minmax(330px, 1fr)); }
li.entry { border: 1px solid #8886; border-radius: 6px; padding: 6px; overflow-wrap: anywhere; }
li.entry.failed { border-color: var(--bad); } li.entry.flagged { border-color: var(--doubt); }
li.entry img { display: block; width: 320px; max-width: 100%; height: auto; background: #8882; }
.name { font-weight: 600; margin: 4px 0 2px; }
.pos { color: #888; font-weight: normal; margin-right: .4em; }
.error { color: var(--bad); } .not-reached { color: #888; } .attempts { color: #888; }
.summary .interrupted { color: var(--bad); }
ul.flags { margin: 2px 0 0; padding-left: 1.2em; color: var(--doubt); }
ul.waits { margin: .2em 0; padding-left: 1.2em; color: #888; }
body[data-show="doubtful"] li.entry:not(.failed):not(.flagged),
body[data-show="failed"] li.entry:not(.failed),
body[data-show="flagged"] li.entry:not(.flagged) { display: none; }
)css";

// Keep this ASCII too. It runs as soon as it is read, so it must come after the "show" list in the
// page. A wanted filter counts only if it equals one of the options; otherwise the first, "all",
// stays. For "#failed%" the first decoding throws, the second drops the stray sign and finds
// "failed". apply() writes the choice back to the address without a new history entry, so a reload
// keeps the filter.
const char *SCRIPT = R"js(
(function () {
  var select = document.getElementById('show');
  // index.html#failed (or #flagged, #doubtful) opens with that filter. An
  // address with a stray "%" is read without it rather than not at all.
  var wanted = location.hash.slice(1);
  try {
    wanted = decodeURIComponent(wanted);
  } catch (e) {
    try { wanted = decodeURIComponent(wanted.replace(/%(?![0-9A-Fa-f]{2})/g, '')); }
    catch (e2) { wanted = ''; }
  }
  for (var i = 0; i < select.options.length; ++i)
    if (select.options[i].value === wanted) select.value = wanted;
  function apply() {
    document.body.setAttribute('data-show', select.value);
    if (location.hash.slice(1) !== select.value && history.replaceState)
      history.replaceState(null, '', '#' + select.value);
  }
  select.addEventListener('change', apply);
  apply();
})();
)js";

// Text on its way into a file, in UTF-8 pieces of a bounded size: a batch
// of any length is rendered without holding its page in memory.
class PageOut
{
public:
    // The extra room lets a short text run past CHUNK before the flush without the buffer having
    // to grow. The writer is kept by reference and must outlive this object.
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
    // Call this once more after the last text, before the file is committed: there is no
    // destructor to write what is still held. Pieces are cut only between whole appended texts, so
    // a surrogate pair inside one text is never split by the conversion to UTF-8.
    void flush()
    {
        const QByteArray bytes = text_.toUtf8();
        file_.write(bytes.constData(), size_t(bytes.size()));
        text_.resize(0); // keeps its room for the next piece
    }

private:
    // Counted in UTF-16 units, not bytes: a full piece of Chinese text takes about three times as
    // many bytes in the file.
    static constexpr qsizetype CHUNK = 128 * 1024;
    WholeFileWriter &file_;
    QString text_;
};

// `position` is the entry's number in its batch, and `attempts` how often its display was
// captured. The outcome's key becomes a class for styling, while "failed" and "flagged" are the
// classes the filter goes by. An entry can carry both, and then shows under either filter.
void render_entry(PageOut &html, const SheetTexts &tx, const SheetEntry &e, int position,
                  int attempts)
{
    QStringList classes{QStringLiteral("entry"), QLatin1String(sheet_outcome_key(e.outcome))};
    if (e.failed())
        classes << QStringLiteral("failed");
    if (!e.flags.isEmpty())
        classes << QStringLiteral("flagged");
    html << QStringLiteral("<li class=\"%1\">").arg(classes.join(QLatin1Char(' ')));
    if (e.outcome == SheetEntry::Outcome::Saved && !e.file.isEmpty()) {
        const QString link = href(e.file);
        QString size;
        // With its size given, the browser can keep the picture's place before the lazy loading
        // fetches it. 1920 x 1080 gives 1080 * 320 / 1920 = 180. The product is taken in 64 bits
        // so that a large height cannot overflow, and a very flat picture, 4000 x 10, gets 1
        // rather than 0. Without a known size the attributes are left out.
        if (e.width > 0 && e.height > 0)
            size = QStringLiteral(" width=\"%1\" height=\"%2\"")
                       .arg(THUMB_WIDTH)
                       .arg(std::max(1, int(qint64(e.height) * THUMB_WIDTH / e.width)));
        // All three values go in with one arg() call, which fills the markers in a single pass. In
        // a chain of calls, a "%2F" or "%20" inside the encoded link could be taken for a marker
        // by the next call.
        html << QStringLiteral("<a href=\"%1\"><img src=\"%1\" loading=\"lazy\" alt=\"%2\"%3></a>")
                    .arg(link, esc(e.file), size);
    }
    html << QStringLiteral("<div class=\"name\"><span class=\"pos\">%1.</span>").arg(position)
         << esc(e.name) << QLatin1String("</div>");
    // A single attempt is the normal case and gets no line.
    if (attempts > 1)
        html << QLatin1String("<div class=\"attempts\">") << esc(t(tx.attempts).arg(attempts))
             << QLatin1String("</div>");
    switch (e.outcome) {
    case SheetEntry::Outcome::Saved:
        html << QLatin1String("<div class=\"file\">") << esc(e.file) << QLatin1String("</div>");
        break;
    // The error is appended and not passed through arg(), so a "%1" inside it is shown as it
    // stands.
    case SheetEntry::Outcome::TypeFailed:
        html << QLatin1String("<div class=\"error\">") << esc(t(tx.type_failed) + e.error)
             << QLatin1String("</div>");
        break;
    case SheetEntry::Outcome::CaptureFailed:
        html << QLatin1String("<div class=\"error\">") << esc(t(tx.capture_failed) + e.error)
             << QLatin1String("</div>");
        break;
    case SheetEntry::Outcome::NotReached:
        html << QLatin1String("<div class=\"not-reached\">") << esc(t(tx.not_reached))
             << QLatin1String("</div>");
        break;
    }
    if (!e.flags.isEmpty()) {
        html << QLatin1String("<ul class=\"flags\">");
        for (const QString &flag : e.flags)
            html << QLatin1String("<li>") << esc(flag) << QLatin1String("</li>");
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

    // The counts overlap: a saved entry with check reasons adds to both `saved` and `flagged`, so
    // the numbers in the summary need not add up to the total. The comparisons add 0 or 1.
    void add(const SheetEntry &e)
    {
        ++total;
        saved += e.outcome == SheetEntry::Outcome::Saved;
        failed += e.failed();
        flagged += !e.flags.isEmpty();
        decided += e.outcome != SheetEntry::Outcome::NotReached;
    }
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
    // Taken from the batch and not from the page, so an older section keeps its language when the
    // newest batch uses another; hence also the lang attribute of its own.
    const SheetTexts &tx = texts_for(batch.language);
    html << QStringLiteral("<section class=\"batch\" id=\"batch-%1\" lang=\"%2\">\n")
                .arg(number)
                .arg(QLatin1String(tx.html_lang));
    // Records without an end line leave `ended` invalid, which is how a batch that was cut off is
    // told from one that was stopped or ran through.
    const bool cut_off = !batch.ended.isValid();
    // Filled in one pass, then the mark for the batch's kind is added; a kind other than these
    // two, or an empty one, adds nothing.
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
    html << QLatin1String("<div class=\"summary\">");
    // A batch that was cut off may have records for only some of its names, so the size noted at
    // its start counts if it is larger: 120 decided entries of 500 listed give "Total: 500" and
    // "Interrupted after 120 of 500". A batch that ended counts just the entries this section
    // shows.
    counter("total", tx.total,
            cut_off ? std::max<qsizetype>(counts.total, batch.listed) : counts.total);
    counter("saved", tx.saved, counts.saved);
    counter("failed", tx.failed, counts.failed);
    counter("flagged", tx.flagged, counts.flagged);
    if (cut_off)
        html << QLatin1String("<span class=\"stopped interrupted\">")
             << esc(t(tx.interrupted)
                        .arg(counts.decided)
                        .arg(std::max<qsizetype>(counts.total, batch.listed)))
             << QLatin1String("</span></div>\n");
    else
        html << QLatin1String("<span class=\"stopped\">")
             << esc(t(batch.stopped ? tx.stopped : tx.ran_to_end))
             << QLatin1String("</span></div>\n");
    if (!batch.waits.empty()) {
        html << QLatin1String("<ul class=\"waits\">");
        // The reason is free text and may hold a "%"; the single arg() call keeps it from being
        // read as a marker.
        for (const SheetWait &w : batch.waits)
            html << QLatin1String("<li>")
                 << esc(t(tx.waited).arg(when(w.started), QString::number(w.seconds, 'f', 1),
                                         w.reason))
                 << QLatin1String("</li>");
        html << QLatin1String("</ul>\n");
    }
    html << QLatin1String("<ol class=\"entries\">\n");
    // The source calls back once per shown entry, and each card goes straight to `html`, so the
    // entries need not be in memory together.
    entries([&](const SheetEntry &e, int position, int attempts) {
        render_entry(html, tx, e, position, attempts);
    });
    // Nothing may be written after PART_END: copy_batch_part looks for it in the very last bytes
    // and refuses the section otherwise.
    html << QLatin1String("</ol>\n</section>\n") << QLatin1String(PART_END);
}

void write_part(const QString &path, const SheetBatch &batch, const PartCounts &counts,
                const EntrySource &entries, int number)
{
    WholeFileWriter file(path);
    PageOut html(file);
    render_batch(html, batch, counts, entries, number);
    // Must come before the commit, or the last piece, with the end mark in it, would be missing
    // from the file.
    html.flush();
    file.commit(true); // a part rendered again replaces the broken one
}

} // namespace

// The page around the batches' parts, in the language of the newest batch.
QString sheet_page_head(const QString &language, const QString &folder)
{
    const SheetTexts &tx = texts_for(language);
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width\">\n<title>")
                .arg(QLatin1String(tx.html_lang));
    // The title shows only the last name of the folder's path, "shots" for "D:/out/shots"; a path
    // ending in a slash would leave that name empty.
    html += esc(t(tx.page_title).arg(QFileInfo(folder).fileName())) +
            QStringLiteral("</title>\n<style>") + QLatin1String(STYLE) +
            QStringLiteral("</style>\n</head>\n<body data-show=\"all\">\n");
    html += QStringLiteral("<header>\n<h1>") + esc(t(tx.title)) +
            QStringLiteral("</h1>\n<div class=\"folder\">") +
            esc(QDir::toNativeSeparators(folder)) + QStringLiteral("</div>\n");
    html += QStringLiteral("<label>") + esc(t(tx.show)) + QStringLiteral(" <select id=\"show\">");
    // The values are shared with the filter rules in STYLE and with the addresses the script
    // reads, so rename them in all three places. "all" comes first because the first option is the
    // one selected when the address names none.
    const std::pair<const char *, const char *> options[] = {{"all", tx.show_all},
                                                             {"doubtful", tx.show_doubtful},
                                                             {"failed", tx.show_failed},
                                                             {"flagged", tx.show_flagged}};
    for (const auto &[value, text] : options)
        html += QStringLiteral("<option value=\"%1\">").arg(QLatin1String(value)) + esc(t(text)) +
                QStringLiteral("</option>");
    html += QStringLiteral("</select></label>\n</header>\n");
    return html;
}

QString sheet_page_tail()
{
    // Closes the body and the page that sheet_page_head opened, so it goes after the last section.
    return QStringLiteral("<script>") + QLatin1String(SCRIPT) +
           QStringLiteral("</script>\n</body>\n</html>\n");
}

void write_batch_part(const QString &path, const SheetBatch &batch, int number)
{
    // For a batch whose entries are at hand: every entry is shown, numbered from 1, and with one
    // attempt each, so no card gets an attempts line.
    PartCounts counts;
    for (const SheetEntry &e : batch.entries)
        counts.add(e);
    write_part(
        path, batch, counts,
        [&batch](const ShownEntry &show) {
            for (size_t i = 0; i < batch.entries.size(); ++i)
                show(batch.entries[i], int(i) + 1, 1);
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
    // Since the entries go to the function given here, the batch that comes back holds none of
    // them, only its times, waits and other head data. If this read fails, `why` has the reason
    // and the file at `path` has not been touched.
    const std::optional<SheetBatch> batch = read_batch_records(records, why, [&](SheetEntry &&e) {
        if (shown(e))
            counts.add(e);
    });
    if (!batch)
        return false;
    bool second_read = true;
    write_part(
        path, *batch, counts,
        [&](const ShownEntry &show) {
            // Counted before the check for names shown later, so the cards keep their numbers in
            // the batch: if the second of three names is left out, the others are 1 and 3.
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
    // The first read went through, so a failure now means the records are no longer what was
    // counted; this text replaces the second read's own reason, left in `again`.
    if (!second_read)
        why = QStringLiteral("changed while it was read");
    return second_read;
}

bool copy_batch_part(const QString &path, WholeFileWriter &page)
{
    QFile part(path);
    // The size check comes first because a shorter file would make the seek below go to a negative
    // position.
    if (!part.open(QIODevice::ReadOnly) || part.size() < PART_END.size())
        return false;
    // The mark is compared byte for byte before anything goes to `page`, so a section that fails
    // here adds nothing to it. An editor that turned the line ends into CRLF also makes the
    // comparison fail. The last seek goes back to the start for the copy.
    if (!part.seek(part.size() - PART_END.size()) || part.read(PART_END.size()) != PART_END ||
        !part.seek(0))
        return false;
    // Copied in pieces of at most 1 MiB, so a long section is not held whole. The buffer needs no
    // initial value, as only the `n` bytes just read are passed on.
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
