#include "sheet/review_sheet.h"

#include "records/compare_baseline.h"
#include "compare/changes_block.h"

#include "files/file_moves.h"
#include "records/review_sheet_records.h"
#include "sheet/review_sheet_render.h"
#include "sheet/run_results.h"
#include "files/whole_file.h"
#include "common/desktop_error.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

std::vector<SheetBatch> read_sheet_batches(const QString &save_dir, QStringList *problems)
{
    const OutputFolder folder(save_dir);
    std::vector<SheetBatch> batches;
    for (const int number : folder.batch_numbers()) {
        QString why;
        if (std::optional<SheetBatch> batch = read_batch_records(folder.records(number), why))
            batches.push_back(std::move(*batch));
        else if (problems)
            *problems
                << QStringLiteral("batch %1's records cannot be read (%2)").arg(number).arg(why);
    }
    return batches;
}

namespace {

// Which cards each batch's part shows, from the records of all of them: a
// display that a later continued or redone batch did again has its card
// there, and every card tells the attempts up to its batch. Only the parts
// with names in more than one batch get a view.
std::map<int, PartView> part_views(const OutputFolder &folder, const std::vector<int> &numbers)
{
    struct Listed {
        int batch;
        bool decided; // saved or failed, not "not reached"
        bool again;   // by a continued or redone batch
    };
    std::map<QString, std::vector<Listed>> listings;
    for (const int number : numbers) {
        QString why;
        std::vector<std::pair<QString, bool>> names;
        const std::optional<SheetBatch> batch =
            read_batch_records(folder.records(number), why, [&names](SheetEntry &&e) {
                names.emplace_back(std::move(e.name), e.outcome != SheetEntry::Outcome::NotReached);
            });
        if (!batch)
            continue;
        const bool again = !batch->kind.isEmpty() && batch->kind != QLatin1String("fresh");
        for (auto &[name, decided] : names)
            listings[name].push_back(Listed{number, decided, again});
    }
    std::map<int, PartView> views;
    for (const auto &[name, list] : listings) {
        if (list.size() < 2)
            continue;
        int attempts = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            PartView &view = views[list[i].batch];
            attempts += list[i].decided;
            view.attempts[name] = attempts;
            if (std::any_of(list.begin() + qsizetype(i) + 1, list.end(),
                            [](const Listed &l) { return l.decided && l.again; }))
                view.shown_later.insert(name);
        }
    }
    return views;
}

} // namespace

SheetWritten rebuild_review_sheet(const QString &save_dir, const QString &language,
                                  const std::set<int> &render_again, bool recount)
{
    const OutputFolder folder(save_dir);
    folder.make_records_dir();
    const std::vector<int> numbers = folder.batch_numbers();
    SheetWritten written;
    // Continued and redone batches change the cards of the batches before
    // them: the view of every part is worked out from all the records then,
    // and the parts it changes are rendered again.
    std::map<int, PartView> views;
    if (recount)
        views = part_views(folder, numbers);
    std::set<int> left_out;
    const auto render = [&](int number) {
        QString why;
        const auto view = views.find(number);
        if (write_batch_part_from_records(folder.part(number), folder.records(number), number,
                                          view != views.end() ? view->second : PartView{}, why))
            return true;
        written.problems << QStringLiteral("batch %1's records cannot be read (%2); the sheet "
                                           "leaves it out")
                                .arg(number)
                                .arg(why);
        left_out.insert(number);
        return false;
    };
    for (const int number : numbers) {
        const QString part = folder.part(number);
        if (render_again.count(number) || views.count(number) || !QFileInfo::exists(part))
            render(number);
    }

    written.path = folder.sheet();
    const RunSummary run = write_run_results(folder);
    WholeFileWriter page(written.path);
    const QByteArray head = sheet_page_head(language, save_dir, run).toUtf8();
    page.write(head.constData(), size_t(head.size()));
    // The changes since an earlier run first, when the run was compared.
    if (const std::optional<RecordedComparison> compared = latest_comparison(save_dir)) {
        const QByteArray changes = render_changes_block(*compared, save_dir, language).toUtf8();
        page.write(changes.constData(), size_t(changes.size()));
    }
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        const QString part = folder.part(*it);
        if (left_out.count(*it) || copy_batch_part(part, page))
            continue;
        // A part that is not whole: rendered again from the batch's records
        // when they can be read, left out otherwise.
        if (!render(*it))
            continue;
        if (!copy_batch_part(part, page))
            throw DesktopError(
                QStringLiteral("Cannot read %1").arg(QDir::toNativeSeparators(part)));
    }
    const QByteArray tail = sheet_page_tail().toUtf8();
    page.write(tail.constData(), size_t(tail.size()));
    page.commit(true);
    return written;
}

bool sheet_out_of_date(const QString &save_dir)
{
    const OutputFolder folder(save_dir);
    const std::vector<int> numbers = folder.batch_numbers();
    if (numbers.empty())
        return false;
    const QFileInfo sheet(folder.sheet());
    for (const int number : numbers) {
        const QFileInfo part(folder.part(number));
        // A part is written before the sheet that shows it.
        if (!part.exists() || !sheet.exists() || part.lastModified() > sheet.lastModified())
            return true;
    }
    return false;
}
