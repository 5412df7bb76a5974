#include "ui/palette_colors.h"

#include <algorithm>
#include <cmath>

QColor _mix_colors(const QColor &color_a, const QColor &color_b, double ratio)
{
    ratio = std::clamp(ratio, 0.0, 1.0);
    const double inv = 1.0 - ratio;
    // static_cast truncates toward zero: 178.5 must give 178, not 179.
    const auto mix = [&](int a, int b) { return static_cast<int>(a * inv + b * ratio); };
    return QColor(mix(color_a.red(), color_b.red()), mix(color_a.green(), color_b.green()),
                  mix(color_a.blue(), color_b.blue()));
}

QString _color_name(const QColor &color)
{
    return color.name(QColor::HexRgb);
}

QString _color_name(const QString &color)
{
    return _color_name(QColor(color));
}

QString _ideal_text_color(const QColor &background)
{
    // The weights add up to 1, so the result stays within 0 to 1. For #f59e0b it is (73.3 + 92.7 +
    // 1.3) / 255, about 0.66, which gives black text.
    const double luminance =
        (0.299 * background.red() + 0.587 * background.green() + 0.114 * background.blue()) / 255.0;
    // #999999 lands on exactly 0.6 and keeps white text.
    return luminance > 0.6 ? QStringLiteral("#000000") : QStringLiteral("#ffffff");
}

QString _ideal_text_color(const QString &background)
{
    return _ideal_text_color(QColor(background));
}

QColor _over_background(const QColor &color, const QColor &background)
{
    if (!color.isValid() || color.alpha() == 255)
        return color;
    return _mix_colors(background, color, color.alphaF());
}

double _contrast_ratio(const QColor &a, const QColor &b)
{
    // The relative luminance of sRGB colours (WCAG 2).
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
