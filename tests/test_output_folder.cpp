// The output folder, output names, the PNG writer and the window capture.

#include "records/leftover_parts.h"
#include "records/output_folder.h"
#include "files/output_naming.h"
#include "files/png_writer.h"
#include "fake/FakeDesktop.h"
#include "fake/test_support.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// WriteOnly creates the file or empties an existing one, and the parent folder must already be
// there. A failed QVERIFY2 returns from this helper alone: the running test is marked as failed,
// but its own next lines still run.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// Colour type and bit depth straight from the IHDR chunk, not through a
// decoder that might convert.
struct PngHeader {
    // The defaults stand for a file that could not be read as a PNG. With -1 in both small fields,
    // a comparison with the expected depth 8 or colour type 2 cannot pass by accident.
    quint32 width = 0;
    quint32 height = 0;
    int bit_depth = -1;
    int color_type = -1;
};

// Reads the fixed start of a PNG: 8 bytes of signature, 4 of chunk length, 4 of chunk type, then
// the IHDR data from offset 16. Width is at 16, height at 20, bit depth at 24 and colour type at
// 25, so 26 bytes are enough. A failure gives the default header instead of failing the test here.
PngHeader read_header(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(26);
    // The size test comes first, so that every index used below lies inside the array.
    if (head.size() < 26 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {};
    // PNG numbers are big-endian. Each byte goes through quint8 because char may be signed: width
    // 1921 is stored as 0, 0, 7, 129, giving 7 * 256 + 129, while a signed 129 would be -127 and
    // would set all the upper bits.
    auto be32 = [&](int at) {
        return (quint32(quint8(head[at])) << 24) | (quint32(quint8(head[at + 1])) << 16) |
               (quint32(quint8(head[at + 2])) << 8) | quint32(quint8(head[at + 3]));
    };
    return {be32(16), be32(20), quint8(head[24]), quint8(head[25])};
}

// Returns the texts of the last n log entries, oldest first, or of all entries if there are fewer
// than n. Each entry loses everything up to its first space, so "X Created dir: /a" becomes
// "Created dir: /a" and the tests need not know that leading word.
QStringList last_log_texts(const KelvaneCaptureFrame &panel, int n)
{
    QStringList texts;
    for (int i = std::max(0, panel.log_list->count() - n); i < panel.log_list->count(); ++i)
        texts << panel.log_list->item(i)->text().section(QLatin1Char(' '), 1);
    return texts;
}

// The folder name expected when create_unique_save_dir is called without a name, and also when the
// panel makes its folder. Collisions append a number directly, as in BASE + "1".
const QString BASE = QStringLiteral("Tamsel_Kelvane_Live");

// Random pixels in horizontal runs of 1 to max_run equal pixels: 1 gives
// noise, short runs shaded content, long runs flat fills, so every way the
// writer compresses is taken.
QImage random_frame(QSize size, int max_run, quint32 seed)
{
    // The generator is seeded by the caller, so a failing row shows the same picture when it is
    // run again.
    QRandomGenerator rng(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // Treating a scan line as QRgb values relies on Format_RGB32 having four bytes per pixel.
        // qRgb sets the fourth byte to 255, which matters to the byte comparison in
        // png_round_trips_any_shape_and_content.
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        // x advances in the inner loop. A run that reaches the right edge is cut there, and the
        // next row starts with a new colour.
        for (int x = 0; x < size.width();) {
            const QRgb pixel = qRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256));
            // bounded(max_run) gives 0 to max_run - 1, hence the added 1. With max_run 1 the
            // length is 1 each time, and max_run must be at least 1.
            for (int n = 1 + rng.bounded(max_run); n > 0 && x < size.width(); --n)
                row[x++] = pixel;
        }
    }
    return image;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. The class has no fields: each test builds its own
// temporary folder, and the capture tests their own fake desktop, so they do not depend on the
// order in which they run. The panel works against FakeDesktop, whose transcript records calls as
// text, and that lets tests check which calls were made as well as what was saved.
class TestOutputFolder : public QObject
{
    Q_OBJECT

    // A Kelvane-like window straddling two monitors, the left one at
    // negative coordinates, with a differently coloured child and a part
    // that lies off every screen.
    struct Scene {
        // The panel is given this desktop when it is constructed, so tests declare the Scene
        // before the panel; locals are destroyed in reverse order and the desktop outlives its
        // user.
        FakeDesktop desktop;
        WindowHandle hwnd = 0;
        // Left, top, right, bottom in screen coordinates: 310 - (-1930) = 2240 pixels wide and
        // 1090 - 40 = 1050 high.
        Rect rect{-1930, 40, 310, 1090};
        Scene()
        {
            // Together the screens cover x from -1920 to 1920 and y from 0 to 1080. The window
            // therefore sticks out by 10 pixels on the left and 10 at the bottom.
            desktop.set_screens({Rect{-1920, 0, 0, 1080}, Rect{0, 0, 1920, 1080}});
            desktop.add_process(40, QStringLiteral("kelvane.exe"));
            FakeWindowSetup window;
            window.pid = 40;
            window.title = QStringLiteral("Kelvane Operator Station");
            window.rect = rect;
            window.color = QColor(30, 90, 200);
            hwnd = desktop.add_window(window);
            // The child is placed in screen coordinates, not relative to its parent. In a picture
            // of the window it begins at x = -200 + 1930 = 1730 and y = 1000 - 40 = 960.
            desktop.add_child(hwnd, QStringLiteral("Edit"), Rect{-200, 1000, 250, 1030},
                              QColor(250, 240, 10));
        }
    };

private slots:
    void output_folder_takes_the_first_free_name_data()
    {
        QTest::addColumn<QStringList>("existing"); // "name/" is a folder, else a file
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << BASE;
        QTest::newRow("base taken") << QStringList{BASE + "/"} << BASE + "1";
        // The lowest free number is wanted, not the one after the highest: with the base and 2
        // taken, the answer is 1.
        QTest::newRow("gap filled") << QStringList{BASE + "/", BASE + "2/"} << BASE + "1";
        // A plain file blocks a name just as a folder does.
        QTest::newRow("file occupies") << QStringList{BASE} << BASE + "1";
        QTest::newRow("run of three")
            << QStringList{BASE + "/", BASE + "1/", BASE + "2"} << BASE + "3";
    }

    void output_folder_takes_the_first_free_name()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QTemporaryDir base;
        for (const QString &entry : existing) {
            if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir(base.path()).mkdir(entry.chopped(1)));
            else
                touch(base.filePath(entry));
        }
        // The one-argument call also checks the default folder name, since the expected names are
        // built from BASE.
        const QString made = create_unique_save_dir(base.path());
        QCOMPARE(made, base.filePath(expected));
        QVERIFY(QFileInfo(made).isDir());
    }

    void output_folder_creates_missing_parents_and_reports_failure()
    {
        QTemporaryDir base;
        // Neither a nor b exists yet, so the call has to make both before it can make Out.
        const QString nested = base.filePath(QStringLiteral("a/b"));
        QCOMPARE(create_unique_save_dir(nested, QStringLiteral("Out")),
                 nested + QStringLiteral("/Out"));
        QVERIFY(QFileInfo(nested + QStringLiteral("/Out")).isDir());

        // A plain file cannot hold a folder, which gives a failure that does not depend on access
        // rights.
        touch(base.filePath(QStringLiteral("plain")));
        try {
            create_unique_save_dir(base.filePath(QStringLiteral("plain/sub")));
            QFAIL("a folder under a plain file was created");
        } catch (const DesktopError &e) {
            QVERIFY(!e.message().isEmpty());
        }
    }

    // A folder that another process made between the look and the
    // creation is never taken as this call's own.
    void folder_is_created_exclusively()
    {
        QTemporaryDir base;
        const QString path = base.filePath(QStringLiteral("Out"));
        QVERIFY(create_folder_exclusively(path));
        // The second call fails although the folder is there and usable: true means that this very
        // call created it. A plain file of that name gives false as well, while missing parents
        // are simply made.
        QVERIFY(!create_folder_exclusively(path));
        touch(base.filePath(QStringLiteral("file")));
        QVERIFY(!create_folder_exclusively(base.filePath(QStringLiteral("file"))));
        QVERIFY(create_folder_exclusively(base.filePath(QStringLiteral("x/y/Out"))));
    }

    // Only the tool's own part files, only those older than the process,
    // only in the folder itself.
    void stale_part_files_are_removed_once()
    {
        QTemporaryDir base;
        const QDir dir(base.path());
        QVERIFY(dir.mkdir(QStringLiteral("sub")));
        // Creates an empty file with a chosen modification time. The time is set while the file is
        // open, because setFileTime works only on an open file.
        const auto touch_at = [&dir](const QString &name, const QDateTime &when) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        };
        const QStringList stale{".0123abcd.part", ".ffffffff.part"};
        // Each name breaks one condition: upper-case digits, seven digits instead of eight, no
        // leading dot, a further suffix, an ordinary picture, a subfolder. The last one has a
        // matching name and is spared by its age alone, so it has to stay last for the kept.last()
        // call below.
        const QStringList kept{".0123ABCD.part",     ".0123abc.part", "x0123abcd.part",
                               ".0123abcd.part.png", "P1.png",        "sub/.0123abcd.part",
                               ".00000000.part"};
        // The cut-off lies a minute back, and the files are first dated an hour before it. This
        // leaves a wide margin on both sides for file systems with coarse time stamps.
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (const QString &name : stale + kept)
            touch_at(name, cutoff.addSecs(-3600));
        touch_at(kept.last(), QDateTime::currentDateTimeUtc()); // written after the cut-off
        QCOMPARE(remove_stale_part_files(dir.path(), cutoff), 2);
        for (const QString &name : stale)
            QVERIFY2(!QFileInfo::exists(dir.filePath(name)), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));

        // Once per folder and process, against the process's start.
        touch_at(QStringLiteral(".aaaaaaaa.part"), process_started_at().addSecs(-5));
        // One file goes: .aaaaaaaa.part is older than the process. The .00000000.part file also
        // matches by name, but it was written during this run and so stays.
        QCOMPARE(tidy_folder_once(dir.path()), 1);
        touch_at(QStringLiteral(".bbbbbbbb.part"), process_started_at().addSecs(-5));
        // The new file would qualify just like the one before, so a result of 0 shows that the
        // folder is not cleaned a second time.
        QCOMPARE(tidy_folder_once(dir.path()), 0);
    }

    void stem_of_a_display_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::newRow("html") << "P101.html"
                              << "P101";
        QTest::newRow("two dots") << "A.B.htm"
                                  << "A.B";
        // Leading dots do not start an extension. Cutting here would leave an empty stem, and with
        // it a picture name without any text before its own extension.
        QTest::newRow("only extension") << ".html"
                                        << ".html";
        QTest::newRow("leading dots") << "..htm"
                                      << "..htm";
        QTest::newRow("leading dot and name") << ".a.htm"
                                              << ".a";
        QTest::newRow("no extension") << "README"
                                      << "README";
        QTest::newRow("trailing dot") << "a."
                                      << "a";
        // Backslashes count as separators on every platform the test runs on, and the dot in the
        // folder x.y must not be mistaken for the start of the extension.
        QTest::newRow("directory dropped") << "C:\\x.y\\P7.HTML"
                                           << "P7";
        QTest::newRow("slash directory") << "dir.d/P8.htm"
                                         << "P8";
    }

    void stem_of_a_display_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QCOMPARE(::display_stem(name), stem);
    }

    // The names a record may give a display's picture: only those the tool
    // itself gives it, with no folder part.
    void picture_name_of_a_display_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("ours");
        QTest::newRow("plain") << "P1.png"
                               << "P1.html" << true;
        QTest::newRow("numbered") << "P1(12).png"
                                  << "P1.html" << true;
        QTest::newRow("dots in the stem") << "a.b.png"
                                          << "a.b.htm" << true;
        // Numbers are accepted only in the form unique_png_path writes them: from 1 up, without
        // leading zeros. P1(01).png and P1(0).png are thus not names the tool could have given.
        QTest::newRow("leading zero") << "P1(01).png"
                                      << "P1.html" << false;
        QTest::newRow("zero") << "P1(0).png"
                              << "P1.html" << false;
        QTest::newRow("empty number") << "P1().png"
                                      << "P1.html" << false;
        QTest::newRow("not a number") << "P1(x).png"
                                      << "P1.html" << false;
        // The stem has to match as a whole. P11 begins with P1 but belongs to another display, and
        // the next row checks the opposite direction.
        QTest::newRow("another display") << "P11.png"
                                         << "P1.html" << false;
        QTest::newRow("another's numbered") << "P1(1).png"
                                            << "P11.html" << false;
        QTest::newRow("in a subfolder") << "sub/P1.png"
                                        << "P1.html" << false;
        QTest::newRow("up") << "../P1.png"
                            << "P1.html" << false;
        QTest::newRow("backslash") << "..\\P1.png"
                                   << "P1.html" << false;
        QTest::newRow("absolute") << "/tmp/P1.png"
                                  << "P1.html" << false;
        // On Windows a colon after a file name addresses a stream of that file, so this would not
        // be a separate picture although it ends in .png.
        QTest::newRow("stream") << "P1.png:x.png"
                                << "P1.html" << false;
        QTest::newRow("another type") << "P1.jpg"
                                      << "P1.html" << false;
        // display_stem would reduce this display to x, which fits the file. It is still refused
        // because the display name itself must not carry a folder, and the next row says the same
        // of a drive.
        QTest::newRow("a display with a folder") << "x.png"
                                                 << "../x.htm" << false;
        QTest::newRow("a display with a drive") << "x.png"
                                                << "C:x.htm" << false;
    }

    void picture_name_of_a_display()
    {
        QFETCH(QString, file);
        QFETCH(QString, display);
        QFETCH(bool, ours);
        QCOMPARE(OutputFolder::is_picture_name_of(file, display), ours);
    }

    // Another run's folder opened to be read: read as it is, never written.
    void another_folder_is_only_read()
    {
        QTemporaryDir dir;
        const OutputFolder other = OutputFolder::open_read_only(dir.path());
        QVERIFY(other.read_only());
        QVERIFY(!other.has_records_dir());
        // The attempt to make the records folder must throw and also leave nothing behind. The
        // listing at the end includes hidden entries, so a stray dot file would show up too.
        QVERIFY_THROWS_EXCEPTION(DesktopError, other.make_records_dir());
        QVERIFY(!other.read_run().has_records);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{});
    }

    void png_keeps_exact_pixels_without_alpha_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1x1") << QSize(1, 1);
        QTest::newRow("odd") << QSize(7, 3);
        QTest::newRow("wide") << QSize(1921, 5);
    }

    void png_keeps_exact_pixels_without_alpha()
    {
        QFETCH(QSize, size);
        QImage image(size, QImage::Format_RGB32);
        // The multipliers make neighbouring pixels differ in all three channels, so swapped
        // channels or a shifted row would not go unnoticed.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x ^ y) * 13 % 256));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.png"));
        write_png_rgb(image, path);
        const PngHeader header = read_header(path);
        // In the PNG format, colour type 2 is plain RGB without alpha or palette, and 8 is the
        // depth of each channel.
        QCOMPARE(header.color_type, 2);
        QCOMPARE(header.bit_depth, 8);
        QCOMPARE(QSize(int(header.width), int(header.height)), size);
        // The decoder may choose another pixel format, and QImage's comparison treats images of
        // different formats as unequal, so the format is aligned first.
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), image);
        // Exactly one entry, with hidden ones counted: the writer's temporary file has to be gone
        // after a success.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("p.png")});
    }

    void png_round_trips_any_shape_and_content_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("max_run");
        // Frames are cut into strips of at least 64 rows, at most 8, one per
        // core; 1031 rows is prime, so no strip count divides it.
        QTest::newRow("one row") << QSize(640, 1) << 1;
        QTest::newRow("fewer rows than a strip") << QSize(333, 63) << 4;
        // 129 rows allow at most two strips of at least 64 rows, and as 129 is odd the two cannot
        // be equal.
        QTest::newRow("two strips at most, odd split") << QSize(257, 129) << 40;
        QTest::newRow("one pixel wide") << QSize(1, 1031) << 1;
        QTest::newRow("tall noise") << QSize(517, 1031) << 1;
        QTest::newRow("tall shaded") << QSize(517, 1031) << 4;
        QTest::newRow("tall flat") << QSize(517, 1031) << 40;
    }

    void png_round_trips_any_shape_and_content()
    {
        QFETCH(QSize, size);
        QFETCH(int, max_run);
        // The seed depends on the row's data, so contents differ but stay repeatable: 517 * 7919 +
        // 1 = 4094124 for the tall noise and 4094127 for the tall shaded picture.
        const QImage image = random_frame(size, max_run, quint32(size.width() * 7919 + max_run));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.png"));
        write_png_rgb(image, path);
        QCOMPARE(read_header(path).color_type, 2);
        QImage back(path);
        QVERIFY(!back.isNull());
        QCOMPARE(back.size(), size);
        back = back.convertToFormat(QImage::Format_RGB32);
        // Rows are compared one by one so that a failure names the first bad row, which hints at
        // the strip border involved. All four bytes of each pixel are compared, so both images
        // must be in RGB32 with the unused byte at 255.
        for (int y = 0; y < size.height(); ++y) {
            if (std::memcmp(back.constScanLine(y), image.constScanLine(y),
                            size_t(size.width()) * 4))
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
        }
    }

    void png_failure_leaves_no_file()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QTemporaryDir dir;
        // The writer does not create missing folders: "gone" does not appear in the listing below.
        QVERIFY_THROWS_EXCEPTION(DesktopError,
                                 write_png_rgb(image, dir.filePath(QStringLiteral("gone/p.png"))));
        // A folder occupying the target name makes the save fail at that name. The folder must
        // survive, and no part file may remain beside it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.png")));
        QVERIFY_THROWS_EXCEPTION(DesktopError,
                                 write_png_rgb(image, dir.filePath(QStringLiteral("taken.png"))));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("taken.png")});
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.png"))).isDir());
    }

    void capture_writes_the_window_rectangle_as_seen_on_screen()
    {
        Scene scene;
        KelvaneCaptureFrame panel(nullptr, scene.desktop);
        QTemporaryDir dir;
        const QString path = panel.screenshot_as_html_name_worker(
            scene.hwnd, QStringLiteral("P101.html"), dir.path());
        QCOMPARE(path, dir.filePath(QStringLiteral("P101.png")));

        const PngHeader header = read_header(path);
        QCOMPARE(header.color_type, 2);
        QCOMPARE(header.bit_depth, 8);
        QCOMPARE(int(header.width), scene.rect.width());
        QCOMPARE(int(header.height), scene.rect.height());
        // The reference picture is taken from the same fake over the same rectangle, so the scene
        // must not change between the capture and this line.
        const QImage screen = scene.desktop.grab_screen_rect(
            scene.rect.left, scene.rect.top, scene.rect.width(), scene.rect.height());
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved, screen);
        // Spot checks that the fake's screen is what we think it is.
        QCOMPARE(saved.pixel(5, 500), qRgb(0, 0, 0));         // left of every monitor
        QCOMPARE(saved.pixel(100, 500), qRgb(30, 90, 200));   // the window
        // Picture positions become screen positions by adding the window's corner: (1800, 970) is
        // (-130, 1010), inside the child. Likewise (5, 500) has screen x -1925, left of -1920, and
        // (100, 1045) has screen y 1085, below 1080.
        QCOMPARE(saved.pixel(1800, 970), qRgb(250, 240, 10)); // the child
        QCOMPARE(saved.pixel(100, 1045), qRgb(0, 0, 0));      // below the monitors
        QVERIFY(
            scene.desktop.transcript().contains(QStringLiteral("GrabScreen(-1930,40,2240,1050)")));
    }

    void capture_names_are_unique_per_stem()
    {
        Scene scene;
        KelvaneCaptureFrame panel(nullptr, scene.desktop);
        QTemporaryDir dir;
        QStringList names;
        // P101.htm shares its stem with P101.html and so continues the same numbering with (3).
        // The name .html has nothing that counts as an extension and is kept whole.
        for (const char *display : {"P101.html", "P101.html", "P101.html", "P101.htm", ".html"})
            names << QFileInfo(panel.screenshot_as_html_name_worker(
                                   scene.hwnd, QLatin1String(display), dir.path()))
                         .fileName();
        // The parentheses around the list are needed: QCOMPARE is a macro, and commas inside bare
        // braces would split its arguments.
        QCOMPARE(names, (QStringList{"P101.png", "P101(1).png", "P101(2).png", "P101(3).png",
                                     ".html.png"}));
        // A taken (1) does not matter while the plain name is free. Once Q.png exists too, the
        // search passes over (1) and ends at (2).
        touch(dir.filePath(QStringLiteral("Q(1).png")));
        QCOMPARE(unique_png_path(dir.path(), QStringLiteral("Q")),
                 dir.filePath(QStringLiteral("Q.png")));
        touch(dir.filePath(QStringLiteral("Q.png")));
        QCOMPARE(unique_png_path(dir.path(), QStringLiteral("Q")),
                 dir.filePath(QStringLiteral("Q(2).png")));
    }

    // Every picture name the file system takes is saved, up to its 255
    // bytes: the part file's name does not grow with it.
    void longest_names_are_saved_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QStringList>("pictures"); // the same display saved this often
        // 248 characters plus ".png" make 252 bytes, and "(1).png" brings the name to exactly 255.
        const QString ascii(248, QLatin1Char('A'));
        // 83 * 3 + 4 = 253 bytes. One character more would make 256 and pass the limit, though the
        // name would have only 88 characters.
        const QString chinese = QString(83, QChar(0x753B)); // 画, 3 bytes in UTF-8
        QTest::newRow("248 ASCII characters: 252 bytes") << ascii << QStringList{ascii + ".png"};
        QTest::newRow("248 ASCII characters and (1): 255 bytes")
            << ascii << QStringList{ascii + ".png", ascii + "(1).png"};
        QTest::newRow("83 Chinese characters: 253 bytes")
            << chinese << QStringList{chinese + ".png"};
    }

    void longest_names_are_saved()
    {
        QFETCH(QString, stem);
        QFETCH(QStringList, pictures);
        Scene scene;
        KelvaneCaptureFrame panel(nullptr, scene.desktop);
        QTemporaryDir dir;
        QStringList saved;
        for (qsizetype i = 0; i < pictures.size(); ++i)
            saved << QFileInfo(panel.screenshot_as_html_name_worker(scene.hwnd, stem + ".htm",
                                                                    dir.path()))
                         .fileName();
        QCOMPARE(saved, pictures);
        // Guards the data rather than the code: a row with a shorter name would no longer test the
        // limit.
        QVERIFY(pictures.last().toUtf8().size() >= 252);
        QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        // Sorting comes after the check of the saving order, which it would destroy: "(" sorts
        // before ".", so the name with (1) moves in front of the plain one. Both lists need the
        // same sort to be comparable.
        pictures.sort();
        QCOMPARE(files, pictures);
        for (const QString &picture : pictures) {
            QVERIFY(!QImage(dir.filePath(picture)).isNull());
            QVERIFY(!QFileInfo(dir.filePath(picture)).isHidden()); // as its part file was
        }
    }

    // A stem is text, whatever it holds: a percent sign is no placeholder.
    void collision_names_keep_the_stem_as_written_data()
    {
        QTest::addColumn<QString>("stem");
        // Names put together with chained QString::arg calls could have such a sequence replaced
        // by the number or the folder.
        QTest::newRow("url escape") << "Valve%2C Main";
        QTest::newRow("placeholder") << "P%1";
        QTest::newRow("two placeholders") << "%1%2";
        QTest::newRow("double percent") << "%%";
        QTest::newRow("trailing percent") << "50%";
        QTest::newRow("localised placeholder") << "%L1";
    }

    void collision_names_keep_the_stem_as_written()
    {
        QFETCH(QString, stem);
        QTemporaryDir dir;
        QStringList taken;
        for (int i = 0; i < 3; ++i) {
            const QString path = unique_png_path(dir.path(), stem);
            taken << QFileInfo(path).fileName();
            // Occupies the name just returned, so the three rounds meet zero, one and two taken
            // names.
            touch(path);
        }
        QCOMPARE(taken, (QStringList{stem + ".png", stem + "(1).png", stem + "(2).png"}));
    }

    void capture_failures_leave_no_file_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: any text
        QTest::newRow("no capture facility") << "no capture"
                                             << "Screenshot lib missing";
        QTest::newRow("no win32 facility") << "no win32"
                                           << "Screenshot lib missing";
        QTest::newRow("zero width") << "zero width"
                                    << "Window Size Err";
        QTest::newRow("negative height") << "negative height"
                                         << "Window Size Err";
        QTest::newRow("window closed") << "closed"
                                       << "";
        QTest::newRow("grab fails") << "grab fails"
                                    << "GrabScreen broke";
        QTest::newRow("folder deleted") << "folder deleted"
                                        << "";
        // Stands for a Kelvane that stopped answering on Windows: it cannot
        // be shown, and a grab would only save its last picture.
        QTest::newRow("window not responding") << "hung"
                                               << "Window not responding (ShowWindow)";
    }

    void capture_failures_leave_no_file()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Scene scene;
        // The two facility flags are set before the panel is built, so it finds them missing from
        // the start. The other kinds change the desktop only after that.
        if (kind == "no capture")
            scene.desktop.flags.CAPTURE_AVAILABLE = false;
        if (kind == "no win32")
            scene.desktop.flags.WIN32_AVAILABLE = false;
        KelvaneCaptureFrame panel(nullptr, scene.desktop);
        QTemporaryDir dir;
        QString save_dir = dir.path();
        // Left equals right, so the width is 0. In the next case bottom minus top is 200 - 300 =
        // -100.
        if (kind == "zero width")
            scene.desktop.set_window_rect(scene.hwnd, Rect{10, 10, 10, 300});
        if (kind == "negative height")
            scene.desktop.set_window_rect(scene.hwnd, Rect{10, 300, 400, 200});
        if (kind == "closed")
            scene.desktop.close_window(scene.hwnd);
        if (kind == "hung")
            scene.desktop.set_window_hung(scene.hwnd, true);
        if (kind == "grab fails")
            scene.desktop.fail_next(QStringLiteral("GrabScreen"),
                                    QStringLiteral("GrabScreen broke"));
        // The folder is made and removed again below dir, so dir itself still exists for the
        // listing at the end.
        if (kind == "folder deleted") {
            save_dir = dir.filePath(QStringLiteral("out"));
            QVERIFY(QDir(save_dir).mkpath(QStringLiteral(".")));
            QVERIFY(QDir(save_dir).removeRecursively());
        }
        // Drops what the setup recorded, so that the checks below see only the calls of the
        // capture itself.
        scene.desktop.clear_transcript();

        try {
            panel.screenshot_as_html_name_worker(scene.hwnd, QStringLiteral("P1.html"), save_dir);
            QFAIL("the capture did not fail");
        } catch (const DesktopError &e) {
            if (message.isEmpty())
                QVERIFY(!e.message().isEmpty());
            else
                QCOMPARE(e.message(), message);
            // This row leaves its message empty in the table because the text contains the
            // temporary path, which is known only here.
            if (kind == "folder deleted")
                QCOMPARE(e.message(), QStringLiteral("The folder %1 no longer exists")
                                          .arg(QDir::toNativeSeparators(save_dir)));
        }
        // The prefix selects the two rows with a missing facility. They must fail before the
        // desktop is asked for anything at all.
        if (kind.startsWith(QLatin1String("no ")))
            QCOMPARE(scene.desktop.transcript(), QStringList{});
        // Other calls are allowed for a hung window, but a grab is not.
        if (kind == "hung")
            QCOMPARE(scene.desktop.transcript().filter("GrabScreen"), QStringList{});
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    void prepare_skips_windows_it_cannot_use_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("transcript");
        QTest::newRow("null handle") << "null" << QStringList{};
        QTest::newRow("no win32") << "no win32" << QStringList{};
        // For a closed window the existence check is the single call made. None of the three rows
        // may throw.
        QTest::newRow("closed") << "closed" << QStringList{QStringLiteral("IsWindow(1)")};
    }

    void prepare_skips_windows_it_cannot_use()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, transcript);
        Scene scene;
        // The transcripts below spell the handle as 1, so this is checked before they are
        // compared.
        QCOMPARE(scene.hwnd, WindowHandle(1));
        if (kind == "no win32")
            scene.desktop.flags.WIN32_AVAILABLE = false;
        KelvaneCaptureFrame panel(nullptr, scene.desktop);
        if (kind == "closed")
            scene.desktop.close_window(scene.hwnd);
        scene.desktop.clear_transcript();
        panel.prepare_window_for_capture(kind == "null" ? 0 : scene.hwnd);
        QCOMPARE(scene.desktop.transcript(), transcript);
    }

    void prepare_brings_the_window_forward_within_two_seconds_data()
    {
        // How often the loop asks; -1: the window is refused the foreground for good.
        QTest::addColumn<int>("loop_asks");
        QTest::newRow("in front after the restore") << 0;
        // The refusals are counted from the restore's own request: that one and the first two asks
        // of the loop use up the three, and the third ask succeeds.
        QTest::newRow("granted on the third ask") << 3;
        QTest::newRow("refused for good") << -1;
    }

    void prepare_brings_the_window_forward_within_two_seconds()
    {
        QFETCH(int, loop_asks);
        Scene scene;
        scene.desktop.set_window_state(scene.hwnd, FakeWindowState::Minimized);
        scene.desktop.set_maximized_rect(scene.hwnd, Rect{-8, -8, 1928, 1048});
        KelvaneCaptureFrame panel(nullptr, scene.desktop);
        // The restore's own request is refused too, so the loop starts asking.
        if (loop_asks < 0)
            scene.desktop.set_foreground_refused(true);
        else if (loop_asks > 0)
            scene.desktop.fail_next(QStringLiteral("SetForegroundWindow"), {}, loop_asks);
        scene.desktop.clear_transcript();
        const double before = scene.desktop.now();
        panel.prepare_window_for_capture(scene.hwnd);
        const double spent = scene.desktop.now() - before;

        const QStringList lines = scene.desktop.transcript();
        // indexOf gives -1 if the window was not shown maximized. The check for more than 0 also
        // requires that some other call came before it.
        const qsizetype maximized = lines.indexOf(QStringLiteral("ShowWindow(1,SW_SHOWMAXIMIZED)"));
        QVERIFY(maximized > 0);
        // Skips two lines, the ShowWindow call and the foreground request that follows it, so the
        // counts below cover the loop alone.
        const QStringList loop = lines.mid(maximized + 2); // after the restore's own request
        QCOMPARE(loop.last(), QStringLiteral("Sleep(100)"));
        const int asks = int(loop.filter(QStringLiteral("SetForegroundWindow(1)")).size());
        // Each ask is followed by one pause of 50 ms, the successful one included.
        QCOMPARE(int(loop.filter(QStringLiteral("Sleep(50)")).size()), asks);
        if (loop_asks >= 0) {
            QCOMPARE(asks, loop_asks);
            QCOMPARE(scene.desktop.foreground(), scene.hwnd);
        } else {
            // Asked every 50 ms until 2.0 s have passed, then the settle.
            QVERIFY2(asks == 40 || asks == 41, qPrintable(QString::number(asks)));
            // The sum is 0.2 s before the loop, 2.0 s of asking and the final 0.1 s. The upper
            // bound allows one more pause of 0.05 s, which matches 41 asks instead of 2.0 / 0.05 =
            // 40, and 1e-9 absorbs rounding.
            QVERIFY(spent >= 0.2 + 2.0 + 0.1 - 1e-9);
            QVERIFY(spent < 0.2 + 2.0 + 0.05 + 0.1 + 1e-9);
        }
        // The maximized rectangle is expected in every row, even when the foreground was refused
        // for good.
        QCOMPARE(scene.desktop.window_rect(scene.hwnd), (Rect{-8, -8, 1928, 1048}));
    }

    void create_save_dir_once_then_tells_where()
    {
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        QTemporaryDir base;
        panel.app_base_dir = base.path();
        // The texts compared below are English, so the language is fixed before they are produced.
        panel.tr_mgr.set_language(QStringLiteral("en_US"));
        QVERIFY(!panel.open_dir_btn->isEnabled());

        panel.create_save_dir();
        const QString made = base.filePath(BASE);
        QCOMPARE(panel.save_dir, std::optional<QString>(made));
        QVERIFY(QFileInfo(made).isDir());
        QVERIFY(panel.open_dir_btn->isEnabled());
        QCOMPARE(panel.save_dir_label->text(), QStringLiteral("Save Dir: ") + made);
        QCOMPARE(last_log_texts(panel, 1), QStringList{QStringLiteral("Created dir: ") + made});

        QString title, text;
        const int log_lines = panel.log_list->count();
        // Arranged before the call, since the box opens inside create_save_dir and has to be
        // answered while that call is still running.
        press_on_next_message_box(QMessageBox::Ok, &title, &text);
        panel.create_save_dir();
        QCOMPARE(title, QStringLiteral("Info"));
        QCOMPARE(text, QStringLiteral("Save Dir: \n") + made);
        // The second press must not make another numbered folder. It reports the existing one in
        // the box and adds no log line.
        QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{BASE});
        QCOMPARE(panel.log_list->count(), log_lines);

        panel.open_dir_btn->click();
        QCOMPARE(desktop.shell_opened(), QStringList{made});
        QVERIFY(QDir(made).removeRecursively());
        // With the folder deleted, the list of opened folders keeps its single entry: nothing is
        // handed to the shell for a path that is gone.
        panel._open_save_dir();
        QCOMPARE(desktop.shell_opened(), QStringList{made});
    }

    void create_save_dir_failure_changes_nothing()
    {
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        QTemporaryDir base;
        touch(base.filePath(QStringLiteral("tool.exe")));
        // The base lies below a plain file, so no folder can be made there.
        panel.app_base_dir = base.filePath(QStringLiteral("tool.exe/inside"));
        const QString label = panel.save_dir_label->text();
        const int log_lines = panel.log_list->count();

        QString title, text;
        press_on_next_message_box(QMessageBox::Ok, &title, &text);
        panel.create_save_dir();
        QCOMPARE(title, QStringLiteral("Error"));
        QVERIFY(!text.isEmpty());
        QVERIFY(!panel.save_dir);
        QVERIFY(!panel.open_dir_btn->isEnabled());
        QCOMPARE(panel.save_dir_label->text(), label);
        QCOMPARE(panel.log_list->count(), log_lines);
        // Called directly, because a click on the disabled button would not reach it. With no
        // folder set it opens nothing.
        panel._open_save_dir();
        QCOMPARE(desktop.shell_opened(), QStringList{});

        panel.app_base_dir = base.path(); // a later press tries again
        // The failed press left save_dir empty, so this one takes the creating path again and not
        // the one that only shows the existing folder.
        panel.create_save_dir();
        QCOMPARE(panel.save_dir, std::optional<QString>(base.filePath(BASE)));
    }
};

QTEST_MAIN(TestOutputFolder)
#include "test_output_folder.moc"
