#pragma once

#include <QHash>
#include <QString>
#include <QStyledItemDelegate>

// Rows of the display list: each as wide as its own name, so a long name
// is shown whole, and all as high as a row of the tallest script the names
// may be in (CJK glyphs come from a taller fallback font), so Latin and CJK
// rows line up evenly. A full item layout per row, or even shaping each
// name, makes 50,000 names take seconds to list; a row's width is the sum
// of its characters' advances instead, each measured once per font, with
// one average character to spare for kerning.
class DisplayRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int text_width(const QString &text, const QFontMetrics &metrics) const;

    mutable QString font_key_;
    mutable int margin_ = 0;
    mutable int row_height_ = 0;
    mutable QHash<char16_t, int> advances_;
};
