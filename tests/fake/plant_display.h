#pragma once
// A plant display as a real Kelvane draws one, in its main window maximised
// to 1920x1040: a title bar, panels, tanks, pipes, a trend, tag names with
// live values, alarm lamps and a banner that blink, a clock, and the command
// box at the bottom. Live values move by small amounts from one second to
// the next, as a running plant's do; another display has another layout.
// Drawn with QPainter (a QGuiApplication must exist); the same description
// always gives the same pixels.

#include <QImage>
#include <QRect>
#include <QString>

struct PlantDisplay {
    int layout = 1;          // which display: where its panels, tanks, pipes and labels are
    int tags = 1;            // the unit it shows: heading, tag names, levels, values, trends
    int second = 0;          // seconds since the display opened: values, levels, trend, clock
    bool alarms_lit = false; // the blinking lamps and banner in their lit phase
    QString title = QStringLiteral("Kelvane - Operator Station");
    QString box;            // what the command box shows
    bool faceplate = false; // a faceplate popup over the display (160x140)
    bool black = false;     // nothing drawn but the title bar and the command box
};

QImage draw_plant_display(const PlantDisplay &display);

// Where draw_plant_display puts the title strip and the command box.
inline constexpr int PLANT_WIDTH = 1920;
inline constexpr int PLANT_HEIGHT = 1040;
inline const QRect PLANT_TITLE_STRIP(0, 0, PLANT_WIDTH, 30);
inline const QRect PLANT_COMMAND_BOX(110, 1006, 1260, 26);
