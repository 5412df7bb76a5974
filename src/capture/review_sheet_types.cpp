#include "capture/review_sheet_types.h"

#include <algorithm>

const char *sheet_outcome_key(SheetEntry::Outcome outcome)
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

void add_reason_codes(SheetEntry &entry)
{
    if (entry.flag_reasons.size() != size_t(entry.flags.size())) {
        entry.flag_reasons.clear();
        for (const QString &flag : entry.flags)
            entry.flag_reasons.push_back(sheet_reason_of(flag).value_or(SheetReason{}));
    }
    if (!entry.error_reason && !entry.error.isEmpty())
        entry.error_reason = sheet_reason_of(entry.error);
}

bool SheetEntry::failed() const
{
    return outcome == Outcome::TypeFailed || outcome == Outcome::CaptureFailed;
}

int SheetBatch::saved() const
{
    return int(std::count_if(entries.begin(), entries.end(), [](const SheetEntry &e) {
        return e.outcome == SheetEntry::Outcome::Saved;
    }));
}

int SheetBatch::failed() const
{
    return int(std::count_if(entries.begin(), entries.end(),
                             [](const SheetEntry &e) { return e.failed(); }));
}

int SheetBatch::flagged() const
{
    return int(std::count_if(entries.begin(), entries.end(),
                             [](const SheetEntry &e) { return !e.flags.isEmpty(); }));
}
