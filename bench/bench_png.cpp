// Grab + encode + write of one window through the real capture path
// (screenshot_as_html_name_worker with a grabber that hands out a prepared
// frame), against Qt's plain QImage::save(path, "PNG") of the same pixels.
// HMI-like frames: flat fills, panel borders, pipes and lines, and small
// text-like detail; plus the same frame with sensor-like noise.

#include "bench_common.h"
#include "capture/display_watch.h"
#include "capture/picture_checks.h"
#include "sheet/picture_compare.h"
#include "fake/plant_display.h"
#include "panel/KelvaneCaptureFrame.h"
#include "target/NullDesktopOperations.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdint>
#include <ctime>
#include <functional>

namespace {

struct Rng {
    std::uint64_t s;
    std::uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// A process display: title bar, panels with borders, tanks, pipes, trend
// lines and many small labels of pseudo glyphs.
QImage hmi_frame(int width, int height, std::uint64_t seed, bool shaded)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    Rng rng{seed};
    const double area = double(width) * height / (1920.0 * 1080.0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(0, 0, width, 30, QColor(10, 36, 106));
    p.fillRect(0, height - 40, width, 40, QColor(230, 230, 230));
    const QColor panel_colors[] = {QColor(220, 220, 220), QColor(200, 210, 230),
                                   QColor(235, 235, 215)};
    for (int i = 0; i < int(24 * area); ++i) {
        const QRect r(rng.below(width - 300), 40 + rng.below(height - 380), 120 + rng.below(360),
                      80 + rng.below(260));
        p.fillRect(r, panel_colors[rng.below(3)]);
        p.setPen(QPen(QColor(64, 64, 64), 1));
        p.drawRect(r);
    }
    for (int i = 0; i < int(40 * area); ++i) { // tanks with levels
        const QRect r(rng.below(width - 80), 50 + rng.below(height - 300), 40 + rng.below(40),
                      100 + rng.below(140));
        const int level = rng.below(r.height());
        if (shaded) { // a lit cylinder
            QLinearGradient body(r.topLeft(), r.topRight());
            body.setColorAt(0, QColor(150, 150, 150));
            body.setColorAt(0.4, QColor(250, 250, 250));
            body.setColorAt(1, QColor(120, 120, 120));
            p.fillRect(r, body);
            QLinearGradient liquid(r.topLeft(), r.topRight());
            liquid.setColorAt(0, QColor(20, 70, 150));
            liquid.setColorAt(0.4, QColor(90, 160, 250));
            liquid.setColorAt(1, QColor(10, 50, 120));
            p.fillRect(r.adjusted(0, r.height() - level, 0, 0), liquid);
        } else {
            p.fillRect(r, QColor(250, 250, 250));
            p.fillRect(r.adjusted(0, r.height() - level, 0, 0), QColor(40, 120, 220));
        }
        p.setPen(QPen(Qt::black, 2));
        p.drawRect(r);
    }
    const QColor pipe_colors[] = {QColor(0, 160, 0), QColor(200, 0, 0), QColor(0, 0, 200),
                                  QColor(120, 120, 120)};
    for (int i = 0; i < int(120 * area); ++i) { // pipes
        const QColor color = pipe_colors[rng.below(4)];
        const int thickness = shaded ? 6 + rng.below(8) : 2 + rng.below(5);
        const int x = rng.below(width), y = 40 + rng.below(height - 80);
        const bool across = rng.below(2);
        const QRect r =
            across ? QRect(x, y, std::min(width - 1 - x, 50 + rng.below(600)), thickness)
                   : QRect(x, y, thickness, std::min(height - 41 - y, 50 + rng.below(400)));
        if (shaded) { // lit from above or the left
            QLinearGradient g(r.topLeft(), across ? r.bottomLeft() : r.topRight());
            g.setColorAt(0, color.darker(160));
            g.setColorAt(0.35, color.lighter(160));
            g.setColorAt(1, color.darker(200));
            p.fillRect(r, g);
        } else {
            p.fillRect(r, color);
        }
    }
    for (int i = 0; i < int(6 * area); ++i) { // trend plots
        const QRect r(rng.below(width - 420), 40 + rng.below(height - 300), 400, 180);
        p.fillRect(r, Qt::black);
        p.setRenderHint(QPainter::Antialiasing, shaded);
        p.setPen(QPen(QColor(0, 255, 0), 1));
        int y = r.center().y();
        for (int x = r.left(); x < r.right(); x += 2) {
            const int ny = std::clamp(y + rng.below(9) - 4, r.top() + 1, r.bottom() - 1);
            p.drawLine(x, y, x + 2, ny);
            y = ny;
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    if (shaded) { // anti-aliased tag names and values in a real font
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        p.setFont(font);
        for (int i = 0; i < int(900 * area); ++i) {
            p.setPen(rng.below(4) ? QColor(0, 0, 0) : QColor(0, 0, 140));
            const QString text = QStringLiteral("%1-%2 %3.%4 %5")
                                     .arg(QLatin1String(rng.below(2) ? "TI" : "FIC"))
                                     .arg(100 + rng.below(900))
                                     .arg(rng.below(1000))
                                     .arg(rng.below(10))
                                     .arg(QLatin1String(rng.below(2) ? "degC" : "m3/h"));
            p.drawText(rng.below(width - 120), 44 + rng.below(height - 90), text);
        }
        p.end();
        return image;
    }
    p.end();
    // Labels: tag names and values drawn from a fixed set of 40 glyphs of
    // 5x10 pixels in 7x12 cells, as a bitmap font repeats its characters.
    std::uint64_t glyphs[40];
    Rng glyph_rng{99};
    for (std::uint64_t &g : glyphs)
        g = (std::uint64_t(glyph_rng.next()) << 32) | glyph_rng.next();
    for (int i = 0; i < int(1800 * area); ++i) {
        const int chars = 4 + rng.below(12);
        const int x0 = rng.below(width - chars * 7 - 1), y0 = 32 + rng.below(height - 80);
        const QRgb ink = rng.below(4) ? qRgb(0, 0, 0) : qRgb(0, 0, 140);
        for (int c = 0; c < chars; ++c) {
            const std::uint64_t bits = glyphs[rng.below(40)];
            for (int gy = 0; gy < 10; ++gy) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(y0 + gy));
                for (int gx = 0; gx < 5; ++gx) {
                    if ((bits >> (gy * 5 + gx)) & 1)
                        row[x0 + c * 7 + gx] = ink;
                }
            }
        }
    }
    return image;
}

QImage with_noise(QImage image, std::uint64_t seed)
{
    Rng rng{seed};
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t r = rng.next();
            auto jitter = [&](int v, int shift) {
                return std::clamp(v + int((r >> shift) & 15) - 8, 0, 255);
            };
            row[x] =
                qRgb(jitter(qRed(row[x]), 0), jitter(qGreen(row[x]), 4), jitter(qBlue(row[x]), 8));
        }
    }
    return image;
}

// A desktop with one window whose screen area is the prepared frame. The
// fixed pauses of the capture are the same for every encoder and are left out.
class FrameDesktop : public NullDesktopOperations
{
public:
    QImage frame;
    CapabilityFlags capabilities() const override { return {true, true, true, true}; }
    bool is_window(WindowHandle) override { return true; }
    WindowHandle get_foreground_window() override { return 1; }
    Rect get_window_rect(WindowHandle) override
    {
        return {-8, -8, frame.width() - 8, frame.height() - 8};
    }
    QImage grab_screen_rect(int, int, int, int) override { return frame; }
    void sleep_seconds(double) override {}
};

struct Figures {
    double ours_ms, qt_ms;
    qint64 ours_bytes, qt_bytes;
};

// The picture checks that follow each saved picture, the title strip and
// the command box left out: a picture of another display (settled within the
// first rows), the same display with live changes (every pixel compared),
// every pixel off by no more than the colour tolerance (none settled by the
// fast 64-bit compare), and a black screen after a black screen (both
// checks read every pixel).
struct CheckFigures {
    double other_ms, live_ms, noise_ms, black_ms;
};

std::vector<QRect> frame_ignored(const QImage &frame)
{
    return {QRect(0, 0, frame.width(), 30), QRect(110, frame.height() - 34, 1260, 26)};
}

// About 0.4% of the pixels changed: a clock, 60 values, four lamps.
QImage with_live_changes(QImage image, std::uint64_t seed)
{
    Rng rng{seed};
    QPainter p(&image);
    p.fillRect(image.width() - 130, 44, 90, 20, QColor(255, 255, 0));
    for (int i = 0; i < 60; ++i)
        p.fillRect(rng.below(image.width() - 40), 40 + rng.below(image.height() - 100), 30, 4,
                   QColor(255, 0, 255));
    for (int i = 0; i < 4; ++i)
        p.fillRect(image.width() - 400 + 40 * i, 44, 22, 22, QColor(255, 0, 0));
    return image;
}

QImage with_tolerated_noise(QImage image, std::uint64_t seed)
{
    Rng rng{seed};
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int d =
                rng.below(2) ? SAME_PICTURE_CHANNEL_TOLERANCE : -SAME_PICTURE_CHANNEL_TOLERANCE;
            row[x] = qRgb(std::clamp(qRed(row[x]) + d, 0, 255), qGreen(row[x]), qBlue(row[x]));
        }
    }
    return image;
}

// Milliseconds of this thread's processor time: on a machine that other
// work keeps busy, the wall clock would measure the waits for a core.
double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double time_check(const QImage &before, const QImage &frame, int reps)
{
    const std::vector<QRect> ignored = frame_ignored(frame);
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        PictureChecks checks;
        checks.check(QStringLiteral("A.htm"), before, std::nullopt, ignored);
        const double started = thread_cpu_ms();
        checks.check(QStringLiteral("B.htm"), frame, std::nullopt, ignored);
        times.push_back(thread_cpu_ms() - started);
    }
    return median(times);
}

CheckFigures measure_checks(const QImage &frame, const QImage &other, int reps)
{
    QImage black(frame.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    return {time_check(other, frame, reps), time_check(with_live_changes(frame, 5), frame, reps),
            time_check(with_tolerated_noise(frame, 9), frame, reps),
            time_check(black, black.copy(), reps)};
}

// The share of differing pixels between a plant display and what a batch
// may grab after it, the title strip and the box left out.
void print_plant_shares()
{
    const std::vector<QRect> ignored{PLANT_TITLE_STRIP, PLANT_COMMAND_BOX};
    struct Change {
        const char *what;
        std::function<void(PlantDisplay &)> apply;
    };
    const Change changes[] = {
        {"1 s later (clock, values, levels, trends)", [](PlantDisplay &d) { d.second += 1; }},
        {"30 s later", [](PlantDisplay &d) { d.second += 30; }},
        {"alarms blink", [](PlantDisplay &d) { d.alarms_lit = !d.alarms_lit; }},
        {"1 s, blink, new box text and title",
         [](PlantDisplay &d) {
             d.second += 1;
             d.alarms_lit = !d.alarms_lit;
             d.box = QStringLiteral("P102.htm");
             d.title += QStringLiteral(" - P102");
         }},
        {"faceplate popup 160x140", [](PlantDisplay &d) { d.faceplate = true; }},
        {"sibling display: other unit's tags",
         [](PlantDisplay &d) {
             d.tags += 1;
             d.second += 1;
         }},
        {"another display", [](PlantDisplay &d) { d.layout += 100; }},
    };
    std::printf("\nShare of differing pixels after a plant display (1920x1040), title strip and "
                "box left out; min / max over 8 displays\n");
    for (const Change &c : changes) {
        double low = 1, high = 0;
        for (int layout = 1; layout <= 8; ++layout) {
            PlantDisplay before;
            before.layout = before.tags = layout;
            before.box = QStringLiteral("P101.htm");
            PlantDisplay after = before;
            c.apply(after);
            const double share =
                differing_share(draw_plant_display(before), draw_plant_display(after), ignored);
            low = std::min(low, share);
            high = std::max(high, share);
        }
        std::printf("%-44s %7.2f%% %7.2f%%\n", c.what, low * 100, high * 100);
    }
}

// What waiting for a display adds, beyond its grabs. The default mode: one
// comparison of the saved picture with the grab taken shortly before the
// interval's end ("still drawing"), of pictures alike but for a clock, the
// costlier case. Capturing when still: a look every 0.1 s, the grab reduced
// and compared with the picture before Enter (while the display has not
// changed) or with the first grab of the still run (once it has).
struct WatchFigures {
    double still_drawing_ms, look_unchanged_ms, look_still_ms;
};

WatchFigures measure_watch(const QImage &frame, int reps)
{
    const Rect rect{-8, -8, frame.width() - 8, frame.height() - 8};
    const std::vector<QRect> ignored{QRect(0, 0, frame.width(), 30),
                                     QRect(100, frame.height() - 36, frame.width() - 200, 28)};
    QImage ticked = frame.copy();
    {
        QPainter p(&ticked);
        p.fillRect(frame.width() - 140, 40, 100, 20, Qt::yellow); // the clock moved on
    }
    QImage other = frame.copy();
    {
        QPainter p(&other);
        p.fillRect(40, 40, frame.width() - 80, frame.height() - 120, QColor(30, 30, 30));
    }
    const auto watch_from = [&](const QImage &before) {
        StillWatch watch;
        watch.set_before(WindowPicture{rect, before});
        watch.set_ignored(ignored);
        return watch;
    };
    // Processor time, like the checks above: what a busy machine adds is the
    // wait for a core, not the work.
    std::vector<double> drawing, unchanged, still;
    for (int i = 0; i < reps; ++i) {
        double started = thread_cpu_ms();
        still_drawing(WindowPicture{rect, frame}, WindowPicture{rect, ticked}, ignored);
        drawing.push_back(thread_cpu_ms() - started);

        StillWatch before_change = watch_from(frame);
        started = thread_cpu_ms();
        before_change.see(0.0, WindowPicture{rect, ticked});
        unchanged.push_back(thread_cpu_ms() - started);

        StillWatch settling = watch_from(other);
        settling.see(0.0, WindowPicture{rect, frame});
        started = thread_cpu_ms();
        settling.see(0.1, WindowPicture{rect, ticked});
        still.push_back(thread_cpu_ms() - started);
    }
    return {median(drawing), median(unchanged), median(still)};
}

Figures measure(KelvaneCaptureFrame &panel, FrameDesktop &desktop, const QImage &frame, int reps)
{
    desktop.frame = frame;
    QTemporaryDir dir;
    std::vector<double> ours, qt;
    qint64 ours_bytes = 0, qt_bytes = 0;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        const QString path =
            panel.screenshot_as_html_name_worker(1, QStringLiteral("HMI.html"), dir.path());
        ours.push_back(t.nsecsElapsed() / 1e6);
        ours_bytes = QFileInfo(path).size();
        QFile::remove(path);

        const QString qt_path = dir.filePath(QStringLiteral("qt.png"));
        t.restart();
        if (!frame.save(qt_path, "PNG"))
            std::fprintf(stderr, "Qt save failed\n");
        qt.push_back(t.nsecsElapsed() / 1e6);
        qt_bytes = QFileInfo(qt_path).size();
        QFile::remove(qt_path);
    }
    return {median(ours), median(qt), ours_bytes, qt_bytes};
}

} // namespace

int main(int argc, char **argv)
{
    use_offscreen_platform();
    QApplication app(argc, argv);
    FrameDesktop desktop;
    KelvaneCaptureFrame panel(nullptr, desktop);
    const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // "bench_png N checks": the picture checks only.
    const bool checks_only = argc > 2 && QByteArray(argv[2]) == "checks";

#ifdef KELVANE_HAVE_ZLIB
    const char *encoder =
        "zlib in parallel strips, level 3-4 no filter by content; noise: level 1 UP RLE";
#else
    const char *encoder = "Qt writer, quality 80";
#endif
    struct Case {
        const char *name;
        QImage image;
    };
    const Case cases[] = {
        {"shaded 1920x1080", hmi_frame(1920, 1080, 7, true)},
        {"shaded 3840x2160", hmi_frame(3840, 2160, 11, true)},
        {"flat 1920x1080", hmi_frame(1920, 1080, 7, false)},
        {"flat 3840x2160", hmi_frame(3840, 2160, 11, false)},
        {"noisy 1920x1080", with_noise(hmi_frame(1920, 1080, 7, true), 3)},
    };
    if (!checks_only) {
        std::printf("PNG capture path (%s) vs QImage::save(\"PNG\"), median of %d runs\n", encoder,
                    reps);
        std::printf("%-16s %10s %10s %8s %12s %12s %8s\n", "frame", "ours ms", "Qt ms", "time x",
                    "ours bytes", "Qt bytes", "size x");
        for (const Case &c : cases) {
            const Figures f = measure(panel, desktop, c.image, reps);
            std::printf("%-16s %10.1f %10.1f %8.2f %12lld %12lld %8.2f\n", c.name, f.ours_ms,
                        f.qt_ms, f.ours_ms / f.qt_ms, static_cast<long long>(f.ours_bytes),
                        static_cast<long long>(f.qt_bytes),
                        double(f.ours_bytes) / double(f.qt_bytes));
        }
    }
    std::printf("\nPicture checks after each save, processor time, median of %d runs\n", reps);
    std::printf("%-16s %16s %16s %16s %16s\n", "frame", "other display ms", "live changes ms",
                "noise ms", "black twice ms");
    for (const Case &c : cases) {
        const QImage other = hmi_frame(c.image.width(), c.image.height(), 1234, true);
        const CheckFigures f = measure_checks(c.image, other, reps);
        std::printf("%-16s %16.2f %16.2f %16.2f %16.2f\n", c.name, f.other_ms, f.live_ms,
                    f.noise_ms, f.black_ms);
    }
    std::printf("\nWaiting for the display, beyond the grabs, processor time, median of %d runs\n",
                reps);
    std::printf("%-16s %22s %22s %22s\n", "frame", "still drawing? ms", "look, unchanged ms",
                "look, settling ms");
    for (const Case &c : cases) {
        const WatchFigures f = measure_watch(c.image, reps);
        std::printf("%-16s %22.2f %22.2f %22.2f\n", c.name, f.still_drawing_ms, f.look_unchanged_ms,
                    f.look_still_ms);
    }
    print_plant_shares();
    return 0;
}
