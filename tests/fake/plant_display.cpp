/*
 * Paints a made-up plant screen from the fields of one PlantDisplay. Two seeded generators drive
 * it: one from the layout gives positions, sizes and colours, the other from the unit gives tank
 * levels and base values. Each draw advances its generator, so adding, dropping or moving a draw
 * changes what comes after it. The second, the alarm phase and the faceplate take no draws, so
 * changing them leaves the layout in place. Later steps paint over earlier ones, and a black
 * display returns once the title strip and command box are done.
 */
#include "fake/plant_display.h"

#include <QFont>
#include <QPainter>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A xorshift generator. A zero state would stay zero for ever; the seeds below, layout * 7919 + 17
// and tags * 104729 + 7, are not zero for any int.
struct Rng {
    std::uint64_t s;
    std::uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s);
    }
    // Gives 0 to n - 1; n must be above zero, as the remainder by zero is undefined.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

QFont font(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // Sized in pixels, not points, so the text does not scale with the screen's DPI.
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// A value that wanders a little from second to second around its own level.
double live(int index, int second, double base, double swing)
{
    return base + swing * std::sin(second * 0.9 + index * 1.7);
}

} // namespace

QImage draw_plant_display(const PlantDisplay &d)
{
    QImage image(PLANT_WIDTH, PLANT_HEIGHT, QImage::Format_RGB32);
    image.fill(d.black ? QColor(0, 0, 0) : QColor(192, 192, 192));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    p.fillRect(PLANT_TITLE_STRIP, QColor(10, 36, 106));
    p.setPen(Qt::white);
    p.setFont(font(14, true));
    p.drawText(PLANT_TITLE_STRIP.adjusted(8, 0, 0, 0), Qt::AlignVCenter, d.title);

    if (!d.black)
        p.fillRect(0, 1000, PLANT_WIDTH, 40, QColor(230, 230, 230));
    p.fillRect(PLANT_COMMAND_BOX, Qt::white);
    p.setPen(QColor(100, 100, 100));
    // drawRect with a one-pixel pen reaches one pixel past the width and height, so the rectangle
    // is shrunk to keep the outline inside the box.
    p.drawRect(PLANT_COMMAND_BOX.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.setFont(font(14));
    p.drawText(PLANT_COMMAND_BOX.adjusted(4, 0, 0, 0), Qt::AlignVCenter, d.box);
    if (d.black)
        return image;
    p.drawText(QRect(1400, 1000, 500, 40), Qt::AlignVCenter, QStringLiteral("Operator: shift A"));

    Rng rng{std::uint64_t(d.layout) * 7919 + 17};
    // The unit's own process state: its levels, values and trends.
    Rng unit{std::uint64_t(d.tags) * 104729 + 7};
    const QColor panel_colours[] = {QColor(220, 220, 220), QColor(200, 210, 230),
                                    QColor(235, 235, 215)};
    for (int i = 0; i < 14; ++i) {
        const QRect r(rng.below(1500), 90 + rng.below(600), 160 + rng.below(300),
                      100 + rng.below(220));
        p.fillRect(r, panel_colours[rng.below(3)]);
        p.setPen(QColor(64, 64, 64));
        p.drawRect(r);
    }
    const QColor pipe_colours[] = {QColor(0, 160, 0), QColor(200, 0, 0), QColor(0, 0, 200),
                                   QColor(120, 120, 120)};
    for (int i = 0; i < 60; ++i) {
        const int x = rng.below(1880), y = 90 + rng.below(880), thickness = 3 + rng.below(5);
        // The limits end a pipe at x 1910 or y 990 at the latest, clear of the strip that starts
        // at y 1000. From x 1879, a horizontal pipe is at most 31 pixels long. Only the chosen
        // branch draws from rng, so either way a pipe takes the same number of draws.
        const QRect r = rng.below(2)
                            ? QRect(x, y, std::min(1910 - x, 60 + rng.below(500)), thickness)
                            : QRect(x, y, thickness, std::min(990 - y, 60 + rng.below(300)));
        p.fillRect(r, pipe_colours[rng.below(4)]);
    }
    for (int i = 0; i < 12; ++i) { // tanks, their levels moving a little
        const QRect r(rng.below(1800), 100 + rng.below(640), 50 + rng.below(30),
                      120 + rng.below(100));
        // The base level is 20 to 89 percent of the height and moves by up to 3 pixels. A tank 150
        // high with a draw of 30 has its level around 75, between 72 and 78. With heights from 120
        // to 219, the level stays inside the tank.
        const int level = int(live(i, d.second, r.height() * (0.2 + unit.below(70) / 100.0), 3));
        p.fillRect(r, QColor(250, 250, 250));
        // The top edge moves down by the empty part, so the tank fills from the bottom.
        p.fillRect(r.adjusted(0, r.height() - level, 0, 0), QColor(40, 120, 220));
        p.setPen(QPen(Qt::black, 2));
        p.drawRect(r);
    }
    for (int i = 0; i < 2; ++i) { // trends, scrolling by two pixels a second
        const QRect r(rng.below(1450), 120 + rng.below(620), 400, 160);
        p.fillRect(r, Qt::black);
        p.setPen(QColor(0, 255, 0));
        int y = r.center().y();
        for (int x = 0; x < r.width() - 2; x += 2) {
            // The curve depends on t alone, so the point at x + 2 in one second is at x in the
            // next, which makes the trend scroll left. The swing is at most 62 pixels, within the
            // half height of 80.
            const int t = x + 2 * d.second;
            const int ny = r.center().y() +
                           int(50 * std::sin(t * 0.031 + i + d.tags) + 12 * std::sin(t * 0.23));
            p.drawLine(r.left() + x, y, r.left() + x + 2, ny);
            y = ny;
        }
    }
    p.setFont(font(12));
    for (int i = 0; i < 70; ++i) { // tags with their live values
        const int x = rng.below(1780), y = 100 + rng.below(860);
        // Base values run from 10 to 909 and come from the unit, while the position and the flow
        // or temperature choice come from the layout. The same tag number can therefore be FIC in
        // one layout and TI in another.
        const double base = 10 + unit.below(900);
        const bool flow = rng.below(2);
        p.setPen(QColor(0, 0, 140));
        p.drawText(
            x, y,
            QStringLiteral("%1-%2").arg(QLatin1String(flow ? "FIC" : "TI")).arg(d.tags * 100 + i));
        p.setPen(Qt::black);
        p.drawText(x, y + 14,
                   QStringLiteral("%1 %2")
                       .arg(live(i, d.second, base, 0.4), 0, 'f', 1)
                       .arg(QLatin1String(flow ? "m3/h" : "degC")));
    }
    p.setFont(font(22, true));
    p.setPen(Qt::black);
    p.drawText(20, 64, QStringLiteral("Unit %1 - Feed Section").arg(100 + d.tags));
    p.setFont(font(16));
    // Starts at noon: second 75 shows 12:01:15.
    p.drawText(1790, 64, QTime(12, 0).addSecs(d.second).toString(QStringLiteral("HH:mm:ss")));

    // Alarm lamps and the alarm banner, blinking.
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(d.alarms_lit ? QColor(230, 0, 0) : QColor(90, 40, 40));
        p.setPen(Qt::black);
        p.drawEllipse(QPoint(1500 + 40 * i, 56), 11, 11);
    }
    // Smooth edges are wanted for the round lamps only; text smoothing is a separate hint and
    // stays on.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Painted after the pipes, which can reach down to y 990, so that none of them crosses the
    // banner.
    const QRect banner(400, 972, 700, 22);
    p.fillRect(banner, d.alarms_lit ? QColor(220, 0, 0) : QColor(170, 170, 170));
    p.setPen(d.alarms_lit ? Qt::white : QColor(60, 60, 60));
    p.setFont(font(13, true));
    p.drawText(banner.adjusted(6, 0, 0, 0), Qt::AlignVCenter,
               QStringLiteral("HIGH LEVEL TK-%1 ALARM").arg(d.tags * 100 + 1));

    // Comes last so that it covers whatever the layout put there. Its place and readings are fixed
    // and do not move with the second.
    if (d.faceplate) {
        const QRect r(900, 400, 160, 140);
        p.fillRect(r, QColor(236, 233, 216));
        p.fillRect(r.left(), r.top(), r.width(), 20, QColor(0, 84, 227));
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setFont(font(12));
        p.drawText(r.left() + 6, r.top() + 40, QStringLiteral("SP 120.0"));
        p.drawText(r.left() + 6, r.top() + 58, QStringLiteral("PV 118.7"));
        p.drawText(r.left() + 6, r.top() + 76, QStringLiteral("OUT 43 %"));
        p.fillRect(r.left() + 120, r.top() + 30, 24, 100, QColor(40, 120, 220));
    }
    return image;
}
