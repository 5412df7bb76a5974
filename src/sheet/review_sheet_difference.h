#pragma once
// Where a "same as" picture differs from the picture before it, for the
// review sheet's side-by-side view. The page cannot compare the pictures
// itself: a browser treats every file:// picture as another origin's and
// refuses its pixels to the page's script. So the differing pixels are
// marked when the batch records the picture, in a small picture of its own
// (a translucent block per few pixels that differ, nothing elsewhere) that
// the page lays over both pictures. The marks are made from the pictures
// the check compared, while they are in memory, and leave out what it left
// out (the command box with the typed name, the title strip, windows over
// Kelvane): the page shows those regions as not compared.

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

// The marks for two pictures of one size: each block of the mask stands
// for BLOCK x BLOCK pixels (a few, so that the mask stays small and a
// single differing pixel still shows on a scaled-down picture) and is
// marked when one of them, outside `left_out`, differs by more than the
// "same" tolerance in a channel. A null image when the sizes differ or a
// picture is null.
QImage difference_mask(const QImage &a, const QImage &b, const std::vector<QRect> &left_out);

// The marks of `picture` against `previous`, saved as `mask_name` in the
// review sheet's records folder of `save_dir`. False, with the reason, when
// the mask cannot be made or written.
bool write_difference_mask(const QString &save_dir, const QImage &picture, const QImage &previous,
                           const std::vector<QRect> &left_out, const QString &mask_name,
                           QString &why);
