// The comparison with an earlier run after the fact: 500 pairs of 1920x1080
// pictures of plant displays, each pair decoded from PNG, compared (the
// command box, the title strip and the live regions left out, changes
// found by window density) and recorded, on two threads; against a plain
// full-image compare of the same pairs (decode, count every pixel that
// differs) in the same run. First the measurements the change thresholds
// stand on (compare/picture_difference.h): how dense each kind of noise
// and each kind of change is in the densest window.

#include "bench_common.h"
#include "compare/display_comparison.h"
#include "compare/picture_difference.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <mutex>
#include <thread>

namespace {

// Draws synthetic displays, saves them as PNG pairs and times several ways of comparing them.
// Scenes come from draw_scene, and live_of_scene repeats its geometry so that changing values can
// be left out. measure runs first and untimed, adding noise in memory. main then writes 25 pairs
// to a temporary folder, and on_threads shares the pair numbers among workers for each timed pass.
// Everything assumes pictures of exactly W by H, since the window grids and pixel loops are sized
// from these constants and not from the images.
constexpr int W = 1920, H = 1080;
const QRect TITLE(0, 0, W, 30);
const QRect BOX(110, 1046, 1260, 26);
// Lies inside TITLE even when live_of_scene grows it by 2 pixels (y 4 to 27 against 0 to 29), so
// leaving out the title strip already hides the clock.
const QRect CLOCK(1700, 6, 200, 20);

// Everything that decides a picture: two equal scenes draw the same pixels, so any difference
// within a pair comes from the fields that were set differently.
struct Scene {
    int layout = 0;
    int second = 0; // live values and the clock
    bool label_changed = false;
    bool lamp_changed = false;
};

// A plant display: panels, tanks, pipes, valves, anti-aliased circles and
// lines, tag names and values in small text, a clock and alarm lamps.
QImage draw_scene(const Scene &s)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(QColor(192, 196, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Seeded from the layout alone, so both pictures of a pair get the same tank levels. A draw
    // from it that depended on second or on the change flags would shift the later levels and add
    // differences nobody asked for.
    std::mt19937 rng(unsigned(s.layout) * 7919u + 13u);
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    p.fillRect(TITLE, QColor(0, 40, 100));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(12);
    QFont big = small;
    big.setPixelSize(16);
    p.setFont(big);
    p.setPen(Qt::white);
    p.drawText(QRect(10, 5, 600, 22), Qt::AlignLeft,
               QStringLiteral("Unit %1 - Overview").arg(s.layout));
    p.drawText(CLOCK, Qt::AlignRight,
               QStringLiteral("12:%1:%2")
                   .arg(s.second / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(s.second % 60, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < 6; ++i) {
        // Three panels across and two down: left edges 20, 650 and 1280, tops 50 and 540. The last
        // ends near x 1880 and y 1010, clear of the command box at 1046. live_of_scene repeats
        // this formula, so change both together.
        const QRect panel(20 + (i % 3) * 630, 50 + (i / 3) * 490, 600, 470);
        p.setPen(QPen(QColor(90, 90, 90), 2));
        p.setBrush(QColor(210, 214, 218));
        p.drawRect(panel);
        // Tanks, pipes and valves.
        for (int t = 0; t < 3; ++t) {
            const QRect tank(panel.left() + 30 + t * 190, panel.top() + 60, 110, 220);
            p.setBrush(QColor(150, 150, 160));
            p.drawRoundedRect(tank, 12, 12);
            // Gives 40 to 180, which keeps the top of the fill inside the 220-pixel tank: level 40
            // starts it 180 pixels down, level 180 starts it 40 down.
            const int level = 40 + (r(0, 140) + s.second * 0) % 160;
            p.fillRect(tank.adjusted(6, 220 - level, -6, -6), QColor(40, 110, 200));
            p.setPen(QPen(QColor(60, 60, 60), 4));
            p.drawLine(tank.center().x(), tank.bottom(), tank.center().x() + 60,
                       panel.bottom() - 60);
            p.setBrush(QColor(0, 170, 0));
            p.drawEllipse(QPoint(tank.center().x() + 30, tank.bottom() + 40), 12, 12);
        }
        // Tag names, each with a live value.
        p.setFont(small);
        for (int t = 0; t < 8; ++t) {
            const QPoint at(panel.left() + 20 + (t % 4) * 145, panel.bottom() - 120 + (t / 4) * 40);
            p.setPen(Qt::black);
            QString tag = QStringLiteral("FT-%1%2").arg(s.layout).arg(100 + i * 10 + t);
            // Changes a single digit in the top middle panel: for layout 3 the tag goes from
            // FT-3112 to FT-3912. That makes it a small change for the comparison to find.
            if (s.label_changed && i == 1 && t == 2)
                tag = QStringLiteral("FT-%1%2").arg(s.layout).arg(900 + i * 10 + t);
            p.drawText(at, tag);
            // The dark field behind the value. live_of_scene covers it with 2 pixels to spare on
            // each side (64x20 around 60x16), so moving or widening it here means changing the
            // offsets there.
            p.fillRect(QRect(at + QPoint(56, -12), QSize(60, 16)), QColor(20, 20, 20));
            p.setPen(QColor(0, 255, 0));
            // Runs from 10.0 to 99.9 and moves with each second: the first value is 10.0 at second
            // 0 and 11.3 at second 1 (13 / 10.0 added). The remainder is taken before the
            // division, so it works on whole tenths.
            p.drawText(
                at + QPoint(60, 0),
                QString::number(10.0 + ((i * 8 + t) * 37 + s.second * 13) % 900 / 10.0, 'f', 1));
        }
        // Alarm lamps.
        for (int l = 0; l < 4; ++l) {
            // One lamp of 24, the second from the right in the bottom middle panel. Its place and
            // size stay the same, so only the colour tells the two pictures apart.
            const bool red = s.lamp_changed && i == 4 && l == 1;
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(red ? QColor(220, 20, 20) : QColor(20, 180, 40));
            p.drawEllipse(QPoint(panel.right() - 30 - l * 34, panel.top() + 25), 11, 11);
        }
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(BOX);
    // Ends painting before the image is returned, so that no painter is still active on it.
    p.end();
    return image;
}

// The live values' places in draw_scene, as the batch would have learned.
std::vector<QRect> live_of_scene()
{
    std::vector<QRect> live{CLOCK.adjusted(-2, -2, 2, 2)};
    for (int i = 0; i < 6; ++i) {
        const QRect panel(20 + (i % 3) * 630, 50 + (i / 3) * 490, 600, 470);
        for (int t = 0; t < 8; ++t) {
            const QPoint at(panel.left() + 20 + (t % 4) * 145, panel.bottom() - 120 + (t / 4) * 40);
            // The text position is a baseline, so the rectangle starts 14 pixels above it.
            live.emplace_back(at + QPoint(54, -14), QSize(64, 20));
        }
    }
    return live;
}

// Noise of one kind added to a picture.
enum class Noise { None, Dither16Bit, AntiAliasing, Compression, Flipped };
const char *noise_name(Noise n)
{
    switch (n) {
    case Noise::None:
        return "none";
    case Noise::Dither16Bit:
        return "16-bit dithering";
    case Noise::AntiAliasing:
        return "anti-aliasing 1-3 levels";
    case Noise::Compression:
        return "block codec";
    case Noise::Flipped:
        return "1 in 2000 flipped";
    }
    return "";
}

// The same source, kind and seed give the same picture again, so two runs of one display need two
// seeds. Expects 32-bit pixels and a width of W, which the neighbour test for compression relies
// on.
QImage with_noise(const QImage &source, Noise kind, unsigned seed)
{
    // A deep copy, because the edge tests below must see the original neighbours. Read from the
    // output, noise already added to the pixel on the left would make flat areas look like edges.
    QImage out = source.copy();
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.5);
    std::uniform_int_distribution<int> level(0, 255), small(-3, 3), bit(0, 7), one_in(0, 1999),
        ringing(-10, 10);
    for (int y = 0; y < out.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        const QRgb *src = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            int c[3] = {qRed(row[x]), qGreen(row[x]), qBlue(row[x])};
            switch (kind) {
            case Noise::None:
                break;
            case Noise::Dither16Bit:
                // 5-6-5 bits with a random dither: steps of up to 8 levels.
                for (int i = 0; i < 3; ++i) {
                    // Green keeps 6 bits and so has steps of 4; red and blue keep 5 and have steps
                    // of 8. A red of 210 becomes 208 or 216 depending on the dither, while 192
                    // stays put as a multiple of 8. The cap is for values near the top, where 255
                    // + 7 would round to 256.
                    const int step = i == 1 ? 4 : 8;
                    c[i] = std::min(255,
                                    (c[i] + std::uniform_int_distribution<int>(0, step - 1)(rng)) /
                                        step * step);
                }
                break;
            case Noise::AntiAliasing: {
                // An edge pixel (unlike a neighbour) drawn a few levels apart.
                const bool edge = x > 0 && src[x - 1] != src[x];
                // Each channel moves on its own by -3 to 3, so the same edge pixel in two noisy
                // pictures can end up 6 levels apart.
                if (edge)
                    for (int &v : c)
                        v = std::clamp(v + small(rng), 0, 255);
                break;
            }
            case Noise::Compression: {
                // A block codec at a high quality: each 8x8 block a level or
                // two off, ringing of up to 10 levels beside an edge, and a
                // Gaussian of 1.5 levels everywhere.
                const bool near_edge = (x > 0 && src[x - 1] != src[x]) ||
                                       (x + 1 < W && src[x + 1] != src[x]) ||
                                       (y > 0 && source.pixel(x, y - 1) != src[x]);
                // Built anew for each pixel from the block's number, so all 64 pixels of a block
                // draw the same offset. The factor 4096 keeps block numbers distinct, as x / 8
                // stays below 240. This is slow, but no timed pass runs it.
                std::mt19937 block(unsigned((y / 8) * 4096 + x / 8) ^ seed);
                const int dc = std::uniform_int_distribution<int>(-2, 2)(block);
                for (int &v : c)
                    v = std::clamp(
                        int(std::lround(v + dc + gauss(rng) + (near_edge ? ringing(rng) : 0))), 0,
                        255);
                break;
            }
            case Noise::Flipped:
                // At this size about 1,037 of the 2,073,600 pixels are hit, each in one channel,
                // which may jump by any amount.
                if (one_in(rng) == 0)
                    c[bit(rng) % 3] = level(rng);
                break;
            }
            row[x] = qRgb(c[0], c[1], c[2]);
        }
    }
    return out;
}

// The densest window of differing pixels at the tolerance, and the share
// of pixels within 12 levels.
struct Density {
    int densest = 0;
    double within12 = 1.0;
};
Density density(const QImage &a, const QImage &b, const std::vector<QRect> &left_out)
{
    // Rounded up so that a partly filled window at the right or bottom edge has a counter too;
    // rounding down would let the index below run past its row or the end of the vector.
    const int cw = (W + CHANGE_WINDOW - 1) / CHANGE_WINDOW;
    std::vector<int> counts(size_t(cw) * size_t((H + CHANGE_WINDOW - 1) / CHANGE_WINDOW), 0);
    qint64 beyond12 = 0, n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool skip = false;
            for (const QRect &r : left_out)
                skip = skip || r.contains(x, y);
            // Left-out pixels are missing from n as well, so the share is of the compared area.
            // left_out must not cover the whole picture, or the division below has a zero divisor.
            if (skip)
                continue;
            ++n;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The largest difference of the three channels, not their sum: channels 10, 0 and 3
            // apart count as 10.
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            beyond12 += d > 12;
            if (d > CHANGE_CHANNEL_TOLERANCE)
                ++counts[size_t(y / CHANGE_WINDOW) * size_t(cw) + size_t(x / CHANGE_WINDOW)];
        }
    Density out;
    out.densest = *std::max_element(counts.begin(), counts.end());
    out.within12 = 1.0 - double(beyond12) / double(n);
    return out;
}

// The densest changed window's count and the change's share.
int sparsest_change_window(const QImage &a, const QImage &b, const std::vector<QRect> &left_out)
{
    // Uses the same fixed grid as density and returns the highest count in it. measure passes it
    // noise-free pictures, so the count is that of the change alone.
    const int cw = (W + CHANGE_WINDOW - 1) / CHANGE_WINDOW;
    std::vector<int> counts(size_t(cw) * size_t((H + CHANGE_WINDOW - 1) / CHANGE_WINDOW), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool skip = false;
            for (const QRect &r : left_out)
                skip = skip || r.contains(x, y);
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (!skip && d > CHANGE_CHANNEL_TOLERANCE)
                ++counts[size_t(y / CHANGE_WINDOW) * size_t(cw) + size_t(x / CHANGE_WINDOW)];
        }
    return *std::max_element(counts.begin(), counts.end());
}

void measure(const std::vector<QRect> &left_out)
{
    const QImage base = draw_scene(Scene{3, 0, false, false});
    std::printf("Thresholds: tolerance %d levels, window %dx%d, changed at %d pixels\n",
                CHANGE_CHANNEL_TOLERANCE, CHANGE_WINDOW, CHANGE_WINDOW, CHANGE_WINDOW_MIN_PIXELS);
    for (const Noise n :
         {Noise::Dither16Bit, Noise::AntiAliasing, Noise::Compression, Noise::Flipped}) {
        // Both pictures with noise of their own, as two runs' are.
        const QImage first = with_noise(base, n, 6), noisy = with_noise(base, n, 7);
        // The densest window shows how near the noise comes to CHANGE_WINDOW_MIN_PIXELS, and the
        // places found show whether the real comparison takes it for a change.
        const Density d = density(first, noisy, left_out);
        const PictureDifference found = find_changes(first, noisy, left_out);
        std::printf("  noise %-26s within 12 levels %.4f%%, densest window %2d, found %zu places\n",
                    noise_name(n), d.within12 * 100, d.densest, found.places.size());
    }
    Scene label{3, 0, true, false}, lamp{3, 0, false, true};
    for (const auto &[what, scene] : {std::pair<const char *, Scene>{"label text", label},
                                      std::pair<const char *, Scene>{"lamp colour", lamp}}) {
        // Other seeds than the base gets below, so the change has to be found through codec noise
        // that differs between the two pictures.
        const QImage changed = with_noise(draw_scene(scene), Noise::Compression, 9);
        const QImage noisy_base = with_noise(base, Noise::Compression, 8);
        const PictureDifference found = find_changes(noisy_base, changed, left_out);
        std::printf("  change %-25s densest window %2d, found %zu places, %.3f%% of the window\n",
                    what, sparsest_change_window(base, draw_scene(scene), left_out),
                    found.places.size(), found.share * 100);
    }
}

// The plain compare: every pixel, any difference.
qint64 plain_differing(const QImage &a, const QImage &b)
{
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        // The mask drops the alpha byte, so only colour counts. There is no size check: b must be
        // at least as large as a, and both must have 32-bit pixels.
        for (int x = 0; x < a.width(); ++x)
            n += (ra[x] & 0xffffff) != (rb[x] & 0xffffff);
    }
    return n;
}

// Returns the wall time in seconds, thread start and join included. The workers share one work
// object, so whatever it touches must stand being called from several threads at once.
template <typename Work> double on_threads(int threads, int pairs, Work work)
{
    QElapsedTimer timer;
    timer.start();
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // Taking and raising the counter is one atomic step, so each index from 0 to pairs - 1
            // is worked once, in no fixed order. Each worker stops at its first number past the
            // end: with 500 pairs and 2 threads the counter finishes at 502.
            for (int i; (i = next++) < pairs;)
                work(i);
        });
    // The workers hold references to next and work, so they must all end before this function
    // returns.
    for (std::thread &t : pool)
        t.join();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before the application object, which picks its platform when it is constructed.
    use_offscreen_platform();
    QGuiApplication app(argc, argv);
    // Taken from the environment because argv[1] is the output file for report_figure. Unset,
    // zero, negative or non-numeric values give 500.
    const int pairs = qEnvironmentVariableIntValue("KELVANE_BENCH_PAIRS") > 0
                          ? qEnvironmentVariableIntValue("KELVANE_BENCH_PAIRS")
                          : 500;
    std::vector<QRect> left_out{TITLE, BOX};
    const std::vector<QRect> live = live_of_scene();
    left_out.insert(left_out.end(), live.begin(), live.end());
    measure(left_out);

    // 25 displays, each pair a second apart in its live values, one pair in
    // ten with a changed label or lamp.
    QTemporaryDir dir;
    // Saving an image does not create folders, so both must exist before the loop writes to them.
    QDir().mkpath(dir.filePath(QStringLiteral("before")));
    QDir().mkpath(dir.filePath(QStringLiteral("now")));
    for (int layout = 0; layout < 25; ++layout) {
        draw_scene(Scene{layout, 0, false, false})
            .save(dir.filePath(QStringLiteral("before/%1.png").arg(layout)));
        // Layouts 3, 13 and 23 get the changed label, 7 and 17 the changed lamp: 5 of 25 displays,
        // so 100 of 500 pairs carry a change.
        draw_scene(Scene{layout, 1, layout % 10 == 3, layout % 10 == 7})
            .save(dir.filePath(QStringLiteral("now/%1.png").arg(layout)));
    }
    // Pair numbers wrap round the 25 displays: pair 27 reads the files of pair 2, and 500 pairs
    // decode each file 20 times in a pass.
    const auto before = [&](int i) {
        return dir.filePath(QStringLiteral("before/%1.png").arg(i % 25));
    };
    const auto now = [&](int i) { return dir.filePath(QStringLiteral("now/%1.png").arg(i % 25)); };
    // Counts one picture per pair, not two: 500 pairs are 1036.8 megapixels. Every rate in the
    // report uses this figure, so they can be compared with each other.
    const double megapixels = double(pairs) * W * H / 1e6;

    std::atomic<qint64> plain_total{0};
    const double plain = on_threads(2, pairs, [&](int i) {
        plain_total += plain_differing(QImageReader(before(i)).read(), QImageReader(now(i)).read());
    });

    ComparisonRecorder recorder(dir.filePath(QStringLiteral("compare.jsonl")), dir.path());
    std::mutex record_mutex;
    std::atomic<int> changed{0};
    const double ours = on_threads(2, pairs, [&](int i) {
        RunDisplay b, n;
        b.path = before(i);
        n.path = now(i);
        b.left_out = n.left_out = {TITLE, BOX};
        b.live = n.live = live;
        const DisplayComparison c = compare_display(QStringLiteral("D%1.htm").arg(i), b, n);
        changed += c.outcome == ComparisonOutcome::Changed;
        // Both workers share the recorder, so writing is one at a time. The lock is taken only
        // after the comparison, which leaves the costly part running in parallel.
        std::lock_guard<std::mutex> lock(record_mutex);
        recorder.decided(c);
    });

    // Decoding alone, for the share of the time it takes.
    const double decode = on_threads(2, pairs, [&](int i) {
        const QImage a = QImageReader(before(i)).read(), b = QImageReader(now(i)).read();
        (void)a;
        (void)b;
    });
    // The comparison alone, the pictures in memory.
    std::vector<QImage> before_pictures, now_pictures;
    // Loaded before the timer starts, so that the pass below measures no decoding. The workers
    // then only read these vectors.
    for (int layout = 0; layout < 25; ++layout) {
        before_pictures.emplace_back(before(layout));
        now_pictures.emplace_back(now(layout));
    }
    std::vector<QRect> all_left_out{TITLE, BOX};
    all_left_out.insert(all_left_out.end(), live.begin(), live.end());
    const double alone = on_threads(2, pairs, [&](int i) {
        (void)find_changes(before_pictures[size_t(i % 25)], now_pictures[size_t(i % 25)],
                           all_left_out);
    });
    // The ratio is plain time over this tool's time, so above 1 means the tool was faster: 20 s
    // against 10 s prints 2.00.
    const QByteArray line =
        QByteArray("bench_compare: ") + QByteArray::number(pairs) +
        " pairs of 1920x1080 on 2 threads: " + QByteArray::number(ours, 'f', 2) + " s (" +
        QByteArray::number(megapixels / ours, 'f', 1) + " MP/s, " +
        QByteArray::number(changed.load()) + " changed); plain full-image compare " +
        QByteArray::number(plain, 'f', 2) + " s (" +
        QByteArray::number(megapixels / plain, 'f', 1) + " MP/s); decoding alone " +
        QByteArray::number(decode, 'f', 2) + " s; the comparison alone " +
        QByteArray::number(alone, 'f', 2) + " s (" +
        QByteArray::number(megapixels / alone, 'f', 0) + " MP/s); ratio " +
        QByteArray::number(plain / ours, 'f', 2) + "\n";
    // The exit code reports only whether the figure could be written to the file; a slow result
    // still ends with 0.
    return report_figure(line, argc, argv) ? 0 : 1;
}
