// The review sheet of a run: written by each batch into its output folder,
// newest batch first, names and errors shown as written, every link to a
// picture that exists, nothing loaded from outside; and a real browser
// (headless Chromium, where it is installed) renders it with its filter.
// The sheet's own words follow the interface language of each batch's start.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "records/batch_recorder.h"
#include "capture/picture_checks.h"
#include "sheet/review_sheet.h"
#include "records/review_sheet_reasons.h"
#include "records/batch_recorder.h"
#include "records/output_folder.h"
#include "records/review_sheet_records.h"
#include "files/whole_file.h"
#include "sheet/review_sheet_render.h"
#include "sheet/run_results.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// Records as earlier versions wrote them, whole at the batch's end: a head
// line with the batch's waits, its end and its number of entries, then a
// line per entry. The tool no longer writes them; it still reads them.
QByteArray old_records_head_line(const SheetBatch &batch)
{
    QJsonArray waits;
    for (const SheetWait &w : batch.waits)
        waits.append(QJsonDocument::fromJson(wait_record_line(w)).object().value("wait"));
    return QJsonDocument(QJsonObject{{"language", batch.language},
                                     {"started", batch.started.toString(Qt::ISODateWithMs)},
                                     {"ended", batch.ended.toString(Qt::ISODateWithMs)},
                                     {"stopped", batch.stopped},
                                     {"entries", qint64(batch.entries.size())},
                                     {"waits", waits}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

void write_old_batch_records(const QString &path, const SheetBatch &batch)
{
    WholeFileWriter file(path);
    QByteArray out = old_records_head_line(batch);
    for (const SheetEntry &e : batch.entries)
        out += entry_record_line(e);
    file.write(out.constData(), size_t(out.size()));
    file.commit();
}

// Records the batch beside the sheet in the earlier versions' format and
// writes the sheet whole, as those versions did at a batch's end.
SheetWritten write_review_sheet(const QString &save_dir, const SheetBatch &batch)
{
    const OutputFolder folder(save_dir);
    folder.make_records_dir();
    const std::vector<int> earlier = folder.batch_numbers();
    const int number = earlier.empty() ? 1 : earlier.back() + 1;
    write_old_batch_records(folder.records(number), batch);
    write_batch_part(folder.part(number), batch, number);
    return rebuild_review_sheet(save_dir, batch.language, {}, false);
}

const QString CAPTURE_ERROR = QStringLiteral("<i>grab</i> & gone");

QStringList first_batch()
{
    return {"<b>x</b>.htm", "a&b.htm",       "#1.htm",     "50%.htm",
            "a?b.htm",      "two words.htm", "画面 一.htm"};
}

QStringList second_batch()
{
    return {"#1.htm", "50%.htm"};
}

// Runs one batch over the panel into `dir`; returns its log.
QStringList run_batch(KelvaneDesktop &k, KelvaneCaptureFrame &panel, const QString &dir,
                      const QStringList &names)
{
    CaptureWorker worker(names, dir, 0.2, true, true, &panel);
    WorkerRecord record(&worker);
    worker.start();
    if (!QTest::qWaitFor([&] { return record.finished.has_value(); }, 30000))
        return {};
    worker.wait();
    QCoreApplication::processEvents();
    Q_UNUSED(k);
    return record.log;
}

QString read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The display names as the page shows them, in page order: the text of each
// entry's name line after its position number.
QStringList shown_names(const QString &html)
{
    static const QRegularExpression name(
        QStringLiteral("<div class=\"name\"><span class=\"pos\">\\d+\\.</span>(.*?)</div>"));
    QStringList names;
    for (auto it = name.globalMatch(html); it.hasNext();)
        names << QTextDocumentFragment::fromHtml(it.next().captured(1)).toPlainText();
    return names;
}

// A batch's counts on the sheet, as its four buttons say them: saved and
// clean, to check, failed, not captured.
struct Counts {
    int clean = -1, flagged = -1, failed = -1, not_reached = -1;
    bool operator==(const Counts &o) const
    {
        return clean == o.clean && flagged == o.flagged && failed == o.failed &&
               not_reached == o.not_reached;
    }
};

char *toString(const Counts &c)
{
    return qstrdup(QStringLiteral("clean %1, to check %2, failed %3, not captured %4")
                       .arg(c.clean)
                       .arg(c.flagged)
                       .arg(c.failed)
                       .arg(c.not_reached)
                       .toUtf8());
}

Counts sheet_counts(const QString &html, int batch)
{
    Counts counts;
    static const QRegularExpression count(QStringLiteral(
        "data-filter=\"([a-z-]+)\" data-batch=\"batch-(\\d+)\"[^>]*><span>[^<]*?(\\d+)</span>"));
    for (auto it = count.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2).toInt() != batch)
            continue;
        const int n = m.captured(3).toInt();
        const QString filter = m.captured(1);
        (filter == "clean"     ? counts.clean
         : filter == "flagged" ? counts.flagged
         : filter == "failed"  ? counts.failed
                               : counts.not_reached) = n;
    }
    return counts;
}

QStringList links(const QString &html)
{
    static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    QStringList found;
    for (auto it = link.globalMatch(html); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

#ifndef _WIN32
// Headless Chromium driven through its DevTools pipe
// (--remote-debugging-pipe: commands go in on the browser's descriptor 3,
// answers and events come out on 4, each a JSON text ended by a NUL), so
// that a page gets real clicks and keys.
class DevToolsBrowser
{
public:
    ~DevToolsBrowser()
    {
        for (int &fd : {std::ref(to_[0]), std::ref(to_[1]), std::ref(from_[0]), std::ref(from_[1])})
            if (fd >= 0)
                ::close(fd);
        process_.kill();
        process_.waitForFinished(10000);
    }

    bool start(const QString &chromium, const QString &profile)
    {
        if (::pipe2(to_, O_CLOEXEC) != 0 || ::pipe2(from_, O_CLOEXEC) != 0)
            return false;
        const int commands = to_[0], answers = from_[1];
        process_.setChildProcessModifier([commands, answers] {
            // Above the low numbers first, as either may be 3 or 4 already.
            const int in = ::fcntl(commands, F_DUPFD, 10), out = ::fcntl(answers, F_DUPFD, 10);
            ::dup2(in, 3);
            ::dup2(out, 4);
        });
        QStringList args{"--headless",
                         "--disable-gpu",
                         "--disable-quic",
                         "--no-first-run",
                         "--disable-background-networking",
                         "--disable-component-update",
                         "--disable-sync",
                         "--hide-scrollbars",
                         "--user-data-dir=" + profile,
                         "--remote-debugging-pipe",
                         "about:blank"};
        if (::geteuid() == 0)
            args.prepend(QStringLiteral("--no-sandbox"));
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(chromium, args);
        if (!process_.waitForStarted(30000))
            return false;
        ::close(to_[0]);
        ::close(from_[1]);
        to_[0] = from_[1] = -1;
        return true;
    }

    // The command's result; nullopt, with the reason in error(), when it
    // failed or got no answer in time. Events are passed over.
    std::optional<QJsonObject> call(const QString &method, const QJsonObject &params = {},
                                    const QString &session = {})
    {
        const int id = next_id_++;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            message.insert("sessionId", session);
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n =
                ::write(to_[1], bytes.constData() + sent, size_t(bytes.size() - sent));
            if (n <= 0) {
                error_ = QStringLiteral("the browser's pipe is closed");
                return std::nullopt;
            }
            sent += n;
        }
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (qsizetype end; (end = buffer_.indexOf('\0')) >= 0;) {
                const QJsonObject answer = QJsonDocument::fromJson(buffer_.left(end)).object();
                buffer_.remove(0, end + 1);
                if (answer.value("id").toInt() != id)
                    continue;
                if (answer.contains("error")) {
                    error_ = method + ": " +
                             QString::fromUtf8(QJsonDocument(answer.value("error").toObject())
                                                   .toJson(QJsonDocument::Compact));
                    return std::nullopt;
                }
                return answer.value("result").toObject();
            }
            const qint64 left = 60000 - timer.elapsed();
            pollfd wait{from_[0], POLLIN, 0};
            if (left <= 0 || ::poll(&wait, 1, int(left)) <= 0) {
                error_ = method + ": no answer";
                return std::nullopt;
            }
            char chunk[64 * 1024];
            const ssize_t n = ::read(from_[0], chunk, sizeof chunk);
            if (n <= 0) {
                error_ = method + ": the browser ended";
                return std::nullopt;
            }
            buffer_.append(chunk, n);
        }
    }

    QString error() const { return error_; }

private:
    QProcess process_;
    int to_[2] = {-1, -1};
    int from_[2] = {-1, -1};
    QByteArray buffer_;
    int next_id_ = 1;
    QString error_;
};

// One page of that browser: script, keys and clicks as a user gives them.
class BrowserPage
{
public:
    BrowserPage(DevToolsBrowser &browser, const QString &url) : browser_(browser)
    {
        const auto target = browser_.call("Target.createTarget", {{"url", "about:blank"}});
        if (!target)
            return;
        const auto attached = browser_.call(
            "Target.attachToTarget", {{"targetId", target->value("targetId")}, {"flatten", true}});
        if (!attached)
            return;
        session_ = attached->value("sessionId").toString();
        call("Emulation.setDeviceMetricsOverride",
             {{"width", 1280}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}});
        call("Page.navigate", {{"url", url}});
        ready_ = QTest::qWaitFor(
            [this] { return eval("document.readyState === 'complete'").toBool(); }, 30000);
    }

    bool ready() const { return ready_; }

    std::optional<QJsonObject> call(const QString &method, const QJsonObject &params = {})
    {
        return browser_.call(method, params, session_);
    }

    // The value of a script expression, promises awaited.
    QJsonValue eval(const QString &expression)
    {
        const auto result =
            call("Runtime.evaluate",
                 {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
        return result ? result->value("result").toObject().value("value") : QJsonValue();
    }

    // With `modifiers` as DevTools counts them: 8 is Shift.
    void key(const QString &key, const QString &code, int virtual_key, const QString &text = {},
             int modifiers = 0)
    {
        QJsonObject press{{"type", text.isEmpty() ? "rawKeyDown" : "keyDown"},
                          {"key", key},
                          {"code", code},
                          {"windowsVirtualKeyCode", virtual_key},
                          {"modifiers", modifiers}};
        if (!text.isEmpty())
            press.insert("text", text);
        call("Input.dispatchKeyEvent", press);
        call("Input.dispatchKeyEvent", {{"type", "keyUp"},
                                        {"key", key},
                                        {"code", code},
                                        {"windowsVirtualKeyCode", virtual_key},
                                        {"modifiers", modifiers}});
    }

    // Letters, digits and the few signs a display name has, typed a key at
    // a time into what has the focus.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            const QString one(c);
            const QChar upper = c.toUpper();
            const QString code = c.isDigit()    ? QStringLiteral("Digit") + one
                                 : c.isLetter() ? QStringLiteral("Key") + upper
                                                : QString();
            key(one, code, c.isLetterOrNumber() ? upper.unicode() : 0, one);
        }
    }

    // The middle of the element, scrolled into view; empty when it is not there.
    QJsonObject middle(const QString &selector)
    {
        return eval(QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) "
                                   "return null; e.scrollIntoView({block: 'nearest'}); var r = "
                                   "e.getBoundingClientRect(); return {x: r.x + r.width / 2, y: "
                                   "r.y + r.height / 2}; })()")
                        .arg(js_string(selector)))
            .toObject();
    }

    // The left button pressed in the middle of the element, moved by
    // (dx, dy) in steps and let go.
    bool drag(const QString &selector, double dx, double dy)
    {
        const QJsonObject at = middle(selector);
        if (at.isEmpty())
            return false;
        const double x = at.value("x").toDouble(), y = at.value("y").toDouble();
        const auto mouse = [this](const char *type, double mx, double my) {
            call("Input.dispatchMouseEvent",
                 {{"type", type}, {"x", mx}, {"y", my}, {"button", "left"}, {"clickCount", 1}});
        };
        mouse("mouseMoved", x, y);
        mouse("mousePressed", x, y);
        for (int i = 1; i <= 4; ++i)
            mouse("mouseMoved", x + dx * i / 4, y + dy * i / 4);
        mouse("mouseReleased", x + dx, y + dy);
        return true;
    }

    bool wheel(const QString &selector, double dx, double dy)
    {
        const QJsonObject at = middle(selector);
        if (at.isEmpty())
            return false;
        call("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                          {"x", at.value("x")},
                                          {"y", at.value("y")},
                                          {"deltaX", dx},
                                          {"deltaY", dy}});
        return true;
    }

    // A left click in the middle of the element, scrolled into view first.
    bool click(const QString &selector)
    {
        const QJsonObject box =
            eval(QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) return "
                                "null; e.scrollIntoView({block: 'center'}); var r = "
                                "e.getBoundingClientRect(); return {x: r.x + r.width / 2, y: r.y + "
                                "r.height / 2}; })()")
                     .arg(js_string(selector)))
                .toObject();
        if (box.isEmpty())
            return false;
        for (const char *type : {"mouseMoved", "mousePressed", "mouseReleased"})
            call("Input.dispatchMouseEvent", {{"type", type},
                                              {"x", box.value("x")},
                                              {"y", box.value("y")},
                                              {"button", "left"},
                                              {"clickCount", 1}});
        return true;
    }

    bool screenshot(const QString &path)
    {
        const auto shot = call("Page.captureScreenshot", {{"format", "png"}});
        QFile file(path);
        return shot && file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray::fromBase64(shot->value("data").toString().toLatin1())) > 0;
    }

    static QString js_string(const QString &text)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    }

private:
    DevToolsBrowser &browser_;
    QString session_;
    bool ready_ = false;
};

// What the viewer shows, once its pictures have loaded: open or not, the
// name, the position among the cards shown, the badge, the picture beside
// it and whether every picture and mark loaded.
const char *VIEWER_STATE = R"js(
(async function () {
  var v = document.getElementById('viewer');
  var imgs = Array.prototype.slice.call(v.querySelectorAll('img'));
  await Promise.all(imgs.map(function (i) { return i.decode().catch(function () {}); }));
  function loaded(sel) {
    return Array.prototype.map.call(v.querySelectorAll(sel), function (i) {
      return decodeURIComponent(i.getAttribute('src')) + (i.naturalWidth > 0 ? '' : ' (not loaded)');
    });
  }
  return {
    open: !v.hidden,
    name: v.querySelector('.vname').textContent,
    position: v.querySelector('.position').textContent,
    badge: v.querySelector('.bar .badge').textContent,
    beside: v.querySelector('figure.b').hidden ? '' : v.querySelector('figure.b figcaption').textContent,
    pictures: loaded('img.main'),
    marks: loaded('img.marks'),
    legend: !v.querySelector('.legend').hidden,
    show: document.body.getAttribute('data-show'),
    hash: location.hash,
    focused: document.activeElement.classList.contains('entry') ?
        document.activeElement.querySelector('.name').lastChild.textContent : null
  };
})()
)js";

// The names of the cards a user sees, in page order.
const char *VISIBLE_CARDS = R"js(
Array.prototype.filter.call(document.querySelectorAll('li.entry'), function (c) {
  return c.offsetParent !== null;
}).map(function (c) { return c.querySelector('.name').lastChild.textContent; })
)js";

// How the viewer shows its pair: the mode, the pictures in the order they
// are stacked or placed, the slider's place, whether the pictures are at
// their own size and where the first pane is panned to, and what is marked.
const char *COMPARE_STATE = R"js(
(async function () {
  var v = document.getElementById('viewer');
  var imgs = Array.prototype.slice.call(v.querySelectorAll('img'));
  await Promise.all(imgs.map(function (i) { return i.decode().catch(function () {}); }));
  var shown = function (e) { return e && getComputedStyle(e).display !== 'none'; };
  var main = v.querySelector('figure.a img.main'), frame = v.querySelector('figure.a .frame');
  var top = v.querySelector('img.top');
  return {
    mode: v.getAttribute('data-mode'),
    pictures: Array.prototype.filter.call(v.querySelectorAll('img.main, img.top'), function (i) {
      return shown(i) && !i.closest('figure[hidden]');
    }).map(function (i) { return decodeURIComponent(i.getAttribute('src')); }),
    captions: Array.prototype.filter.call(v.querySelectorAll('figcaption'), function (c) {
      return !c.closest('figure[hidden]');
    }).map(function (c) { return c.textContent.trim(); }),
    clip: top ? top.style.clipPath : '',
    natural: main ? main.getBoundingClientRect().width === main.naturalWidth : false,
    left: frame.scrollLeft, top: frame.scrollTop,
    marks: Array.prototype.filter.call(v.querySelectorAll('img.marks'), shown).length,
    differs: Array.prototype.filter.call(v.querySelectorAll('svg.regions rect.differs'), shown).length,
    ignored: Array.prototype.filter.call(v.querySelectorAll('svg.regions rect.ignored'), shown).length,
    legend: !v.querySelector('.legend').hidden
  };
})()
)js";

// The batches a user sees and what the page says of those it hides.
const char *SHOWN_BATCHES = R"js(
({
  batches: Array.prototype.filter.call(document.querySelectorAll('section.batch'), function (s) {
    return s.offsetParent !== null;
  }).map(function (s) { return s.id; }),
  hidden: document.getElementById('hidden-batches').textContent,
  query: document.getElementById('q').value,
  hash: location.hash
})
)js";

// The lowest contrast of any status text on the page (badges, counts, a
// pressed count, errors, doubts), against what is behind it, and its place.
const char *LOWEST_CONTRAST = R"js(
(function () {
  function rgb(text) {
    var m = text.match(/[\d.]+/g).map(Number);
    return { c: m.slice(0, 3), a: m.length > 3 ? m[3] : 1 };
  }
  function lum(c) {
    return c.map(function (v) { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); })
        .reduce(function (s, v, k) { return s + v * [0.2126, 0.7152, 0.0722][k]; }, 0);
  }
  var probe = document.createElement('div');
  probe.style.background = 'Canvas';
  document.body.appendChild(probe);
  var canvas = rgb(getComputedStyle(probe).backgroundColor).c;
  probe.remove();
  function behind(e) {
    for (; e; e = e.parentElement) {
      var b = rgb(getComputedStyle(e).backgroundColor);
      if (b.a > 0.5) return b.c;
    }
    return canvas;
  }
  var worst = { ratio: 99, what: '' };
  document.querySelectorAll('.badge, button.count span, .error, ul.flags li, .interrupted, .not-reached-why, .hint, .attempts, ul.waits li')
      .forEach(function (e) {
        if (!e.textContent.trim() || e.offsetParent === null) return;
        var a = lum(rgb(getComputedStyle(e).color).c), b = lum(behind(e));
        var ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        if (ratio < worst.ratio) worst = { ratio: ratio, what: e.className + ' ' + e.textContent };
      });
  return worst;
})()
)js";

// A page of a sheet in a browser of its own.
struct SheetInBrowser {
    QTemporaryDir profile;
    DevToolsBrowser browser;
    std::unique_ptr<BrowserPage> page;
};

bool open_sheet(SheetInBrowser &b, const QString &path, const QString &fragment)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty() || !b.browser.start(chromium, b.profile.path()))
        return false;
    b.page = std::make_unique<BrowserPage>(
        b.browser, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + fragment);
    return b.page->ready();
}

#endif

QStringList string_list(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

} // namespace

char *toString(const Reason &r)
{
    return qstrdup((reason_key(r.code) + u'(' + r.args.join(QStringLiteral(", ")) + u')').toUtf8());
}

class TestReviewSheet : public QObject
{
    Q_OBJECT

    QTemporaryDir out;
    QString sheet;
    // Batch 1, then batch 2, as the worker was given them.
    const QStringList first = first_batch();
    const QStringList second = second_batch();
    QStringList first_log;

private slots:
    // Two batches of one run into one folder.
    void initTestCase()
    {
        KelvaneDesktop k;
        KelvaneCaptureFrame panel(nullptr, k.desktop);
        lock_panel(panel);
        panel.tr_mgr.set_language(QStringLiteral("en_US"));
        // Kelvane knows no "a?b": it keeps showing the display before, its
        // live values changed.
        k.desktop.set_unknown_commands({QStringLiteral("a?b.htm")});
        k.desktop.add_live_region(k.hwnd, Rect{300, 40, 380, 56}, 0.05);
        k.desktop.add_live_region(k.hwnd, Rect{900, 500, 1020, 520}, 0.05);
        // Each name is grabbed twice, shortly before its interval ends and
        // for its picture: the fourth grab is a&b's picture.
        auto grabs = std::make_shared<std::atomic<int>>(0);
        k.desktop.fail_when(
            [grabs](const QString &line) {
                return line.startsWith(QLatin1String("GrabScreen")) && ++*grabs == 4;
            },
            CAPTURE_ERROR);
        first_log = run_batch(k, panel, out.path(), first);
        QVERIFY(!first_log.isEmpty());
        k.desktop.clear_failures();
        // The user switched the interface to Japanese between the batches.
        panel.tr_mgr.set_language(QStringLiteral("ja_JP"));
        QVERIFY(!run_batch(k, panel, out.path(), second).isEmpty());
        sheet = out.filePath(QStringLiteral("index.html"));
    }

    void batch_logs_its_doubts_and_its_sheet()
    {
        QVERIFY(first_log.contains("Capture Err(a&b.htm): " + CAPTURE_ERROR));
        QVERIFY(
            first_log.contains(QStringLiteral("Check(a?b.htm): same as 50%.htm (99.8% alike)")));
        QCOMPARE(first_log.mid(first_log.size() - 2),
                 (QStringList{"Review sheet: " + QDir::toNativeSeparators(sheet), "End Sequence"}));
    }

    void sheet_shows_every_name_as_written_newest_batch_first()
    {
        const QString html = read_all(sheet);
        QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE html>")));
        QCOMPARE(shown_names(html), second + first);
        // Nothing a name or an error holds became markup.
        QVERIFY(!html.contains(QLatin1String("<b>x")));
        QVERIFY(!html.contains(QLatin1String("<i>grab")));
        QVERIFY(html.contains(QLatin1String("&lt;i&gt;grab&lt;/i&gt; &amp; gone")));
        QVERIFY(html.indexOf(QLatin1String("<h2>バッチ 2: ")) <
                html.indexOf(QLatin1String("<h2>Batch 1: ")));
        // Each batch in the language of its start; the page around them in
        // the newest one's.
        QVERIFY(html.contains(QLatin1String("<span class=\"total\">Total: 7</span>"
                                            "<span class=\"saved\">Saved: 6</span>")));
        QCOMPARE(sheet_counts(html, 1), (Counts{5, 1, 1, 0}));
        QVERIFY(html.contains(QStringLiteral("<span class=\"total\">合計: 2</span>")));
        QVERIFY(html.contains(QStringLiteral("保存済み・問題なし: 2")));
        QVERIFY(html.contains(QStringLiteral("<html lang=\"ja\">")));
        QVERIFY(html.contains(QStringLiteral("<h1>キャプチャ確認シート</h1>")));
        QVERIFY(html.contains(
            QLatin1String("Capture failed: <br><small class=\"detail\">&lt;i&gt;grab")));
        // The records the next batch builds on read back as they were.
        QStringList problems;
        const std::vector<SheetBatch> batches = read_sheet_batches(out.path(), &problems);
        QCOMPARE(problems, QStringList{});
        QCOMPARE(batches.size(), size_t(2));
        QCOMPARE(batches[0].language, QStringLiteral("en_US"));
        QCOMPARE(batches[1].language, QStringLiteral("ja_JP"));
        QCOMPARE(batches[0].entries.size(), size_t(first.size()));
        QCOMPARE(batches[0].entries[1].error, CAPTURE_ERROR);
        QCOMPARE(batches[0].entries[4].flags, QStringList{"same as 50%.htm (99.8% alike)"});
        // Kept as codes for the sheet's language, with the picture's
        // differing pixels marked for the side-by-side view.
        QCOMPARE(batches[0].entries[4].flag_reasons.size(), size_t(1));
        QCOMPARE(batches[0].entries[4].flag_reasons[0],
                 (Reason{ReasonCode::Same, {"50%.htm", "99.8"}}));
        const QString marks = batches[0].entries[4].difference;
        QVERIFY(!marks.isEmpty());
        // A mark for each 4 x 4 block of the 1920 x 1040 pictures: on the
        // live values that changed in between, nowhere else.
        const QImage mask(QDir(out.filePath(REVIEW_RECORDS_DIR)).filePath(marks));
        QCOMPARE(mask.size(), QSize(480, 260));
        int marked = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                if (qAlpha(mask.pixel(x, y)) > 0) {
                    ++marked;
                    const QPoint at(x * 4, y * 4);
                    QVERIFY2(QRect(300, 40, 80, 16).contains(at) ||
                                 QRect(900, 500, 120, 20).contains(at),
                             qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
                }
        QCOMPARE(marked, 20 * 4 + 30 * 5);
        // What the check left out (the box with the typed name, the title
        // strip) is on the record and the card, and has no mark.
        const std::vector<QRect> &ignored = batches[0].entries[4].ignored;
        QVERIFY(!ignored.empty());
        for (const QRect &r : ignored)
            for (int y = r.top() / 4; y <= r.bottom() / 4 && y < mask.height(); ++y)
                for (int x = r.left() / 4; x <= r.right() / 4 && x < mask.width(); ++x)
                    if (QRect(x * 4, y * 4, 4, 4).intersected(r) == QRect(x * 4, y * 4, 4, 4))
                        QCOMPARE(qAlpha(mask.pixel(x, y)), 0);
        QVERIFY(html.contains(QStringLiteral("data-ignored=\"[[")));
        // The viewer shows the pair from the card's attributes.
        QVERIFY(html.contains(
            QStringLiteral("data-same=\"50%.htm\" data-pair-kind=\"same\" "
                           "data-pair-caption=\"50%.htm\" "
                           "data-pair-src=\"50%25.png\" data-marks=\".review-sheet/")));
        QVERIFY(html.contains(QStringLiteral(
            "Same as <button type=\"button\" class=\"same\">50%.htm</button> (99.8% alike)")));
    }

    // Every link names, percent-encoded, a picture in the folder, and every
    // picture has its link; nothing points outside the folder.
    void links_resolve_to_the_pictures()
    {
        const QStringList found = links(read_all(sheet));
        QVERIFY(!found.isEmpty());
        QSet<QString> targets;
        for (const QString &link : found) {
            QVERIFY2(!link.contains(QRegularExpression(QStringLiteral("[#?\\s/:<>&\"]"))) &&
                         link.toLatin1() == link.toUtf8(),
                     qPrintable(link));
            const QString file = QUrl::fromPercentEncoding(link.toLatin1());
            QVERIFY2(QFileInfo(out.filePath(file)).isFile(), qPrintable(file));
            targets << file;
        }
        const QStringList pictures = QDir(out.path()).entryList({"*.png"}, QDir::Files);
        const QSet<QString> beside{"results.csv", "results.json"}; // the results to take away
        QCOMPARE(targets, QSet<QString>(pictures.begin(), pictures.end()) + beside);
        QCOMPARE(pictures.size(), 8);
        QVERIFY(pictures.contains(QStringLiteral("#1(1).png")));
        QVERIFY(
            pictures.contains(QStringLiteral("b>.png"))); // "<b>x</b>" keeps what follows its "/"
    }

    // Every word of the sheet's own is in the batch's language; what the
    // log says (names, errors, wait reasons) is shown as it was.
    void sheet_speaks_the_batch_language_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("html_lang");
        QTest::addColumn<QStringList>("words");
        // The page's words, the counts and badges, then the check reasons,
        // the error and the wait reason the tool has codes for.
        QTest::newRow("Simplified Chinese") << "zh_CN"
                                            << "zh-CN"
                                            << QStringList{"截图核对表",
                                                           "全部画面",
                                                           "第 1 批：",
                                                           "总数：4",
                                                           "已保存：1",
                                                           "失败：2",
                                                           "待检查：1",
                                                           "未截图：1",
                                                           "已保存且无问题：0",
                                                           "已停止",
                                                           "输入失败：",
                                                           "截图失败：",
                                                           "未截图：批次",
                                                           "起等待了",
                                                           "待检查</span>",
                                                           "失败</span>",
                                                           "未截图</span>",
                                                           "画面是一片空白",
                                                           "窗口“警报”挡在 Kelvane 前面",
                                                           "命令框显示的是“P9”",
                                                           "桌面已锁定",
                                                           "点击图片可放大查看"};
        QTest::newRow("English") << "en_US"
                                 << "en"
                                 << QStringList{"Review sheet",
                                                "every display",
                                                "Batch 1: ",
                                                "Total: 4",
                                                "Saved: 1",
                                                "Failed: 2",
                                                "To check: 1",
                                                "Not captured: 1",
                                                "Saved and clean: 0",
                                                "Stopped",
                                                "Typing failed: ",
                                                "Capture failed: ",
                                                "Not captured: the",
                                                "Waited from",
                                                "to check</span>",
                                                "failed</span>",
                                                "not captured</span>",
                                                "The picture is blank",
                                                "The window “Alarm” was over Kelvane",
                                                "the command box showed “P9”",
                                                "The desktop was locked",
                                                "Click a picture to see it large"};
        QTest::newRow("Traditional Chinese") << "zh_TW"
                                             << "zh-TW"
                                             << QStringList{"截圖核對表",
                                                            "全部畫面",
                                                            "第 1 批：",
                                                            "總數：4",
                                                            "已儲存：1",
                                                            "失敗：2",
                                                            "待檢查：1",
                                                            "未截圖：1",
                                                            "已儲存且無問題：0",
                                                            "已停止",
                                                            "輸入失敗：",
                                                            "截圖失敗：",
                                                            "未截圖：批次",
                                                            "起等待了",
                                                            "待檢查</span>",
                                                            "失敗</span>",
                                                            "未截圖</span>",
                                                            "畫面是一片空白",
                                                            "視窗「警報」擋在 Kelvane 前面",
                                                            "命令框顯示的是「P9」",
                                                            "桌面已鎖定",
                                                            "點選圖片可放大檢視"};
        QTest::newRow("Japanese") << "ja_JP"
                                  << "ja"
                                  << QStringList{"キャプチャ確認シート",
                                                 "すべての画面",
                                                 "バッチ 1: ",
                                                 "合計: 4",
                                                 "保存: 1",
                                                 "失敗: 2",
                                                 "要確認: 1",
                                                 "未キャプチャ: 1",
                                                 "保存済み・問題なし: 0",
                                                 "停止しました",
                                                 "入力失敗: ",
                                                 "キャプチャ失敗: ",
                                                 "未キャプチャ: 先に",
                                                 "秒待機",
                                                 "要確認</span>",
                                                 "失敗</span>",
                                                 "未キャプチャ</span>",
                                                 "画像が空白です",
                                                 "ウィンドウ「警報」が Kelvane の上に",
                                                 "名前ではなく「P9」",
                                                 "デスクトップがロックされていました",
                                                 "画像をクリックすると"};
        QTest::newRow("Korean") << "ko_KR"
                                << "ko"
                                << QStringList{"캡처 검토 시트",
                                               "모든 화면",
                                               "배치 1: ",
                                               "전체: 4",
                                               "저장: 1",
                                               "실패: 2",
                                               "확인 필요: 1",
                                               "캡처 안 됨: 1",
                                               "저장됨(문제 없음): 0",
                                               "중지됨",
                                               "입력 실패: ",
                                               "캡처 실패: ",
                                               "캡처 안 됨: 배치",
                                               "초 대기",
                                               "확인 필요</span>",
                                               "실패</span>",
                                               "캡처 안 됨</span>",
                                               "화면이 비어 있습니다",
                                               "창 “警報”이(가) Kelvane 위에",
                                               "이름 대신 “P9”",
                                               "데스크톱이 잠겨 있었습니다",
                                               "그림을 클릭하면"};
    }

    void sheet_speaks_the_batch_language()
    {
        QFETCH(QString, language);
        QFETCH(QString, html_lang);
        QFETCH(QStringList, words);
        QTemporaryDir dir;
        SheetBatch batch;
        batch.language = language;
        batch.started = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
        batch.ended = batch.started.addSecs(60);
        batch.stopped = true;
        batch.waits.push_back(
            SheetWait{batch.started.addSecs(5), 12.5, "the desktop is locked", {}});
        // A window's title is shown as it is.
        const QString alarm = language == "en_US" ? "Alarm" : language == "zh_CN" ? "警报" : "警報";
        SheetEntry saved{"画面 A.htm",
                         SheetEntry::Outcome::Saved,
                         "画面 A.png",
                         640,
                         400,
                         {},
                         {"blank picture", QStringLiteral("covered by \"%1\"").arg(alarm)},
                         {},
                         {},
                         {},
                         {}};
        SheetEntry typed{"B.htm", SheetEntry::Outcome::TypeFailed,
                         {},      0,
                         0,       "command box shows \"P9\"",
                         {},      {},
                         {},      {},
                         {}};
        // A system's message has no code: it stays as it came.
        SheetEntry grabbed{
            "C.htm", SheetEntry::Outcome::CaptureFailed, {}, 0, 0, "Grab broke", {}, {}, {}, {},
            {}};
        SheetEntry not_reached;
        not_reached.name = QStringLiteral("D.htm");
        batch.entries = {saved, typed, grabbed, not_reached};
        const QString html = read_all(write_review_sheet(dir.path(), batch).path);

        QVERIFY(html.contains(QStringLiteral("<html lang=\"%1\">").arg(html_lang)));
        for (const QString &word : words) // a badge with its tag's end, the rest as text
            QVERIFY2(html.contains(word.endsWith(QLatin1String("</span>")) ? word
                                                                           : word.toHtmlEscaped()),
                     qPrintable(word));
        for (const QString &logged : QStringList{"画面 A.htm", "Grab broke", "12.5"})
            QVERIFY2(html.contains(logged), qPrintable(logged));
        if (language != QLatin1String("en_US")) {
            const QString text = QTextDocumentFragment::fromHtml(html).toPlainText();
            for (const QString &english :
                 QStringList{"Review sheet", "every display", "only failed",
                             "to check",     "Show",          "Batch 1",
                             "Total",        "Saved",         "Failed",
                             "Stopped",      "failed:",       "Not captured",
                             "not captured", "Waited",        "blank",
                             "covered by",   "command box",   "desktop is locked",
                             "Click",        "Close",         "previous"})
                QVERIFY2(!text.contains(english), qPrintable(english));
        }
        // The same batch drawn again from its records reads the same.
        QCOMPARE(read_all(rebuild_review_sheet(dir.path(), language, {1}, false).path), html);
    }

    // Each batch's counts are of the cards it still shows: a batch cut off
    // and then continued, and one flagged and then redone, count only what
    // is left on them; every count matches its cards.
    void counts_match_the_cards_a_batch_still_shows()
    {
        QTemporaryDir dir;
        const OutputFolder folder(dir.path());
        const QStringList names{"P1.html", "P2.html", "P3.html", "P4.html", "P5.html"};
        const auto saved = [](const QString &name, const QStringList &flags = {}) {
            SheetEntry e;
            e.name = name;
            e.outcome = SheetEntry::Outcome::Saved;
            e.file = QFileInfo(name).completeBaseName() + ".png";
            e.flags = flags;
            return e;
        };
        {
            // Cut off after P1 saved and P2 failed.
            BatchRecorder cut(folder, "en_US", 5, BatchKind::Fresh);
            cut.listed(names);
            cut.decided(saved("P1.html"));
            SheetEntry failed;
            failed.name = "P2.html";
            failed.outcome = SheetEntry::Outcome::CaptureFailed;
            failed.error = "grab failed";
            cut.decided(failed);
        }
        {
            BatchRecorder continued(folder, "en_US", 4, BatchKind::Continued);
            continued.listed(names.mid(1));
            continued.decided(saved("P2.html"));
            continued.decided(saved("P3.html", {"looks like P2.html"}));
            continued.decided(saved("P4.html"));
            continued.end(QDateTime::currentDateTime(), true, {"P5.html"});
        }
        {
            BatchRecorder redo(folder, "en_US", 1, BatchKind::Redo);
            redo.listed({"P3.html"});
            redo.decided(saved("P3.html"));
            redo.end(QDateTime::currentDateTime(), false, {});
        }
        const QString sheet = read_all(rebuild_review_sheet(dir.path(), "en_US", {}, true).path);
        // batch -> [total, clean, flagged, failed, not reached], as the cards are
        const std::map<int, std::vector<int>> expected{
            {1, {2, 1, 0, 0, 1}}, {2, {3, 2, 0, 0, 1}}, {3, {1, 1, 0, 0, 0}}};
        for (const auto &[number, want] : expected) {
            const qsizetype from = sheet.indexOf(QStringLiteral("id=\"batch-%1\"").arg(number));
            QVERIFY(from >= 0);
            const QString section = sheet.mid(from, sheet.indexOf("</section>", from) - from);
            const auto count_of = [&](const QString &filter) {
                const QRegularExpressionMatch m =
                    QRegularExpression(
                        QStringLiteral("data-filter=\"%1\"[^>]*><span>[^<]*?(\\d+)</span>")
                            .arg(filter))
                        .match(section);
                return m.hasMatch() ? m.captured(1).toInt() : -1;
            };
            const QRegularExpressionMatch total =
                QRegularExpression(QStringLiteral("<span class=\"total\">[^<]*?(\\d+)</span>"))
                    .match(section);
            QVERIFY(total.hasMatch());
            const QStringList filters{"clean", "flagged", "failed", "not-reached"};
            const QString where = QStringLiteral("batch %1").arg(number);
            QCOMPARE(total.captured(1).toInt(), want[0]);
            QCOMPARE(int(section.count(QLatin1String("<li class=\"entry"))), want[0]);
            for (int i = 0; i < filters.size(); ++i) {
                QVERIFY2(count_of(filters[i]) == want[size_t(i) + 1],
                         qPrintable(where + " " + filters[i]));
                const int cards =
                    filters[i] == "clean"
                        ? int(section.count(QRegularExpression("<li class=\"entry saved\"")))
                        : int(section.count(QRegularExpression(
                              QStringLiteral("<li class=\"entry [^\"]*\\b%1\\b").arg(filters[i]))));
                QVERIFY2(cards == want[size_t(i) + 1], qPrintable(where + " cards " + filters[i]));
            }
        }
    }

    // A batch's cost does not depend on the sheet written before it, so a
    // sheet spoiled by hand loses nothing; records that cannot be read are
    // said, and their batch left out, never the whole history.
    void spoiled_sheet_and_records()
    {
        QTemporaryDir dir;
        const auto batch_of = [](const QString &name) {
            SheetBatch batch;
            batch.language = QStringLiteral("en_US");
            batch.started = batch.ended = QDateTime::currentDateTime();
            batch.entries = {SheetEntry{
                name, SheetEntry::Outcome::TypeFailed, {}, 0, 0, "x", {}, {}, {}, {}, {}}};
            return batch;
        };
        const QString path = write_review_sheet(dir.path(), batch_of("one.htm")).path;
        QCOMPARE(write_review_sheet(dir.path(), batch_of("two.htm")).problems, QStringList{});
        QFile page(path);
        QVERIFY(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write("<html><script>{\"batches\": [");
        page.close();
        QCOMPARE(shown_names(read_all(write_review_sheet(dir.path(), batch_of("three.htm")).path)),
                 (QStringList{"three.htm", "two.htm", "one.htm"}));

        // Batch 2's part of the page is gone: it is rendered again from its
        // records. Batch 1 lost its part and its records are cut short.
        const QDir records(dir.filePath(REVIEW_RECORDS_DIR));
        QVERIFY(QFileInfo(records.path()).isHidden()); // the attribute on Windows
        QVERIFY(QFile::remove(records.filePath("batch-0002.html")));
        QVERIFY(QFile::remove(records.filePath("batch-0001.html")));
        QFile cut(records.filePath("batch-0001.jsonl"));
        QVERIFY(cut.open(QIODevice::ReadWrite));
        QVERIFY(cut.resize(cut.size() - 20));
        cut.close();
        const SheetWritten written = write_review_sheet(dir.path(), batch_of("four.htm"));
        QCOMPARE(shown_names(read_all(written.path)),
                 (QStringList{"four.htm", "three.htm", "two.htm"}));
        QCOMPARE(written.problems.size(), 1);
        QVERIFY2(written.problems[0].startsWith("batch 1's records cannot be read ("),
                 qPrintable(written.problems[0]));
        QStringList problems;
        const std::vector<SheetBatch> kept = read_sheet_batches(dir.path(), &problems);
        QCOMPARE(kept.size(), size_t(3));
        QCOMPARE(problems.size(), 1);

        // Records keep any name as it was.
        const QString odd = QStringLiteral("say \"hi\"\\ \t\x01 画面.htm");
        write_review_sheet(dir.path(), batch_of(odd));
        QCOMPARE(read_sheet_batches(dir.path()).back().entries.at(0).name, odd);
    }

    // The browser's DOM of the sheet opened at `fragment`; empty with a
    // failure when it could not be had.
    QString dump_dom(const QString &chromium, const QString &fragment)
    {
        QTemporaryDir profile;
        QProcess browser;
        const QString url = QUrl::fromLocalFile(sheet).toString(QUrl::FullyEncoded) + fragment;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                 "--no-first-run", "--disable-background-networking",
                                 "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profile.path(), "--dump-dom", url});
        if (!browser.waitForFinished(120000))
            return QString();
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        if (browser.exitCode() != 0)
            qWarning("%s",
                     qPrintable(QString::fromUtf8(browser.readAllStandardError()).right(2000)));
        return browser.exitCode() == 0 ? dom : QString();
    }

    void a_browser_renders_the_sheet()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty()) {
            qInfo("SKIPPED: chromium is not installed (scripts/deps.sh browser)");
            QSKIP("chromium is not installed");
        }
        const QString all = dump_dom(chromium, QStringLiteral("#all"));
        QVERIFY(!all.isEmpty());
        QCOMPARE(shown_names(all), second + first);
        // Opened on its failed-or-flagged view, which only the page's script
        // sets: the page holds only those cards then.
        const QString dom = dump_dom(chromium, QStringLiteral("#doubtful"));
        QVERIFY(dom.contains(QLatin1String("data-show=\"doubtful\"")));
        QCOMPARE(shown_names(dom), (QStringList{"a&b.htm", "a?b.htm"}));
        const QStringList rendered = links(all), written = links(read_all(sheet));
        QCOMPARE(QSet<QString>(rendered.begin(), rendered.end()),
                 QSet<QString>(written.begin(), written.end()));
        QCOMPARE(all.count(QLatin1String("loading=\"lazy\"")), 8);

        // An address with a stray "%" (cut short, typed by hand) still
        // opens the filter it names.
        const QString malformed = dump_dom(chromium, QStringLiteral("#failed%"));
        QVERIFY(malformed.contains(QLatin1String("data-show=\"failed\"")));

        // The README's picture of a sheet comes from here:
        // KELVANE_SHEET_SCREENSHOT=docs/review-sheet.png build/tests/test_review_sheet
        const QString screenshot = qEnvironmentVariable("KELVANE_SHEET_SCREENSHOT");
        if (!screenshot.isEmpty()) {
            QTemporaryDir profile;
            QProcess browser;
            browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--hide-scrollbars",
                                     "--user-data-dir=" + profile.path(), "--window-size=1280,900",
                                     "--screenshot=" + QFileInfo(screenshot).absoluteFilePath(),
                                     QUrl::fromLocalFile(sheet).toString(QUrl::FullyEncoded)});
            QVERIFY(browser.waitForFinished(120000));
        }
    }

    // The viewer in a real browser, by clicks and keys: a card opens its
    // picture large, the arrows step through what the filter shows, N goes
    // to the next picture to check, a "same as" picture shows beside the
    // one it was compared with, both with their differing pixels marked,
    // and Escape closes. The counts filter their batch.
    void a_browser_runs_the_viewer()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty()) // said once, by a_browser_renders_the_sheet
            QSKIP("chromium is not installed");
#ifdef _WIN32
        QSKIP("the browser is driven through a POSIX pipe");
#else
        QTemporaryDir profile;
        DevToolsBrowser browser;
        QVERIFY(browser.start(chromium, profile.path()));
        BrowserPage page(browser, QUrl::fromLocalFile(sheet).toString(QUrl::FullyEncoded) + "#all");
        QVERIFY2(page.ready(), qPrintable(browser.error()));
        const auto viewer = [&page] { return page.eval(QLatin1String(VIEWER_STATE)).toObject(); };
        const auto right = [&page] { page.key("ArrowRight", "ArrowRight", 39); };
        const auto left = [&page] { page.key("ArrowLeft", "ArrowLeft", 37); };
        const auto next_to_check = [&page] { page.key("n", "KeyN", 78, "n"); };

        // Batch 2's two cards come first, then batch 1's seven: its third
        // is the fifth of nine. The viewer speaks the newest batch's
        // language, each badge its batch's.
        QVERIFY(page.click("#batch-1 li.entry:nth-child(3) img"));
        QJsonObject v = viewer();
        QCOMPARE(v.value("open").toBool(), true);
        QCOMPARE(v.value("name").toString(), QStringLiteral("#1.htm"));
        QCOMPARE(v.value("position").toString(), QStringLiteral("5 / 9"));
        QCOMPARE(v.value("badge").toString(), QStringLiteral("saved"));
        QCOMPARE(string_list(v.value("pictures")), QStringList{"#1.png"});
        QCOMPARE(v.value("beside").toString(), QString());

        right();
        QCOMPARE(viewer().value("name").toString(), QStringLiteral("50%.htm"));
        // N passes over the clean pictures to the one to check: it shows
        // beside the picture it is the same as, both marked.
        left();
        next_to_check();
        v = viewer();
        QCOMPARE(v.value("name").toString(), QStringLiteral("a?b.htm"));
        QCOMPARE(v.value("position").toString(), QStringLiteral("7 / 9"));
        QCOMPARE(v.value("badge").toString(), QStringLiteral("to check"));
        QCOMPARE(v.value("beside").toString(), QStringLiteral("50%.htm"));
        QCOMPARE(string_list(v.value("pictures")), (QStringList{"a?b.png", "50%.png"}));
        const QStringList marks = string_list(v.value("marks"));
        QCOMPARE(marks.size(), 2);
        QVERIFY2(marks[0] == marks[1] && marks[0].startsWith(".review-sheet/batch-0001-") &&
                     !marks[0].contains("not loaded"),
                 qPrintable(marks.join(", ")));
        QVERIFY(v.value("legend").toBool());
        const QString picture_of_viewer = qEnvironmentVariable("KELVANE_VIEWER_SCREENSHOT");
        if (!picture_of_viewer.isEmpty())
            QVERIFY(page.screenshot(QFileInfo(picture_of_viewer).absoluteFilePath()));

        // The picture beside it is a link to its card.
        QVERIFY(page.click("#viewer figure.b button.to-card"));
        QCOMPARE(viewer().value("name").toString(), QStringLiteral("50%.htm"));
        page.key("Escape", "Escape", 27);
        v = viewer();
        QCOMPARE(v.value("open").toBool(), false);
        QCOMPARE(v.value("focused").toString(), QStringLiteral("50%.htm"));

        // So does the name in the card's Check line.
        QVERIFY(page.click("#batch-1 li.entry.flagged button.same"));
        v = viewer();
        QCOMPARE(v.value("name").toString(), QStringLiteral("a?b.htm"));
        QCOMPARE(v.value("beside").toString(), QStringLiteral("50%.htm"));
        page.key("Escape", "Escape", 27);

        // Batch 1's failures: its one failed card, and nothing else to step
        // to; N still finds the batch's picture to check.
        QVERIFY(page.click("#batch-1 button.count.failed"));
        v = viewer();
        QCOMPARE(v.value("show").toString(), QStringLiteral("failed"));
        QCOMPARE(v.value("hash").toString(), QStringLiteral("#failed/batch-1"));
        QCOMPARE(string_list(page.eval(QLatin1String(VISIBLE_CARDS))), QStringList{"a&b.htm"});
        QVERIFY(page.click("#batch-1 li.entry.failed"));
        v = viewer();
        QCOMPARE(v.value("name").toString(), QStringLiteral("a&b.htm"));
        QCOMPARE(v.value("position").toString(), QStringLiteral("1 / 1"));
        QCOMPARE(v.value("badge").toString(), QStringLiteral("failed"));
        QCOMPARE(string_list(v.value("pictures")), QStringList{});
        right();
        QCOMPARE(viewer().value("name").toString(), QStringLiteral("a&b.htm"));
        left();
        QCOMPARE(viewer().value("name").toString(), QStringLiteral("a&b.htm"));
        next_to_check();
        QCOMPARE(viewer().value("name").toString(), QStringLiteral("a?b.htm"));
        page.key("Escape", "Escape", 27);
        // The same count again shows every card.
        QVERIFY(page.click("#batch-1 button.count.failed"));
        QCOMPARE(page.eval(QLatin1String(VISIBLE_CARDS)).toArray().size(), 9);

        // A stopped batch: every name it did not reach is under the
        // failures, and under its own count.
        QTemporaryDir dir;
        SheetBatch stopped;
        stopped.language = QStringLiteral("en_US");
        stopped.started = stopped.ended = QDateTime::currentDateTime();
        stopped.stopped = true;
        for (const char *name : {"A.htm", "B.htm", "C.htm", "D.htm", "E.htm"}) {
            SheetEntry e;
            e.name = QString::fromLatin1(name);
            stopped.entries.push_back(e);
        }
        stopped.entries[0].outcome = SheetEntry::Outcome::Saved;
        stopped.entries[0].file = QStringLiteral("A.png");
        stopped.entries[1].outcome = SheetEntry::Outcome::TypeFailed;
        stopped.entries[1].error = QStringLiteral("command box shows \"\"");
        BrowserPage second(browser,
                           QUrl::fromLocalFile(write_review_sheet(dir.path(), stopped).path)
                                   .toString(QUrl::FullyEncoded) +
                               "#failed");
        QVERIFY2(second.ready(), qPrintable(browser.error()));
        QCOMPARE(string_list(second.eval(QLatin1String(VISIBLE_CARDS))),
                 (QStringList{"B.htm", "C.htm", "D.htm", "E.htm"}));
        QVERIFY(second.click("#batch-1 button.count.not-reached"));
        QCOMPARE(string_list(second.eval(QLatin1String(VISIBLE_CARDS))),
                 (QStringList{"C.htm", "D.htm", "E.htm"}));
        QVERIFY(second.click("#batch-1 button.count.clean"));
        QCOMPARE(string_list(second.eval(QLatin1String(VISIBLE_CARDS))), QStringList{"A.htm"});
        // N with nothing to check says so.
        second.key("n", "KeyN", 78, "n");
        QCOMPARE(second.eval("document.getElementById('note').textContent").toString(),
                 QStringLiteral("No picture to check"));
#endif
    }

    // Every pair the viewer shows, by keys, clicks, drags and the wheel:
    // side by side, a slider, a toggle that flips the two in place, 1:1
    // panned, and the marks off; what the check left out is hatched and
    // stays when the marks are off. A baseline pair that the card's
    // attributes name is shown the same way.
    void a_browser_compares_a_pair()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            QSKIP("chromium is not installed");
#ifdef _WIN32
        QSKIP("the browser is driven through a POSIX pipe");
#else
        SheetInBrowser b;
        QVERIFY2(open_sheet(b, sheet, "#all"), qPrintable(b.browser.error()));
        BrowserPage &page = *b.page;
        const auto compare = [&page] { return page.eval(QLatin1String(COMPARE_STATE)).toObject(); };
        const auto press = [&page](const char *letter) {
            const QString key = QString::fromLatin1(letter);
            page.key(key, "Key" + key.toUpper(), key.toUpper().at(0).unicode(), key);
        };
        QVERIFY(page.click("#batch-1 li.entry.flagged img"));
        QJsonObject c = compare();
        QCOMPARE(c.value("mode").toString(), QStringLiteral("side"));
        QCOMPARE(string_list(c.value("pictures")), (QStringList{"a?b.png", "50%.png"}));
        QCOMPARE(c.value("marks").toInt(), 2);

        // The slider: this picture over the other, cut where the line is.
        press("l");
        c = compare();
        QCOMPARE(c.value("mode").toString(), QStringLiteral("slider"));
        QCOMPARE(string_list(c.value("pictures")), (QStringList{"50%.png", "a?b.png"}));
        QCOMPARE(c.value("clip").toString(), QStringLiteral("inset(0px 0px 0px 50%)"));
        QCOMPARE(string_list(c.value("captions")).size(), 1);
        QVERIFY(page.drag("#viewer figure.a .pic", -150, 0));
        const QString dragged = compare().value("clip").toString();
        QVERIFY2(dragged != "inset(0px 0px 0px 50%)" && dragged.startsWith("inset(0px 0px 0px "),
                 qPrintable(dragged));
        QCOMPARE(compare().value("mode").toString(), QStringLiteral("slider")); // still open
        // Pictures of the modes for a look: KELVANE_COMPARE_SCREENSHOTS=<folder>
        const QString shots = qEnvironmentVariable("KELVANE_COMPARE_SCREENSHOTS");
        const auto shot = [&](const char *name) {
            if (!shots.isEmpty())
                QVERIFY(page.screenshot(QDir(shots).filePath(QLatin1String(name))));
        };
        shot("slider.png");

        // The toggle: one picture, flipped in place by the key.
        press("t");
        QCOMPARE(string_list(compare().value("pictures")), QStringList{"a?b.png"});
        press("t");
        c = compare();
        QCOMPARE(string_list(c.value("pictures")), QStringList{"50%.png"});
        QCOMPARE(string_list(c.value("captions")), QStringList{"50%.htm"});
        press("t");
        QCOMPARE(string_list(compare().value("pictures")), QStringList{"a?b.png"});

        // 1:1, panned by the wheel, a drag and the keys.
        press("z");
        c = compare();
        QVERIFY(c.value("natural").toBool());
        QCOMPARE(c.value("left").toInt(), 0);
        shot("zoom.png");
        QVERIFY(page.wheel("#viewer figure.a .frame", 0, 200));
        QVERIFY(QTest::qWaitFor([&] { return compare().value("top").toDouble() > 0; }, 5000));
        QVERIFY(page.drag("#viewer figure.a .frame", -300, 0));
        QVERIFY(compare().value("left").toDouble() >= 290);
        const double left = compare().value("left").toDouble();
        page.key("ArrowRight", "ArrowRight", 39, {}, 8);
        QCOMPARE(compare().value("left").toDouble(), left + 120);
        QCOMPARE(page.eval("document.getElementById('viewer').hidden").toBool(), false);
        press("z");
        QVERIFY(!compare().value("natural").toBool());

        // What the check left out, hatched; where the pair differs, outlined
        // and marked until the marks are switched off.
        page.key("Escape", "Escape", 27);
        page.eval("var c = document.querySelector('#batch-1 li.entry.flagged');"
                  "c.setAttribute('data-ignored', '[[0,0,1920,30],[0,980,400,60]]');"
                  "c.setAttribute('data-rects', '[[300,40,80,16]]');");
        QVERIFY(page.click("#batch-1 li.entry.flagged img"));
        press("s");
        c = compare();
        QCOMPARE(c.value("ignored").toInt(), 4);
        QCOMPARE(c.value("differs").toInt(), 2);
        shot("regions.png");
        press("m");
        c = compare();
        QCOMPARE(c.value("marks").toInt(), 0);
        QCOMPARE(c.value("differs").toInt(), 0);
        QCOMPARE(c.value("ignored").toInt(), 4);
        QVERIFY(!c.value("legend").toBool());
        QVERIFY(page.click("#viewer .modes button.marks"));
        QCOMPARE(compare().value("marks").toInt(), 2);
        page.key("Escape", "Escape", 27);

        // A baseline pair from the card's attributes alone.
        page.eval("var c = document.querySelector('#batch-1 li.entry:nth-child(1)');"
                  "c.setAttribute('data-pair-kind', 'baseline');"
                  "c.setAttribute('data-pair-src', 'two%20words.png');"
                  "c.setAttribute('data-pair-caption', 'plant-2026-12');");
        QVERIFY(page.click("#batch-1 li.entry:nth-child(1) img"));
        c = compare();
        QCOMPARE(string_list(c.value("pictures")), (QStringList{"b>.png", "two words.png"}));
        QCOMPARE(string_list(c.value("captions")), (QStringList{"<b>x</b>.htm", "plant-2026-12"}));
        QVERIFY(page.click("#viewer .modes button[data-mode=slider]"));
        QCOMPARE(string_list(compare().value("pictures")),
                 (QStringList{"two words.png", "b>.png"}));
        // A picture alone has no pair to compare.
        page.key("ArrowRight", "ArrowRight", 39);
        QCOMPARE(string_list(compare().value("pictures")), QStringList{}); // a&b failed
        page.key("ArrowRight", "ArrowRight", 39);
        c = compare();
        QCOMPARE(c.value("mode").toString(), QStringLiteral("side"));
        QCOMPARE(string_list(c.value("pictures")), QStringList{"#1.png"});
        QCOMPARE(page.eval("document.querySelector('#viewer .modes button[data-mode=slider]')"
                           ".hidden")
                     .toBool(),
                 true);
#endif
    }

    // The search box by its key and typing, with the filters and the run's
    // counts; a page-wide filter shows only the batches with cards under it
    // and says how many it hides; the address keeps all of it.
    void a_browser_searches_and_filters()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            QSKIP("chromium is not installed");
#ifdef _WIN32
        QSKIP("the browser is driven through a POSIX pipe");
#else
        SheetInBrowser b;
        QVERIFY2(open_sheet(b, sheet, "#all"), qPrintable(b.browser.error()));
        BrowserPage &page = *b.page;
        const auto visible = [&page] {
            return string_list(page.eval(QLatin1String(VISIBLE_CARDS)));
        };
        const auto batches = [&page] { return page.eval(QLatin1String(SHOWN_BATCHES)).toObject(); };
        page.key("/", "Slash", 191, "/");
        QCOMPARE(page.eval("document.activeElement.id").toString(), QStringLiteral("q"));
        page.type("1");
        QCOMPARE(visible(), (QStringList{"#1.htm", "#1.htm"}));
        QJsonObject shown = batches();
        QCOMPARE(shown.value("hash").toString(), QStringLiteral("#q=1"));
        QCOMPARE(string_list(shown.value("batches")), (QStringList{"batch-2", "batch-1"}));
        // Typing "n" in the box is text, not the viewer's key.
        page.type("n");
        QCOMPARE(visible(), QStringList{});
        QCOMPARE(string_list(batches().value("batches")), QStringList{});
        QVERIFY(!batches().value("hidden").toString().isEmpty());
        QCOMPARE(page.eval("document.getElementById('viewer').hidden").toBool(), true);

        // The failures of the page: batch 2 has none and is hidden, said so
        // in the sheet's language.
        page.eval("location.hash = '#failed'");
        QVERIFY(QTest::qWaitFor([&] { return visible() == QStringList{"a&b.htm"}; }, 5000));
        shown = batches();
        QCOMPARE(string_list(shown.value("batches")), QStringList{"batch-1"});
        QCOMPARE(shown.value("query").toString(), QString());
        QVERIFY2(shown.value("hidden").toString().contains(QStringLiteral("1 件")),
                 qPrintable(shown.value("hidden").toString()));
        // With a search, from the address.
        page.eval("location.hash = '#doubtful&q=A%3F'");
        QVERIFY(QTest::qWaitFor([&] { return visible() == QStringList{"a?b.htm"}; }, 5000));
        QCOMPARE(batches().value("query").toString(), QStringLiteral("A?"));
        // A batch's own filter shows that batch only and hides nothing else
        // it needs to mention.
        page.eval("location.hash = '#all'");
        QVERIFY(QTest::qWaitFor([&] { return visible().size() == 9; }, 5000));
        QCOMPARE(batches().value("hidden").toString(), QString());

        // The run's summary: each display's latest card of the run (batch 2,
        // the newest fresh batch), its counts combined with the search.
        QVERIFY(page.click("#run button.count.clean"));
        QCOMPARE(visible(), (QStringList{"#1.htm", "50%.htm"}));
        shown = batches();
        QCOMPARE(shown.value("hash").toString(), QStringLiteral("#clean/run"));
        QCOMPARE(string_list(shown.value("batches")), QStringList{"batch-2"});
        page.key("/", "Slash", 191, "/");
        page.type("5");
        QCOMPARE(visible(), QStringList{"50%.htm"});
        QCOMPARE(batches().value("hash").toString(), QStringLiteral("#clean/run&q=5"));
        QVERIFY(page.click("#run button.count.failed"));
        QCOMPARE(visible(), QStringList{});
        // Pressed again, the count shows every batch, the search kept.
        QVERIFY(page.click("#run button.count.failed"));
        QCOMPARE(visible(), (QStringList{"50%.htm", "50%.htm"}));
#endif
    }

    // Every status text reads at 4.5:1 or more, light and dark, a pressed
    // count too; printed, the sheet is its run's summary and a row per
    // display, each batch from a new page, without the viewer and tools.
    void a_browser_prints_the_sheet_and_reads_in_both_schemes()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            QSKIP("chromium is not installed");
#ifdef _WIN32
        QSKIP("the browser is driven through a POSIX pipe");
#else
        SheetInBrowser b;
        QVERIFY2(open_sheet(b, sheet, "#all"), qPrintable(b.browser.error()));
        BrowserPage &page = *b.page;
        for (const char *scheme : {"light", "dark"}) {
            const QJsonObject media{
                {"features",
                 QJsonArray{QJsonObject{{"name", "prefers-color-scheme"}, {"value", scheme}}}}};
            page.call("Emulation.setEmulatedMedia", media);
            for (const char *pressed : {"", "#batch-1 button.count.flagged"}) {
                if (*pressed)
                    QVERIFY(page.click(pressed));
                const QJsonObject worst = page.eval(QLatin1String(LOWEST_CONTRAST)).toObject();
                QVERIFY2(worst.value("ratio").toDouble() >= 4.5,
                         qPrintable(QStringLiteral("%1: %2 at %3")
                                        .arg(scheme)
                                        .arg(worst.value("ratio").toDouble())
                                        .arg(worst.value("what").toString())));
            }
            QVERIFY(page.click("#batch-1 button.count.flagged")); // every card again
        }

        page.call("Emulation.setEmulatedMedia", {{"media", "print"}});
        QCOMPARE(page.eval("[getComputedStyle(document.getElementById('viewer')).display,"
                           " getComputedStyle(document.querySelector('.tools')).display,"
                           " getComputedStyle(document.querySelector('li.entry')).display,"
                           " document.getElementById('run').getBoundingClientRect().top <"
                           " document.querySelector('section.batch').getBoundingClientRect().top]")
                     .toArray(),
                 (QJsonArray{"none", "none", "grid", true}));
        const auto pdf = page.call("Page.printToPDF", {{"preferCSSPageSize", true}});
        QVERIFY2(pdf, qPrintable(b.browser.error()));
        const QByteArray bytes = QByteArray::fromBase64(pdf->value("data").toString().toLatin1());
        QVERIFY(bytes.startsWith("%PDF"));
        // One page for the summary and batch 2, one for batch 1.
        static const QRegularExpression page_object(QStringLiteral("/Type\\s*/Page[^s]"));
        QCOMPARE(QString::fromLatin1(bytes).count(page_object), 2);
        const QString keep = qEnvironmentVariable("KELVANE_SHEET_PDF");
        if (!keep.isEmpty()) {
            QFile file(keep);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }

        // And a stopped batch's: its names not reached, a wait, an error.
        QTemporaryDir stopped_dir;
        SheetBatch stopped;
        stopped.language = QStringLiteral("en_US");
        stopped.started = stopped.ended = QDateTime::currentDateTime();
        stopped.stopped = true;
        stopped.waits.push_back(
            SheetWait{stopped.started, 3.5, QStringLiteral("Desktop locked"), {}});
        for (const char *name : {"A.htm", "B.htm", "C.htm"}) {
            SheetEntry e;
            e.name = QString::fromLatin1(name);
            stopped.entries.push_back(e);
        }
        stopped.entries[0].outcome = SheetEntry::Outcome::TypeFailed;
        stopped.entries[0].error = QStringLiteral("Kelvane did not take the name");
        BrowserPage other(b.browser,
                          QUrl::fromLocalFile(write_review_sheet(stopped_dir.path(), stopped).path)
                              .toString(QUrl::FullyEncoded));
        QVERIFY(other.ready());
        for (const char *scheme : {"light", "dark"}) {
            other.call("Emulation.setEmulatedMedia",
                       {{"features", QJsonArray{QJsonObject{{"name", "prefers-color-scheme"},
                                                            {"value", scheme}}}}});
            const QJsonObject lowest = other.eval(QLatin1String(LOWEST_CONTRAST)).toObject();
            QVERIFY2(lowest.value("ratio").toDouble() >= 4.5,
                     qPrintable(QStringLiteral("%1: %2 at %3")
                                    .arg(scheme)
                                    .arg(lowest.value("ratio").toDouble())
                                    .arg(lowest.value("what").toString())));
        }
#endif
    }

    // results.csv and results.json beside the sheet, read back: a row per
    // display of the run (the newest fresh batch and the batch that went on
    // with it), each with its latest outcome, agreeing with each other and
    // with the run's counts on the sheet.
    void results_read_back_against_the_cards()
    {
        QTemporaryDir dir;
        const QDateTime start = QDateTime::fromString("2027-01-02T06:00:00", Qt::ISODate);
        const auto entry = [](const QString &name, SheetEntry::Outcome outcome) {
            SheetEntry e;
            e.name = name;
            e.outcome = outcome;
            if (outcome == SheetEntry::Outcome::Saved)
                e.file = QFileInfo(name).completeBaseName() + ".png";
            return e;
        };
        const auto record = [&](BatchKind kind, const QStringList &names,
                                const std::vector<SheetEntry> &decided, int minutes) {
            BatchRecorder recorder(OutputFolder(dir.path()), "en_US", int(names.size()), kind);
            recorder.listed(names);
            for (const SheetEntry &e : decided)
                recorder.decided(e);
            QStringList not_reached = names;
            for (const SheetEntry &e : decided)
                not_reached.removeOne(e.name);
            recorder.end(start.addSecs(60 * minutes + 30), true, not_reached);
            return rebuild_review_sheet(dir.path(), "en_US", {recorder.number()}, true).path;
        };
        using O = SheetEntry::Outcome;
        const QString odd = QStringLiteral("say \"hi\", 画面.htm");
        // An earlier run, then this run's fresh batch, stopped, and the rest.
        // A name a spreadsheet would take for a formula is text in the CSV.
        record(BatchKind::Fresh, {"Old.htm"}, {entry("Old.htm", O::Saved)}, 0);
        SheetEntry failed = entry("B.htm", O::CaptureFailed);
        failed.error = QStringLiteral("No space left on device");
        SheetEntry flagged = entry("D.htm", O::Saved);
        flagged.flags << QStringLiteral("looks blank");
        record(BatchKind::Fresh, {odd, "B.htm", "C.htm", "D.htm", "=E.htm"},
               {entry(odd, O::Saved), failed, flagged}, 1);
        const QString page =
            record(BatchKind::Continued, {"B.htm", "C.htm"}, {entry("B.htm", O::Saved)}, 2);

        QFile csv(dir.filePath(RESULTS_CSV_NAME));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.takeFirst(), QStringLiteral("name,status,outcome,picture,reasons,attempts,"
                                                   "batch,batch_started,batch_ended"));
        const QStringList expected{"\"say \"\"hi\"\", 画面.htm\",\"clean\",\"saved\",\"say "
                                   "\"\"hi\"\", 画面.png\",\"\",1,2",
                                   "\"D.htm\",\"flagged\",\"saved\",\"D.png\",\"looks blank\",1,2",
                                   "\"'=E.htm\",\"not-reached\",\"not-reached\",\"\",\"\",0,2",
                                   "\"B.htm\",\"clean\",\"saved\",\"B.png\",\"\",2,3",
                                   "\"C.htm\",\"not-reached\",\"not-reached\",\"\",\"\",0,3"};
        QCOMPARE(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].startsWith(expected[i] + ",\""), qPrintable(lines[i]));

        QFile json_file(dir.filePath(RESULTS_JSON_NAME));
        QVERIFY(json_file.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(json_file.readAll()).object();
        const QJsonArray rows = json.value("displays").toArray();
        QCOMPARE(rows.size(), expected.size());
        QStringList names;
        for (const QJsonValue &row : rows)
            names << row.toObject().value("name").toString();
        QCOMPARE(names, (QStringList{odd, "D.htm", "=E.htm", "B.htm", "C.htm"}));
        QCOMPARE(rows[3].toObject().value("attempts").toInt(), 2);
        QCOMPARE(rows[1].toObject().value("reasons").toArray(), QJsonArray{"looks blank"});
        QCOMPARE(rows[4].toObject().value("batch_ended").toString(),
                 QStringLiteral("2027-01-02T06:02:30"));
        QCOMPARE(json.value("run").toObject().value("batches").toArray(), (QJsonArray{2, 3}));

        // The sheet's summary of the run counts the same rows.
        const QString html = read_all(page);
        QVERIFY(html.contains(QLatin1String("<a href=\"results.csv\" download>")));
        QVERIFY(html.contains(QLatin1String("<a href=\"results.json\">")));
        static const QRegularExpression run_count(QStringLiteral(
            "data-filter=\"([a-z-]+)\" data-batch=\"run\"[^>]*><span>[^<]*?(\\d+)</span>"));
        QMap<QString, int> counted;
        for (auto it = run_count.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            counted[m.captured(1)] = m.captured(2).toInt();
        }
        const QMap<QString, int> from_rows{
            {"clean", 2}, {"flagged", 1}, {"failed", 0}, {"not-reached", 2}};
        QCOMPARE(counted, from_rows);
        QVERIFY(html.contains(QLatin1String("data-batches=\"batch-2 batch-3\"")));

        // In a browser the run's counts show those rows' cards, newest batch
        // first.
#ifndef _WIN32
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            return;
        SheetInBrowser b;
        QVERIFY2(open_sheet(b, page, "#all"), qPrintable(b.browser.error()));
        const std::pair<const char *, QStringList> counts[] = {{"clean",
                                                                { "B.htm",
                                                                  odd }},
                                                               {"flagged",
                                                                { "D.htm" }},
                                                               { "not-reached",
                                                                 { "C.htm",
                                                                   "=E.htm" } }};
        for (const auto &[filter, cards] : counts) {
            QVERIFY(b.page->click(QStringLiteral("#run button.count.%1").arg(filter)));
            QCOMPARE(string_list(b.page->eval(QLatin1String(VISIBLE_CARDS))), cards);
        }
#endif
    }
};

QTEST_MAIN(TestReviewSheet)
#include "test_review_sheet.moc"
