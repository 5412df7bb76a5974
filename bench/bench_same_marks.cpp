// The marks of a "same as" picture: made from the two pictures the check
// already holds, against reading both saved PNGs back from the disk first
// (what a record made from the folder costs). Per picture, at the plant
// display's size and at four times its pixels.
//   bench_same_marks [rounds = 15]

#include "bench_common.h"
#include "files/png_writer.h"
#include "sheet/review_sheet_difference.h"
#include "fake/plant_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

double ms_since(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Writes both pictures to disk before any timing, then in each round times the marks from the
// files and from memory. The rectangles in left_out are in the pixels of the pictures given.
void measure(const char *what, const QImage &before, const QImage &after,
             const std::vector<QRect> &left_out, int rounds)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.png"));
    const QString b = dir.filePath(QStringLiteral("b.png"));
    // The file a holds the later picture, so x and y below reach difference_mask in the same order
    // as after and before.
    write_png_rgb(after, a);
    write_png_rgb(before, b);
    std::vector<double> from_disk, decode, from_memory;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage x = QImageReader(a).read();
        const QImage y = QImageReader(b).read();
        // The timer runs on past this reading, so from_disk includes the decoding: 30 ms to decode
        // and 5 ms to mark count as 35.
        const double decoded = ms_since(t);
        const QImage marks = difference_mask(x, y, left_out);
        from_disk.push_back(ms_since(t));
        decode.push_back(decoded);
        t.restart();
        const QImage kept = difference_mask(after, before, left_out);
        from_memory.push_back(ms_since(t));
        // PNG is lossless, so both ways must give equal marks; otherwise the times would compare
        // different work.
        if (marks != kept) {
            std::fprintf(stderr, "the marks differ\n");
            std::exit(1);
        }
    }
    std::printf("%-22s from the files %6.1f ms (decoding %6.1f ms), from memory %6.1f ms: "
                "%6.1f ms saved a picture\n",
                what, median(from_disk), median(decode), median(from_memory),
                median(from_disk) - median(from_memory));
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the application object, because Qt picks its platform plugin while constructing
    // it.
    use_offscreen_platform();
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number; the floor of 1 leaves median a sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    PlantDisplay display;
    display.box = QStringLiteral("P101");
    const QImage before = draw_plant_display(display);
    display.second += 1;
    display.box = QStringLiteral("P102");
    const QImage after = draw_plant_display(display);
    const std::vector<QRect> left_out{PLANT_TITLE_STRIP, PLANT_COMMAND_BOX};
    measure("1920x1040", before, after, left_out, rounds);
    const auto big = [](const QImage &image) {
        return image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    };
    std::vector<QRect> big_left_out;
    // Doubles corner and size, not both corners, as QRect's right edge is inclusive: x 10, width
    // 100 becomes 20 and 200, ending at 219, not 218.
    for (const QRect &r : left_out)
        big_left_out.emplace_back(r.topLeft() * 2, r.size() * 2);
    measure("3840x2080", big(before), big(after), big_left_out, rounds);
    return 0;
}
