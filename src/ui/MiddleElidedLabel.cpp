#include "ui/MiddleElidedLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

// What the label may ask of the layout, in average characters.
constexpr int MINIMUM_CHARS = 12;
constexpr int PREFERRED_CHARS = 60;

} // namespace

MiddleElidedLabel::MiddleElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString MiddleElidedLabel::shown_text() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    return {std::min(full.width(), fontMetrics().averageCharWidth() * MINIMUM_CHARS),
            full.height()};
}

QSize MiddleElidedLabel::sizeHint() const
{
    const QSize full = QLabel::sizeHint();
    return {std::min(full.width(), fontMetrics().averageCharWidth() * PREFERRED_CHARS),
            full.height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    // Through the style, so the colour a style sheet gives the label holds.
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}
