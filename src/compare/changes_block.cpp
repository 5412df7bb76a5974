/*
 * Turns a recorded comparison into one self-contained piece of HTML: style, hatch pattern, filter
 * buttons, cards and script. The render function counts the outcomes first, then builds a card per
 * display in recorded order; unchanged cards are collected apart and appended in a fold after the
 * others. Style, script and cards are tied together by strings: the outcome keys become
 * "change-..." classes, and the section's data-filter attribute, set by the buttons, decides which
 * of those classes the style hides. Text and paths from the records pass through the escaping
 * helpers before they enter the markup.
 */
#include "compare/changes_block.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <array>
#include <cmath>
#include <map>

namespace {

// The block's texts, in the order zh_CN, en_US, zh_TW, ja_JP, ko_KR.
enum Text {
    Title,
    Changed,
    New,
    Missing,
    Unchanged,
    SizeChanged,
    NotCompared,
    BaselineText,
    NowText,
    Places,
    Hint,
    ShowUnchanged,
    // Gives the number of rows in TEXTS, so it has to stay last. A text added here without its row
    // there still compiles and leaves null pointers in the table.
    TextCount
};
using Texts = std::array<const char *, 5>;
// Rows are looked up by Text value and columns by language_index(), so both orders are fixed. The
// %1 and %2 marks are filled in by the caller and must survive in each translation.
const Texts TEXTS[TextCount] = {
    {u8"自 %1 以来的变化", "Changes since %1", u8"自 %1 以來的變化", u8"%1 からの変更",
     u8"%1 이후 변경 사항"},
    {u8"已变化", "changed", u8"已變化", u8"変更あり", u8"변경됨"},
    {u8"新增", "new", u8"新增", u8"新規", u8"새 화면"},
    {u8"缺失", "missing", u8"缺失", u8"欠落", u8"없어짐"},
    {u8"未变化", "unchanged", u8"未變化", u8"変更なし", u8"변경 없음"},
    {u8"尺寸已变", "size changed", u8"尺寸已變", u8"サイズ変更", u8"크기 변경"},
    {u8"未对比", "not compared", u8"未對比", u8"比較なし", u8"비교 안 됨"},
    {u8"基准", "baseline", u8"基準", u8"基準", u8"기준"},
    {u8"现在", "now", u8"現在", u8"現在", u8"현재"},
    {u8"%1% ，%2 处", "%1% in %2 places", u8"%1% ，%2 處", u8"%1%、%2 か所", u8"%1%, %2곳"},
    {u8"N：下一个变化。斜线区域未对比（命令框、标题栏、上层窗口、实时数值）。",
     "N: the next change. Hatched: not compared (the command box, the title strip, windows "
     "above Kelvane, live values).",
     u8"N：下一個變化。斜線區域未對比（命令框、標題列、上層視窗、即時數值）。",
     u8"N：次の変更。斜線部は比較していません（コマンド欄、タイトル帯、上の窓、ライブ値）。",
     u8"N: 다음 변경. 빗금: 비교하지 않음(명령 상자, 제목 줄, 위의 창, 실시간 값)."},
    {u8"显示未变化的画面", "Show the unchanged displays", u8"顯示未變化的畫面",
     u8"変更なしの画面を表示", u8"변경 없는 화면 보기"},
};

// The result is a column of TEXTS. The match is exact, so "en" or "ja" alone is not recognised and
// falls back to column 1, English.
int language_index(const QString &language)
{
    static const char *const codes[] = {"zh_CN", "en_US", "zh_TW", "ja_JP", "ko_KR"};
    for (int i = 0; i < 5; ++i)
        if (language == QLatin1String(codes[i]))
            return i;
    return 1;
}

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Encodes a path for use in a link. Characters such as # or ? in a file name would otherwise start
// a fragment or a query; slashes and colons stay as they are so that the path keeps its structure.
QString href(const QString &path)
{
    return esc(QString::fromUtf8(QUrl::toPercentEncoding(path, "/:")));
}

QString rects_attribute(const std::vector<QRect> &rects)
{
    return esc(QString::fromUtf8(rects_json(rects)));
}

// An outline of each changed place and a hatch over each region not
// compared, over a picture of `size`.
QString overlay(QSize size, const std::vector<QRect> &places, const std::vector<QRect> &left_out)
{
    // The viewBox uses the picture's own pixels, so rectangles go in unscaled. With
    // preserveAspectRatio "none" the drawing stretches to the box of the shown image, whatever its
    // size on the page.
    QString svg = QStringLiteral("<svg class=\"overlay\" viewBox=\"0 0 %1 %2\" "
                                 "preserveAspectRatio=\"none\" aria-hidden=\"true\">")
                      .arg(size.width())
                      .arg(size.height());
    // Hatches come first because SVG paints in document order; an outline that meets a hatched
    // region stays visible on top of it.
    for (const QRect &r : left_out)
        svg +=
            QStringLiteral("<rect class=\"hatch\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
    // Outlines a little outside the place, so a place of a few pixels shows.
    const int pad = std::max(4, size.width() / 200);
    // The padding moves the corner out and widens by twice as much. In a picture 1920 wide it is
    // 9, so a place at (100,50) of 10x6 is outlined at (91,41) with 28x24.
    for (const QRect &r : places)
        svg +=
            QStringLiteral("<rect class=\"place\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
                .arg(r.x() - pad)
                .arg(r.y() - pad)
                .arg(r.width() + 2 * pad)
                .arg(r.height() + 2 * pad);
    return svg + QStringLiteral("</svg>");
}

// The data-filter rules at the end hide each card whose class is outside the chosen group.
// Size-changed cards go with "changed" and not-compared ones with "unchanged"; the button counts
// in render_changes_block() add up the same groups, so change both together.
const char *const STYLE = R"css(
#changes{margin:0 0 1.5em;padding:.8em 1em;border:2px solid #b35c00;border-radius:6px}
#changes h2{margin:.2em 0 .5em;font-size:1.25em}
#changes .change-counts button{margin:0 .4em .4em 0;padding:.25em .7em;border:1px solid #888;border-radius:4px;background:#f4f4f4;cursor:pointer}
#changes .change-counts button[aria-pressed="true"]{background:#b35c00;color:#fff;border-color:#b35c00}
#changes ol{list-style:none;margin:0;padding:0}
#changes li.entry{margin:.6em 0;padding:.5em;border:1px solid #ccc;border-radius:4px}
#changes .sides{display:flex;gap:1em;flex-wrap:wrap}
#changes figure{margin:0;flex:1 1 420px;max-width:720px}
#changes .shot{position:relative;line-height:0}
#changes .shot img{width:100%;height:auto;display:block}
#changes .overlay{position:absolute;left:0;top:0;width:100%;height:100%;pointer-events:none}
#changes .overlay .place{fill:none;stroke:#e00000;stroke-width:3;vector-effect:non-scaling-stroke}
#changes .overlay .hatch{fill:url(#changes-hatch);stroke:none}
#changes .badge.change-changed{background:#b35c00;color:#fff}
#changes .what{margin-left:.6em;color:#555}
#changes[data-filter="changed"] li.entry:not(.change-changed):not(.change-size-changed),
#changes[data-filter="new"] li.entry:not(.change-new),
#changes[data-filter="missing"] li.entry:not(.change-missing),
#changes[data-filter="unchanged"] li.entry:not(.change-unchanged):not(.change-not-compared){display:none}
@media print{#changes .change-counts{display:none}}
)css";

// The counts filter the block's cards; N, while the viewer is closed,
// steps through the changed cards (the page's own N takes the flagged
// ones: a changed card is one of them).
const char *const SCRIPT = R"js(
(function () {
  var block = document.getElementById('changes');
  if (!block) return;
  var buttons = Array.prototype.slice.call(block.querySelectorAll('.change-counts button'));
  var folded = block.querySelector('details.unchanged');
  buttons.forEach(function (b) {
    b.addEventListener('click', function () {
      var filter = b.getAttribute('data-filter');
      block.setAttribute('data-filter', filter);
      buttons.forEach(function (o) { o.setAttribute('aria-pressed', String(o === b)); });
      if (folded && filter === 'unchanged') folded.open = true;
    });
  });
})();
)js";

} // namespace

// Needs the displays' paths to be absolute or empty: an empty path marks a picture that does not
// exist, and the others are rewritten relative to the sheet's folder, so that sheet and pictures
// can move together.
QString render_changes_block(const RecordedComparison &comparison, const QString &save_dir,
                             const QString &language)
{
    const int lang = language_index(language);
    const auto t = [lang](Text text) { return QString::fromUtf8(TEXTS[text][size_t(lang)]); };
    const QDir sheet_dir(save_dir);
    const QString baseline_name = QFileInfo(comparison.baseline_folder).fileName();
    // Counted ahead of the cards, because the buttons that show the numbers come before them in
    // the page.
    ComparisonCounts counts;
    for (const DisplayComparison &c : comparison.displays)
        counts.add(c.outcome);

    QString html = QStringLiteral("<style>") + QLatin1String(STYLE) + QStringLiteral("</style>\n");
    // The hatch pattern, once for every overlay.
    html += QStringLiteral(
        "<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\"><defs>"
        "<pattern id=\"changes-hatch\" width=\"12\" height=\"12\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"12\" "
        "fill=\"rgba(120,120,120,.45)\"/></pattern></defs></svg>\n");
    // The section starts with the filter "changed", which has to agree with the button marked as
    // pressed below. Both values go into one arg() call, which fills them in a single pass, so a
    // "%2" inside a folder name is not taken for a mark.
    html +=
        QStringLiteral("<section class=\"batch changes\" id=\"changes\" data-filter=\"changed\" "
                       "data-baseline=\"%1\">\n<h2>%2</h2>\n<div class=\"change-counts\">")
            .arg(esc(comparison.baseline_folder), esc(t(Title).arg(baseline_name)));
    // Each key is the data-filter value that the style's rules test. With 3 changed and 1 of
    // another size, the first button shows 4.
    const std::pair<const char *, std::pair<Text, int>> filters[] = {
        {"changed", {Changed, counts.changed + counts.size_changed}},
        {"new", {New, counts.added}},
        {"missing", {Missing, counts.missing}},
        {"unchanged", {Unchanged, counts.unchanged + counts.not_compared}},
    };
    for (const auto &[key, what] : filters)
        html += QStringLiteral("<button type=\"button\" data-filter=\"%1\" aria-pressed=\"%2\">"
                               "%3 <b>%4</b></button>")
                    .arg(QLatin1String(key),
                         QLatin1String(qstrcmp(key, "changed") == 0 ? "true" : "false"),
                         esc(t(what.first)))
                    .arg(what.second);
    html += QStringLiteral("</div>\n<div class=\"hint\">") + esc(t(Hint)) +
            QStringLiteral("</div>\n<ol class=\"change-list\">\n");

    int position = 0;
    QString unchanged;
    for (const DisplayComparison &c : comparison.displays) {
        const QString key = QLatin1String(comparison_outcome_key(c.outcome));
        const bool changed = c.outcome == ComparisonOutcome::Changed;
        const QString now = c.path.isEmpty() ? QString() : sheet_dir.relativeFilePath(c.path);
        const QString before =
            c.baseline_path.isEmpty() ? QString() : sheet_dir.relativeFilePath(c.baseline_path);
        // The key doubles as the class suffix that style and filters match. Only Changed gets
        // "flagged"; a display whose size changed does not.
        QString card = QStringLiteral("<li class=\"entry saved change-%1%2\" tabindex=\"0\"")
                           .arg(key, changed ? QStringLiteral(" flagged") : QString());
        // Written whenever the baseline had a picture, whatever the outcome, so a missing display
        // carries it too.
        if (!before.isEmpty())
            card += QStringLiteral(" data-pair-src=\"%1\" data-pair-caption=\"%2\" "
                                   "data-pair-kind=\"baseline\"")
                        .arg(href(before), esc(baseline_name));
        if (changed)
            card += QStringLiteral(" data-rects=\"%1\"").arg(rects_attribute(c.places));
        // Independent of the outcome: an unchanged display also tells which regions its comparison
        // passed over.
        if (!c.left_out.empty())
            card += QStringLiteral(" data-ignored=\"%1\"").arg(rects_attribute(c.left_out));
        card += QLatin1Char('>');
        // The page's viewer opens a card on its first picture link: the
        // current picture, the baseline's for a display that is missing.
        const QString shown = now.isEmpty() ? before : now;
        // With neither picture there is no link at all, as for a display that failed in this run
        // and is not in the baseline.
        if (!shown.isEmpty())
            card += QStringLiteral("<a class=\"pic\" href=\"%1\" hidden></a>").arg(href(shown));
        const Text badge = changed                                       ? Changed
                           : c.outcome == ComparisonOutcome::New         ? New
                           : c.outcome == ComparisonOutcome::Missing     ? Missing
                           : c.outcome == ComparisonOutcome::SizeChanged ? SizeChanged
                           : c.outcome == ComparisonOutcome::NotCompared ? NotCompared
                                                                         : Unchanged;
        card += QStringLiteral("<span class=\"badge change-%1\">").arg(key) + esc(t(badge)) +
                QStringLiteral("</span>");
        // The number counts all displays in recorded order, including those folded away. If the
        // third of four is unchanged, the open list shows 1, 2 and 4, and the fold shows 3.
        card +=
            QStringLiteral("<div class=\"name\"><span class=\"pos\">%1.</span>").arg(++position) +
            esc(c.name) + QStringLiteral("</div>");
        if (changed) {
            card += QStringLiteral("<span class=\"what\">") +
                    esc(t(Places).arg(share_percent(c.share)).arg(c.places.size())) +
                    QStringLiteral("</span>");
            // Asks the reader for the size only, without decoding the picture. One size serves
            // both sides, since compare_display() reports Changed only for pictures of equal size.
            const QSize size = QImageReader(c.path).size();
            card += QStringLiteral("<div class=\"sides\">");
            // The baseline comes first, so it stands on the left when both figures fit in a row.
            const std::pair<QString, QString> sides[] = {
                {before, baseline_name + QStringLiteral(" (") + t(BaselineText) + QLatin1Char(')')},
                {now, t(NowText)}};
            for (const auto &[path, caption] : sides) {
                card += QStringLiteral("<figure><a class=\"shot\" href=\"%1\"><img src=\"%1\" "
                                       "loading=\"lazy\" alt=\"%2\">")
                            .arg(href(path), esc(c.name));
                // If the current picture can no longer be read, its size is invalid; the figures
                // are still written, without outlines or hatches.
                if (size.isValid())
                    card += overlay(size, c.places, c.left_out);
                card += QStringLiteral("</a><figcaption>") + esc(caption) +
                        QStringLiteral("</figcaption></figure>");
            }
            // Outcomes other than Changed show no figures, only the recorded reason if there is
            // one.
            card += QStringLiteral("</div>");
        } else if (!c.why.isEmpty()) {
            card +=
                QStringLiteral("<span class=\"what\">") + esc(c.why) + QStringLiteral("</span>");
        }
        card += QStringLiteral("</li>\n");
        // Only Unchanged is folded away. A display that was not compared stays in the open list,
        // although the "unchanged" filter covers both.
        if (c.outcome == ComparisonOutcome::Unchanged)
            unchanged += card;
        else
            html += card;
    }
    html += QStringLiteral("</ol>\n");
    // Without unchanged displays there is no details element, which is why the script checks that
    // it found one before opening it.
    if (!unchanged.isEmpty())
        html +=
            QStringLiteral("<details class=\"unchanged\"><summary>") + esc(t(ShowUnchanged)) +
            QStringLiteral(" (%1)</summary>\n<ol class=\"change-list\">\n").arg(counts.unchanged) +
            unchanged + QStringLiteral("</ol>\n</details>\n");
    html += QStringLiteral("</section>\n<script>") + QLatin1String(SCRIPT) +
            QStringLiteral("</script>\n");
    return html;
}
