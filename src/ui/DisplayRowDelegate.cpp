#include "ui/DisplayRowDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

QSize DisplayRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const QString key = option.font.key();
    if (key != font_key_) {
        // The style's own measure of a sample row gives the margins
        // around the text and the row height, once per font.
        QStyleOptionViewItem sample = option;
        initStyleOption(&sample, index);
        sample.text = QStringLiteral("Ag保存한국日本");
        const QWidget *view = option.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), view);
        margin_ = size.width() - sample.fontMetrics.horizontalAdvance(sample.text) +
                  sample.fontMetrics.averageCharWidth();
        row_height_ = size.height();
        advances_.clear();
        font_key_ = key;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    return {text_width(text, option.fontMetrics) + margin_, row_height_};
}

int DisplayRowDelegate::text_width(const QString &text, const QFontMetrics &metrics) const
{
    int width = 0;
    for (const QChar c : text) {
        // Characters that combine with their neighbours are measured with them.
        if (c.isSurrogate() || c.isMark())
            return metrics.horizontalAdvance(text);
        auto it = advances_.constFind(c.unicode());
        if (it == advances_.cend())
            it = advances_.insert(c.unicode(), metrics.horizontalAdvance(c));
        width += *it;
    }
    return width;
}
