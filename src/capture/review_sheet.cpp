/*
 * Keeps the numbered batches of a run in the records folder and builds the page from them. A new
 * batch is stored in a fixed order: its records, then its rendered part, then the whole page, made
 * of a head, the parts from the highest number down, and a tail. The records are the source and
 * the parts are copies for speed, so a part that cannot be copied is drawn again from its records.
 */
#include "capture/review_sheet.h"

#include "capture/file_moves.h"
#include "capture/review_sheet_records.h"
#include "capture/review_sheet_render.h"
#include "capture/whole_file.h"
#include "common/desktop_error.h"

#include <QDir>

#include <optional>

// A number counts when either of its two files is there, so a part left without its records ends
// up in `problems`. Without that list the batch is skipped silently.
std::vector<SheetBatch> read_sheet_batches(const QString &save_dir, QStringList *problems)
{
    const QDir dir(QDir(save_dir).filePath(REVIEW_RECORDS_DIR));
    std::vector<SheetBatch> batches;
    for (const int number : recorded_batch_numbers(dir)) {
        QString why;
        if (std::optional<SheetBatch> batch =
                read_batch_records(dir.filePath(batch_records_name(number)), why))
            batches.push_back(std::move(*batch));
        else if (problems)
            *problems
                << QStringLiteral("batch %1's records cannot be read (%2)").arg(number).arg(why);
    }
    return batches;
}

SheetWritten write_review_sheet(const QString &save_dir, const SheetBatch &batch)
{
    QDir dir(QDir(save_dir).filePath(REVIEW_RECORDS_DIR));
    if (!dir.exists()) {
        if (!QDir(save_dir).exists())
            throw DesktopError(QStringLiteral("The folder %1 no longer exists")
                                   .arg(QDir::toNativeSeparators(save_dir)));
        // mkdir also fails when the folder has appeared since the check above, so only a folder
        // that is still absent is an error.
        if (!QDir(save_dir).mkdir(REVIEW_RECORDS_DIR) && !dir.exists())
            throw DesktopError(
                QStringLiteral("Cannot create %1").arg(QDir::toNativeSeparators(dir.path())));
        try {
            set_file_hidden(dir.path(), true); // the dot hides it elsewhere
        } catch (const DesktopError &) {
            // Only its looks.
        }
    }
    const std::vector<int> earlier = recorded_batch_numbers(dir);
    // The numbers come sorted, so back() is the highest: with 1, 2 and 5 on disk the new batch is
    // 6, and a gap is not filled.
    const int number = earlier.empty() ? 1 : earlier.back() + 1;
    // Records go first: if drawing the part throws, a later sheet can still draw it from them.
    write_batch_records(dir.filePath(batch_records_name(number)), batch);
    write_batch_part(dir.filePath(batch_part_name(number)), batch, number);

    SheetWritten written;
    written.path = QDir(save_dir).filePath(REVIEW_SHEET_NAME);
    // The commit comes after the tail, so an exception in the loop below leaves without reaching
    // it.
    WholeFileWriter page(written.path);
    const QByteArray head = sheet_page_head(batch.language, save_dir).toUtf8();
    page.write(head.constData(), size_t(head.size()));
    std::vector<int> numbers = earlier;
    numbers.push_back(number);
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        const QString part = dir.filePath(batch_part_name(*it));
        if (copy_batch_part(part, page))
            continue;
        // A part that is missing or not whole: rendered again from the
        // batch's records when they can be read, left out otherwise.
        QString why;
        const std::optional<SheetBatch> records =
            read_batch_records(dir.filePath(batch_records_name(*it)), why);
        if (!records) {
            written.problems << QStringLiteral("batch %1's records cannot be read (%2); the sheet "
                                               "leaves it out")
                                    .arg(*it)
                                    .arg(why);
            continue;
        }
        // The redrawn part is stored as well as shown, so the next sheet can copy it.
        write_batch_part(part, *records, *it);
        if (!copy_batch_part(part, page))
            throw DesktopError(
                QStringLiteral("Cannot read %1").arg(QDir::toNativeSeparators(part)));
    }
    const QByteArray tail = sheet_page_tail().toUtf8();
    page.write(tail.constData(), size_t(tail.size()));
    page.commit(true);
    return written;
}
