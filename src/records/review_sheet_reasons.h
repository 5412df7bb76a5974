#pragma once
// The reasons of records that an earlier version wrote: their English only,
// without codes. The one place that reads a reason's English back: each
// wording the earlier versions wrote, as they wrote it, turned into its code
// and arguments ("same as P102.htm (99.6% alike)" is {Same, ["P102.htm",
// "99.6"]}). A text that none matches (a message of the system) is shown as
// it was written.

#include "records/review_sheet_types.h"
#include "common/reason.h"

#include <QString>

#include <optional>

// The code and arguments of an earlier version's own text; nullopt for any
// other text.
std::optional<Reason> earlier_reason_of(const QString &english);

// The entry's reasons from its English flags and error where it came
// without them; each flag has one after, a Message where none matched.
void add_earlier_reasons(SheetEntry &entry);
void add_earlier_reason(SheetWait &wait);
