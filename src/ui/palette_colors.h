#pragma once
// Colour arithmetic behind the palette-derived styles.

#include <QColor>
#include <QString>

// ratio is the share of color_b, clamped to [0, 1]; channels truncate toward zero.
QColor _mix_colors(const QColor &color_a, const QColor &color_b, double ratio);

// "#rrggbb", lower case, no alpha.
QString _color_name(const QColor &color);
QString _color_name(const QString &color);

// "#000000" on a background whose luminance is above 0.6, else "#ffffff".
QString _ideal_text_color(const QColor &background);
QString _ideal_text_color(const QString &background);

// A colour with alpha as it shows over an opaque background: the two mixed
// by the colour's alpha. An opaque or invalid colour comes back unchanged.
QColor _over_background(const QColor &color, const QColor &background);

// The contrast ratio of two opaque colours as WCAG 2 measures it, 1 to 21.
double _contrast_ratio(const QColor &a, const QColor &b);
