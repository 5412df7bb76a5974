#include "capture/review_sheet.h"

#include "capture/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace {

// The batches ride along in the page itself, so the next batch of the run
// can add itself without any state beside the folder.
const QByteArray DATA_OPEN = "<script type=\"application/json\" id=\"kelvane-batches\">";
const QByteArray DATA_CLOSE = "</script>";

constexpr int THUMB_WIDTH = 320;

const char *outcome_key(SheetEntry::Outcome outcome)
{
    switch (outcome) {
    case SheetEntry::Outcome::Saved:
        return "saved";
    case SheetEntry::Outcome::TypeFailed:
        return "type-failed";
    case SheetEntry::Outcome::CaptureFailed:
        return "capture-failed";
    case SheetEntry::Outcome::NotReached:
        break;
    }
    return "not-reached";
}

SheetEntry::Outcome outcome_from(const QString &key)
{
    if (key == QLatin1String("saved"))
        return SheetEntry::Outcome::Saved;
    if (key == QLatin1String("type-failed"))
        return SheetEntry::Outcome::TypeFailed;
    if (key == QLatin1String("capture-failed"))
        return SheetEntry::Outcome::CaptureFailed;
    return SheetEntry::Outcome::NotReached;
}

bool failed(const SheetEntry &e)
{
    return e.outcome == SheetEntry::Outcome::TypeFailed ||
           e.outcome == SheetEntry::Outcome::CaptureFailed;
}

QJsonObject to_json(const SheetBatch &batch)
{
    QJsonArray entries;
    for (const SheetEntry &e : batch.entries) {
        QJsonObject o{{"name", e.name}, {"outcome", QLatin1String(outcome_key(e.outcome))}};
        if (!e.file.isEmpty())
            o.insert("file", e.file);
        if (e.width > 0 && e.height > 0) {
            o.insert("width", e.width);
            o.insert("height", e.height);
        }
        if (!e.error.isEmpty())
            o.insert("error", e.error);
        if (!e.flags.isEmpty())
            o.insert("flags", QJsonArray::fromStringList(e.flags));
        entries.append(o);
    }
    return QJsonObject{{"started", batch.started.toString(Qt::ISODateWithMs)},
                       {"ended", batch.ended.toString(Qt::ISODateWithMs)},
                       {"stopped", batch.stopped},
                       {"entries", entries}};
}

SheetBatch from_json(const QJsonObject &o)
{
    SheetBatch batch;
    batch.started = QDateTime::fromString(o.value("started").toString(), Qt::ISODateWithMs);
    batch.ended = QDateTime::fromString(o.value("ended").toString(), Qt::ISODateWithMs);
    batch.stopped = o.value("stopped").toBool();
    for (const QJsonValue &v : o.value("entries").toArray()) {
        const QJsonObject e = v.toObject();
        SheetEntry entry;
        entry.name = e.value("name").toString();
        entry.outcome = outcome_from(e.value("outcome").toString());
        entry.file = e.value("file").toString();
        entry.width = e.value("width").toInt();
        entry.height = e.value("height").toInt();
        entry.error = e.value("error").toString();
        for (const QJsonValue &f : e.value("flags").toArray())
            entry.flags << f.toString();
        batch.entries.push_back(entry);
    }
    return batch;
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
.error { color: var(--bad); } .not-reached { color: #888; }
ul.flags { margin: 2px 0 0; padding-left: 1.2em; color: var(--doubt); }
body[data-show="doubtful"] li.entry:not(.failed):not(.flagged),
body[data-show="failed"] li.entry:not(.failed),
body[data-show="flagged"] li.entry:not(.flagged) { display: none; }
)css";

const char *SCRIPT = R"js(
(function () {
  var select = document.getElementById('show');
  // index.html#failed (or #flagged, #doubtful) opens with that filter.
  var wanted = decodeURIComponent(location.hash.slice(1));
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

void render_entry(QString &html, const SheetEntry &e, int position)
{
    QStringList classes{QStringLiteral("entry"), QLatin1String(outcome_key(e.outcome))};
    if (failed(e))
        classes << QStringLiteral("failed");
    if (!e.flags.isEmpty())
        classes << QStringLiteral("flagged");
    html += QStringLiteral("<li class=\"%1\">").arg(classes.join(QLatin1Char(' ')));
    if (e.outcome == SheetEntry::Outcome::Saved && !e.file.isEmpty()) {
        const QString link = href(e.file);
        QString size;
        if (e.width > 0 && e.height > 0)
            size = QStringLiteral(" width=\"%1\" height=\"%2\"")
                       .arg(THUMB_WIDTH)
                       .arg(std::max(1, int(qint64(e.height) * THUMB_WIDTH / e.width)));
        html += QStringLiteral("<a href=\"%1\"><img src=\"%1\" loading=\"lazy\" alt=\"%2\"%3></a>")
                    .arg(link, esc(e.file), size);
    }
    html += QStringLiteral("<div class=\"name\"><span class=\"pos\">%1.</span>").arg(position) +
            esc(e.name) + QStringLiteral("</div>");
    switch (e.outcome) {
    case SheetEntry::Outcome::Saved:
        html += QStringLiteral("<div class=\"file\">") + esc(e.file) + QStringLiteral("</div>");
        break;
    case SheetEntry::Outcome::TypeFailed:
        html += QStringLiteral("<div class=\"error\">Typing failed: ") + esc(e.error) +
                QStringLiteral("</div>");
        break;
    case SheetEntry::Outcome::CaptureFailed:
        html += QStringLiteral("<div class=\"error\">Capture failed: ") + esc(e.error) +
                QStringLiteral("</div>");
        break;
    case SheetEntry::Outcome::NotReached:
        html += QStringLiteral("<div class=\"not-reached\">Not captured: the batch was stopped "
                               "first</div>");
        break;
    }
    if (!e.flags.isEmpty()) {
        html += QStringLiteral("<ul class=\"flags\">");
        for (const QString &flag : e.flags)
            html += QStringLiteral("<li>") + esc(flag) + QStringLiteral("</li>");
        html += QStringLiteral("</ul>");
    }
    html += QStringLiteral("</li>\n");
}

} // namespace

int SheetBatch::saved() const
{
    return int(std::count_if(entries.begin(), entries.end(), [](const SheetEntry &e) {
        return e.outcome == SheetEntry::Outcome::Saved;
    }));
}

int SheetBatch::failed() const
{
    return int(std::count_if(entries.begin(), entries.end(), ::failed));
}

int SheetBatch::flagged() const
{
    return int(std::count_if(entries.begin(), entries.end(),
                             [](const SheetEntry &e) { return !e.flags.isEmpty(); }));
}

std::vector<SheetBatch> read_sheet_batches(const QString &sheet_path)
{
    QFile file(sheet_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = file.readAll();
    const qsizetype open = page.indexOf(DATA_OPEN);
    if (open < 0)
        return {};
    const qsizetype begin = open + DATA_OPEN.size();
    const qsizetype end = page.indexOf(DATA_CLOSE, begin);
    if (end < 0)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(page.mid(begin, end - begin));
    std::vector<SheetBatch> batches;
    for (const QJsonValue &v : doc.object().value("batches").toArray())
        batches.push_back(from_json(v.toObject()));
    return batches;
}

QByteArray render_review_sheet(const std::vector<SheetBatch> &batches, const QString &folder)
{
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width\">\n"
                           "<title>Review sheet: ") +
            esc(QFileInfo(folder).fileName()) + QStringLiteral("</title>\n<style>") +
            QLatin1String(STYLE) + QStringLiteral("</style>\n</head>\n<body data-show=\"all\">\n");
    html += QStringLiteral("<header>\n<h1>Review sheet</h1>\n<div class=\"folder\">") +
            esc(QDir::toNativeSeparators(folder)) + QStringLiteral("</div>\n");
    html += QStringLiteral("<label>Show <select id=\"show\">"
                           "<option value=\"all\">every display</option>"
                           "<option value=\"doubtful\">only failed or flagged</option>"
                           "<option value=\"failed\">only failed</option>"
                           "<option value=\"flagged\">only flagged</option>"
                           "</select></label>\n</header>\n");
    for (int b = int(batches.size()) - 1; b >= 0; --b) {
        const SheetBatch &batch = batches[size_t(b)];
        html += QStringLiteral("<section class=\"batch\" id=\"batch-%1\">\n").arg(b + 1);
        html += QStringLiteral("<h2>Batch %1: %2 to %3</h2>\n")
                    .arg(b + 1)
                    .arg(when(batch.started), when(batch.ended));
        html +=
            QStringLiteral("<div class=\"summary\"><span class=\"total\">Total: %1</span>"
                           "<span class=\"saved\">Saved: %2</span>"
                           "<span class=\"failed\">Failed: %3</span>"
                           "<span class=\"flagged\">Flagged: %4</span>"
                           "<span class=\"stopped\">%5</span></div>\n")
                .arg(batch.entries.size())
                .arg(batch.saved())
                .arg(batch.failed())
                .arg(batch.flagged())
                .arg(batch.stopped ? QStringLiteral("Stopped") : QStringLiteral("Ran to the end"));
        html += QStringLiteral("<ol class=\"entries\">\n");
        for (size_t i = 0; i < batch.entries.size(); ++i)
            render_entry(html, batch.entries[i], int(i) + 1);
        html += QStringLiteral("</ol>\n</section>\n");
    }
    html += QStringLiteral("<script>") + QLatin1String(SCRIPT) + QStringLiteral("</script>\n");

    QJsonArray data;
    for (const SheetBatch &batch : batches)
        data.append(to_json(batch));
    // "<" never appears inside the data, so no text in it can close the
    // script element early; JSON reads \u003c back as "<".
    QByteArray json = QJsonDocument(QJsonObject{{"batches", data}}).toJson(QJsonDocument::Compact);
    json.replace("<", "\\u003c");
    QByteArray page = html.toUtf8();
    page += DATA_OPEN + json + DATA_CLOSE + "\n</body>\n</html>\n";
    return page;
}

QString write_review_sheet(const QString &save_dir, const SheetBatch &batch)
{
    const QString path = QDir(save_dir).filePath(REVIEW_SHEET_NAME);
    std::vector<SheetBatch> batches = read_sheet_batches(path);
    batches.push_back(batch);
    write_whole_file_replacing(path, render_review_sheet(batches, save_dir));
    return path;
}
