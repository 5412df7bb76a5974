#include "ui/palette_colors.h"

QColor _mix_colors(const QColor &a, const QColor &, double)
{
    return a;
}
QString _color_name(const QColor &c)
{
    return c.name();
}
QString _color_name(const QString &c)
{
    return QColor(c).name();
}
QString _ideal_text_color(const QColor &)
{
    return QStringLiteral("#000000");
}
QString _ideal_text_color(const QString &)
{
    return QStringLiteral("#000000");
}
