#pragma once
// The review sheet's page: its head and tail in the language of the newest
// batch, and each batch's part, rendered once in the language of its start
// and copied into every later sheet as it is.

#include "capture/review_sheet_types.h"

#include <QString>

class WholeFileWriter;

// The page before the batches' parts and after them.
QString sheet_page_head(const QString &language, const QString &folder);
QString sheet_page_tail();

// Renders batch `number`'s part into `path`, replacing a broken one. Throws
// DesktopError.
void write_batch_part(const QString &path, const SheetBatch &batch, int number);

// Copies a batch's part into the page; false when it is not whole (a part
// cut short or changed by hand), and then it is rendered again.
bool copy_batch_part(const QString &path, WholeFileWriter &page);
