#pragma once
// The review sheet's "Changes since <baseline>" block, at the top of the
// page: counts that filter the cards below them (changed, new, missing,
// unchanged), each changed display with the baseline's picture and the
// current one side by side and the places that changed outlined, the
// regions not compared hatched; the unchanged folded away. Its cards carry
// the viewer's pair attributes (data-pair-src, data-pair-kind="baseline",
// data-rects, data-ignored) and the classes the page's filters and N know.

#include "compare/display_comparison.h"

#include <QString>

// `save_dir` is where the sheet is: the pictures' paths are made relative
// to it. The page speaks `language`.
QString render_changes_block(const RecordedComparison &comparison, const QString &save_dir,
                             const QString &language);
