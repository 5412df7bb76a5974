#pragma once
// The records of the batches beside the review sheet, in its hidden folder:
// batch-0001.jsonl holds a first line for the batch, then one line per
// entry, so that the sheet can draw a batch again when its part is lost.

#include "capture/review_sheet_types.h"

#include <QDir>
#include <QString>

#include <optional>
#include <vector>

// The file names of batch `number`'s records and of its part of the page.
QString batch_records_name(int number);
QString batch_part_name(int number);

// The numbers of the batches recorded in `dir`, ascending.
std::vector<int> recorded_batch_numbers(const QDir &dir);

// One batch's records; nullopt with the reason in `why` when they cannot be read.
std::optional<SheetBatch> read_batch_records(const QString &path, QString &why);

// Writes the batch's records whole. Throws DesktopError.
void write_batch_records(const QString &path, const SheetBatch &batch);
