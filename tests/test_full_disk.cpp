// Pictures on a disk that fills up or turns read-only in the middle of a
// batch, on a real file system: a small tmpfs mounted for the test (the test
// runs as root in CI; where mounting is not allowed it is skipped, saying
// why). A picture is reported saved only when all of it is on the disk; the
// others fail with the system's reason and leave no file; the batch goes on
// and saves again once the disk takes data again.

#include "batch_scene.h"
#include "records/output_folder.h"
#include "capture/CaptureWorker.h"
#include "records/batch_recorder.h"
#include "files/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#ifdef __linux__
#include <sys/mount.h>
#endif

namespace {

// A tmpfs of `size` mounted on a fresh folder for the life of the object.
class SmallDisk
{
public:
    explicit SmallDisk(const char *size)
    {
#ifdef __linux__
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        if (::mount("kelvane-test", path().toLocal8Bit().constData(), "tmpfs", 0,
                    options.constData()) == 0)
            mounted_ = true;
        else
            why_not_ = QStringLiteral("cannot mount a tmpfs (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
#else
        Q_UNUSED(size);
        why_not_ = QStringLiteral("tmpfs mounts need Linux");
#endif
    }
    ~SmallDisk()
    {
#ifdef __linux__
        if (mounted_)
            ::umount2(path().toLocal8Bit().constData(), MNT_DETACH);
#endif
    }
    bool mounted() const
    {
        return mounted_;
    }
    QString why_not() const
    {
        return why_not_;
    }
    QString path() const
    {
        return dir_.path();
    }

    bool set_read_only(bool read_only)
    {
#ifdef __linux__
        const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        return ::mount(nullptr, path().toLocal8Bit().constData(), nullptr, flags, nullptr) == 0;
#else
        Q_UNUSED(read_only);
        return false;
#endif
    }

    // Fills the disk to the last byte, then gives back `leave` bytes, so the
    // next file gets that far and no further.
    void fill(qint64 leave)
    {
        QFile ballast(ballast_path());
        QVERIFY(ballast.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'x');
        while (ballast.write(block) > 0) {
        }
        QVERIFY(ballast.resize(std::max<qint64>(0, ballast.size() - leave)));
    }
    void free_space()
    {
        QVERIFY(QFile::remove(ballast_path()));
    }
    QString ballast_path() const
    {
        return QDir(path()).filePath(QStringLiteral("ballast"));
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_not_;
};

// The batch writes to the test's disk, not to the scene's folder.
struct Run : WorkerScene {
    Run() { lock_panel(panel); }
};

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void batch_on_a_failing_disk_data()
    {
        QTest::addColumn<QString>("trouble"); // what happens before the 4th grab
        QTest::addColumn<bool>("recovers");   // undone before the 8th grab
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk fills") << "full" << false << "No space left on device";
        QTest::newRow("disk fills, then space returns")
            << "full" << true << "No space left on device";
        QTest::newRow("remounted read-only, then writable again")
            << "read-only" << true << "Read-only file system";
    }

    void batch_on_a_failing_disk()
    {
        QFETCH(QString, trouble);
        QFETCH(bool, recovers);
        QFETCH(QString, reason);
        SmallDisk disk("2m");
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why_not()));
        const QString out = QDir(disk.path()).filePath(QStringLiteral("Tamsel_Kelvane_Live"));
        QVERIFY(QDir().mkpath(out));

        Run r;
        std::atomic<int> grabs{0};
        std::atomic<bool> hook_ok{true};
        r.k.desktop.set_on_call([&](const QString &line) {
            if (!line.startsWith(QLatin1String("GrabScreen")))
                return;
            const int n = ++grabs;
            if (n == 4) {
                if (trouble == QLatin1String("full"))
                    disk.fill(4096); // a picture gets one page, then the disk is full
                else
                    hook_ok = hook_ok && disk.set_read_only(true);
            } else if (n == 8 && recovers) {
                if (trouble == QLatin1String("full"))
                    disk.free_space();
                else
                    hook_ok = hook_ok && disk.set_read_only(false);
            }
        });
        r.worker = std::make_unique<CaptureWorker>(names(12), out, 0.0, true, true, &r.panel);
        r.record = std::make_unique<WorkerRecord>(r.worker.get());
        r.worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(r.record->finished.has_value(), 60000);
        QVERIFY(r.worker->wait(30000));
        QVERIFY(hook_ok);

        const int last_failed = recovers ? 7 : 12;
        int saved = 0;
        QStringList expected_files;
        for (int i = 1; i <= 12; ++i) {
            const QString name = QStringLiteral("P%1.html").arg(i);
            if (i >= 4 && i <= last_failed) {
                QVERIFY2(
                    r.record->log.contains(QStringLiteral("Capture Err(%1): %2").arg(name, reason)),
                    qPrintable(r.record->log.join(QLatin1Char('\n'))));
            } else {
                ++saved;
                expected_files << QStringLiteral("P%1.png").arg(i);
                QVERIFY(r.record->log.contains(
                    QStringLiteral("[%1/12] Saved: P%2.png").arg(saved).arg(i)));
            }
        }
        QCOMPARE(r.record->finished, std::optional<Finished>(Finished{12, saved, false}));
        QCOMPARE(r.record->progress.size(), 12);

        // Exactly the saved pictures, each whole; no part file left over.
        QDir dir(out);
        QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        files.removeAll(QStringLiteral("index.html"));
        files.removeAll(QStringLiteral("results.csv"));
        files.removeAll(QStringLiteral("results.json"));
        expected_files.sort();
        QCOMPARE(files, expected_files);
        for (const QString &file : std::as_const(files)) {
            const QImage picture(dir.filePath(file));
            QVERIFY2(picture.size() == QSize(1920, 1040), qPrintable(file));
            QCOMPARE(picture.pixel(960, 300), qRgb(20, 60, 120));
        }
    }

    // A line that the disk takes only in part: the batch's log file and
    // its records (whose failure the log shows as "Review sheet Err") name
    // the system's reason, not the "Unknown error" a write cut short leaves
    // in QFile. One page is left free and the line is longer than that, so
    // the write stops midway.
    void write_cut_short_names_the_reason_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("the batch's log file") << "log";
        QTest::newRow("the batch's records") << "records";
    }

    void write_cut_short_names_the_reason()
    {
        QFETCH(QString, file);
        SmallDisk disk("1m");
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why_not()));
        const QString out = QDir(disk.path()).filePath(QStringLiteral("Tamsel_Kelvane_Live"));
        QVERIFY(QDir().mkpath(out));
        const QString long_line(3 * 4096, QLatin1Char('x'));
        if (file == QLatin1String("log")) {
            KelvaneDesktop k;
            KelvaneCaptureFrame panel(nullptr, k.desktop);
            panel.save_dir = out;
            panel._begin_batch_view(1);
            panel.log(QStringLiteral("Start"));
            disk.fill(4096);
            panel.log(long_line);
            QStringList lines;
            for (int row = 0; row < panel.log_list->count(); ++row)
                lines << panel.log_list->item(row)->text().section(QLatin1Char(' '), 1);
            QCOMPARE(lines.filter(QStringLiteral("Warning: the log file")),
                     QStringList{
                         QStringLiteral("Warning: the log file stopped: No space left on device")});
            panel._end_batch_view();
        } else {
            BatchRecorder recorder(OutputFolder(out), QStringLiteral("en_US"), 1, BatchKind::Fresh);
            disk.fill(4096);
            try {
                recorder.listed({long_line});
                QFAIL("the write did not fail");
            } catch (const DesktopError &e) {
                QCOMPARE(e.message(), QStringLiteral("No space left on device"));
            }
        }
    }

    // A name taken by someone else between the start of a write and its
    // end is never replaced: the write fails and the other file stays. The
    // part file meanwhile has a short name of its own, hidden.
    void whole_file_never_replaces_a_name_taken_meanwhile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("P1.png"));
        WholeFileWriter file(path);
        file.write("new", 3);
        const QStringList parts = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(parts.size(), 1);
        QVERIFY(QFileInfo(dir.filePath(parts[0])).isHidden()); // the attribute on Windows
        QVERIFY2(QRegularExpression(QStringLiteral("^\\.[0-9a-f]{8}\\.part$"))
                     .match(parts[0])
                     .hasMatch(),
                 qPrintable(parts[0]));
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        other.write("old");
        other.close();
        try {
            file.commit();
            QFAIL("the commit replaced a file");
        } catch (const DesktopError &e) {
            QCOMPARE(e.message(), path + QStringLiteral(" already exists"));
        }
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("P1.png")});
    }

    // The output folder removed (by hand, by a clean-up) while a picture is
    // being written, or before: the error says so.
    void whole_file_says_its_folder_is_gone_data()
    {
        QTest::addColumn<bool>("before_open");
        QTest::newRow("before the write") << true;
        QTest::newRow("during the write") << false;
    }

    void whole_file_says_its_folder_is_gone()
    {
        QFETCH(bool, before_open);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        const QString expected =
            QStringLiteral("The folder %1 no longer exists").arg(QDir::toNativeSeparators(folder));
        try {
            if (before_open)
                QVERIFY(QDir(folder).removeRecursively());
            WholeFileWriter file(QDir(folder).filePath(QStringLiteral("P1.png")));
            file.write("data", 4);
#ifdef _WIN32
            // Windows keeps a folder that holds an open file.
            if (!before_open)
                QSKIP("a folder with an open file cannot be removed on Windows");
#endif
            QVERIFY(QDir(folder).removeRecursively());
            file.commit();
            QFAIL("the write did not fail");
        } catch (const DesktopError &e) {
            QCOMPARE(e.message(), expected);
        }
        QCOMPARE(
            QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
    }

    // A file that is replaced stays whole too: a failed rewrite leaves the
    // old one as it was.
    void failed_rewrite_keeps_the_old_file()
    {
        SmallDisk disk("1m");
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why_not()));
        const QString path = QDir(disk.path()).filePath(QStringLiteral("index.html"));
        write_whole_file_replacing(path, QByteArray("old"));
        disk.fill(4096);
        try {
            write_whole_file_replacing(path, QByteArray(64 * 1024, 'n'));
            QFAIL("the write did not fail");
        } catch (const DesktopError &e) {
            QCOMPARE(e.message(), QStringLiteral("No space left on device"));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
        disk.free_space();
        write_whole_file_replacing(path, QByteArray("new"));
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("index.html")});
    }
};

QTEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
