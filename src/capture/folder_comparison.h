#pragma once
// The output folder's current run compared with an earlier run at once,
// after its batches (or with none in this window yet): each display as the
// batch would have compared it, its outcome recorded as decided, then the
// review sheet drawn again with the changes first. Reads the baseline
// only; writes only the output folder's own records and sheet.

#include "compare/display_comparison.h"

#include <QString>
#include <QThread>

#include <memory>

class FolderComparison : public QThread
{
    Q_OBJECT

public:
    FolderComparison(const QString &save_dir, std::shared_ptr<const Baseline> baseline,
                     const QString &language);

signals:
    void log_msg(const QString &text);
    void progress(int done, int total);
    // The counts line; `stopped` when Stop ended it first.
    void compared(const QString &counts, bool stopped);

protected:
    void run() override;

private:
    const QString save_dir_;
    const std::shared_ptr<const Baseline> baseline_;
    const QString language_;
};
