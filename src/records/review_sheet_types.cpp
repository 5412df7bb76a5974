#include "records/review_sheet_types.h"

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

void SheetEntry::set_flags(const std::vector<Reason> &reasons)
{
    flag_reasons = reasons;
    flags = reasons_english(reasons);
}

void SheetEntry::set_error(const Reason &reason)
{
    error_reason = reason;
    error = reason_english(reason);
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

const char *SheetEntry::status_key() const
{
    if (failed())
        return "failed";
    if (outcome == Outcome::NotReached)
        return "not-reached";
    return flags.isEmpty() ? "clean" : "flagged";
}
