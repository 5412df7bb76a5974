/*
 * Checks the colours that the panel derives from the application palette: first the helper
 * functions on plain values, then the map of named colours a panel builds, then the style sheets
 * and disabled colours its widgets end up with. The later expectations rest on the arithmetic
 * pinned down first, above all that a mixed channel is cut and not rounded. The application
 * palette is the state the tests share. A test that depends on it sets it before constructing a
 * panel, because the panel already holds its colours when the constructor returns. One test
 * changes it under a live panel instead and waits for the colours to follow.
 */
#include "fake/flag_desktop.h"
#include "panel/KelvaneCaptureFrame.h"
#include "ui/palette_colors.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

// Setting a role without naming a group gives it to the active, inactive and disabled groups
// alike. Many hex values expected below are worked out from these five colours, so a change here
// moves the results of several tests.
QPalette example_palette()
{
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#f0f0f0")));
    pal.setColor(QPalette::WindowText, QColor(QStringLiteral("#000000")));
    pal.setColor(QPalette::PlaceholderText, QColor(QStringLiteral("#808080")));
    pal.setColor(QPalette::Highlight, QColor(QStringLiteral("#0078d7")));
    pal.setColor(QPalette::Base, QColor(QStringLiteral("#ffffff")));
    return pal;
}

// Each of the five roles differs from example_palette(), so a widget that misses the palette
// change can be told from one that followed it.
QPalette dark_palette()
{
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#202020")));
    pal.setColor(QPalette::WindowText, QColor(QStringLiteral("#e0e0e0")));
    pal.setColor(QPalette::PlaceholderText, QColor(QStringLiteral("#909090")));
    pal.setColor(QPalette::Highlight, QColor(QStringLiteral("#c0392b")));
    pal.setColor(QPalette::Base, QColor(QStringLiteral("#101010")));
    return pal;
}

const QColor WHITE(255, 255, 255);
const QColor BLACK(0, 0, 0);

} // namespace

// Desktops and panels are locals of the tests, with the desktop declared first so that it is
// destroyed after the panel that was given it.
class TestStyling : public QObject
{
    Q_OBJECT

    QPalette original_;

private slots:
    void initTestCase() { original_ = QApplication::palette(); }
    // Runs after each test and each data row, also when a failed check returned early, so a
    // palette set by one test can't reach the next.
    void cleanup() { QApplication::setPalette(original_); }

    void mix_colors_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("expected");

        // 255 * 0.7 is 178.5; cut to 178 it is b2, while rounding would give b3.
        QTest::newRow("truncates, never rounds") << WHITE << BLACK << 0.3 << "#b2b2b2";
        QTest::newRow("exact") << WHITE << BLACK << 0.4 << "#999999";
        QTest::newRow("inv in double precision") << WHITE << BLACK << 0.55 << "#727272";
        // The 0.55 row with the colours swapped: 255 * 0.55 is 140.25, cut to 140 or 8c. Reading
        // the ratio as the share of a would give 72 here.
        QTest::newRow("ratio is the share of b") << BLACK << WHITE << 0.55 << "#8c8c8c";
        // 1.7 counts as 1 and gives b itself; unclamped, a channel would come to 433.
        QTest::newRow("above one clamps") << BLACK << WHITE << 1.7 << "#ffffff";
        QTest::newRow("below zero clamps")
            << QColor(QStringLiteral("#123456")) << WHITE << -0.5 << "#123456";
        // Red 245 * 0.65 = 159.25, green 158 * 0.65 + 120 * 0.35 = 144.7, blue 11 * 0.65 + 215 *
        // 0.35 = 82.4; cut, they are 9f, 90 and 52. Swapped channels show here, where greys would
        // hide them.
        QTest::newRow("channels apart") << QColor(QStringLiteral("#f59e0b"))
                                        << QColor(QStringLiteral("#0078d7")) << 0.35 << "#9f9052";
    }

    void mix_colors()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QFETCH(QString, expected);
        const QColor mixed = _mix_colors(a, b, ratio);
        QCOMPARE(mixed.name(), expected);
        QCOMPARE(mixed.alpha(), 255);
    }

    void mix_ignores_alpha()
    {
        // The alphas 10 and 0 must neither weight the mix nor reach the result: the colour is that
        // of the 0.4 row above, and HexArgb shows the alpha as ff.
        const QColor mixed = _mix_colors(QColor(255, 255, 255, 10), QColor(0, 0, 0, 0), 0.4);
        QCOMPARE(mixed.name(QColor::HexArgb), QStringLiteral("#ff999999"));
    }

    // Whatever form the colour comes in, the name is lower-case #rrggbb; an alpha such as 0x40 is
    // dropped.
    void color_name()
    {
        QCOMPARE(_color_name(QColor(0x12, 0xab, 0xef, 0x40)), QStringLiteral("#12abef"));
        QCOMPARE(_color_name(QStringLiteral("#ABCDEF")), QStringLiteral("#abcdef"));
        QCOMPARE(_color_name(QStringLiteral("red")), QStringLiteral("#ff0000"));
    }

    void ideal_text_color_data()
    {
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("expected");

        QTest::newRow("white") << "#ffffff"
                               << "#000000";
        QTest::newRow("black") << "#000000"
                               << "#ffffff";
        // 153 / 255 is 0.6, and the limit itself still counts as dark; 154 / 255 in the next row,
        // about 0.604, is the first grey to get black text.
        QTest::newRow("exactly 0.6 keeps white") << "#999999"
                                                 << "#ffffff";
        QTest::newRow("just above 0.6") << "#9a9a9a"
                                        << "#000000";
        // Full green stays under the limit, which fits the common weight of 0.587 for green; the
        // 0.7152 of WCAG luminance would put it above 0.6 and turn the text black.
        QTest::newRow("green") << "#00ff00"
                               << "#ffffff";
        QTest::newRow("yellow") << "#ffff00"
                                << "#000000";
        QTest::newRow("amber") << "#f59e0b"
                               << "#000000";
    }

    void ideal_text_color()
    {
        QFETCH(QString, background);
        QFETCH(QString, expected);
        QCOMPARE(_ideal_text_color(background), expected);
        QCOMPARE(_ideal_text_color(QColor(background)), expected);
    }

    void semantic_colors_of_the_example_palette()
    {
        QApplication::setPalette(example_palette());
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        // start is the highlight itself. muted is 40 % text and 60 % placeholder: 128 * 0.6 =
        // 76.8, cut to 76 or 4c. pause has the value worked out in the "channels apart" row.
        const std::map<QString, QString> expected = {
            {"text", "#000000"},   {"muted", "#4c4c4c"}, {"caption", "#606060"},
            {"log", "#848484"},    {"start", "#0078d7"}, {"pause", "#9f9052"},
            {"resume", "#4cadf9"}, {"stop", "#9c5068"},  {"redo", "#005496"}};
        QCOMPARE(panel._build_semantic_colors(), expected);
        // The constructor has already stored the same map, without a call from outside.
        QCOMPARE(panel._colors, expected);
    }

    // A placeholder equal to the text would make the muted colour the same as the text, and an
    // invalid one gives nothing to mix, so both rows expect the same substitute.
    void unusable_placeholder_falls_back_to_lightened_text_data()
    {
        QTest::addColumn<QColor>("placeholder");
        QTest::newRow("equal to the text") << QColor(QStringLiteral("#404040"));
        QTest::newRow("invalid") << QColor();
    }

    void unusable_placeholder_falls_back_to_lightened_text()
    {
        QFETCH(QColor, placeholder);
        QPalette pal = example_palette();
        // Black stays black when lightened, as its value of 0 is multiplied, so a dark grey is
        // needed to see the fallback. The mix is 25.6 + 54 = 79.6, cut to 79 or 4f.
        pal.setColor(QPalette::WindowText, QColor(QStringLiteral("#404040")));
        pal.setColor(QPalette::PlaceholderText, placeholder);
        QApplication::setPalette(pal);
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        // #404040 lightened at 140 is #5a5a5a; 40 % of 64 plus 60 % of 90.
        QCOMPARE(panel._build_semantic_colors().at(QStringLiteral("muted")),
                 QStringLiteral("#4f4f4f"));
    }

    // Fusion's placeholder is the text at half alpha; mixed without its
    // alpha it was as black as the text. It counts as it shows over the
    // window: #000000 at 128 over #f0f0f0 is #777777, and 60 % of that is
    // #474747.
    void placeholder_with_alpha_is_seen_over_the_window()
    {
        QPalette pal = example_palette();
        pal.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
        QApplication::setPalette(pal);
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        // 240 * 127 / 255 is 119.5, cut to 119 or 77. Checking the blend by itself first tells an
        // error there from one in the mix that follows.
        QCOMPARE(_over_background(QColor(0, 0, 0, 128), QColor(QStringLiteral("#f0f0f0"))).name(),
                 QStringLiteral("#777777"));
        QCOMPARE(panel._build_semantic_colors().at(QStringLiteral("muted")),
                 QStringLiteral("#474747"));
    }

    void contrast_ratio()
    {
        // (1 + 0.05) / (0 + 0.05) is 21, the largest ratio there is, and a colour against itself
        // gives 1, the smallest. The lighter colour comes first here and second in the last check,
        // so the order of the arguments must not matter.
        QCOMPARE(_contrast_ratio(WHITE, BLACK), 21.0);
        QCOMPARE(_contrast_ratio(BLACK, BLACK), 1.0);
        // WCAG's own figure: #777777 on white is 4.48.
        QCOMPARE(qRound(_contrast_ratio(QColor(0x77, 0x77, 0x77), WHITE) * 100), 448);
    }

    // A disabled run button must read as disabled and still be readable: a
    // grey label, neither the text's black or white nor the enabled label,
    // at a contrast with its faded fill of at least 3:1 (legible) and at
    // most 8:1 (black on the fill was 13:1 and looked pressable); the fill
    // itself close to the window. Fusion's light and dark palettes (their
    // placeholders carry alpha) and a high contrast one, whose placeholder
    // is the text itself.
    void disabled_run_buttons_read_as_disabled_data()
    {
        QTest::addColumn<QPalette>("palette");
        const auto make = [](const char *window, const char *text, QColor placeholder,
                             const char *highlight, const char *base) {
            QPalette pal;
            pal.setColor(QPalette::Window, QColor(QLatin1String(window)));
            pal.setColor(QPalette::WindowText, QColor(QLatin1String(text)));
            pal.setColor(QPalette::PlaceholderText, placeholder);
            pal.setColor(QPalette::Highlight, QColor(QLatin1String(highlight)));
            pal.setColor(QPalette::Base, QColor(QLatin1String(base)));
            // Set role by role: every group, the disabled one too, gets it.
            pal.setColor(QPalette::ButtonText, QColor(QLatin1String(text)));
            pal.setColor(QPalette::Button, QColor(QLatin1String(window)));
            return pal;
        };
        QTest::newRow("Fusion light")
            << make("#efefef", "#000000", QColor(0, 0, 0, 128), "#308cc6", "#ffffff");
        QTest::newRow("Fusion dark")
            << make("#353535", "#ffffff", QColor(255, 255, 255, 128), "#2a82da", "#2d2d2d");
        QTest::newRow("high contrast")
            << make("#000000", "#ffffff", QColor(QStringLiteral("#ffffff")), "#1aebff", "#000000");
        // Leaves ButtonText as a default QPalette has it, unlike the three palettes above, so this
        // row may take the other branch of the check on open_dir_btn.
        QTest::newRow("example") << example_palette();
    }

    void disabled_run_buttons_read_as_disabled()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        const QColor window = palette.color(QPalette::Window);
        const QColor text = palette.color(QPalette::WindowText);
        // Takes the text after the selector and its brace, up to the closing brace, then the
        // property's value up to the semicolon. "QPushButton {" doesn't match
        // "QPushButton:disabled {", so the enabled block can be found as well. A part that isn't
        // there leaves an empty string and so an invalid QColor.
        const auto rule = [](const QString &sheet, const QString &block, const QString &property) {
            const QString part =
                sheet.section(block + QStringLiteral(" {\n"), 1).section(u'}', 0, 0);
            return QColor(part.section(property + QStringLiteral(": "), 1).section(u';', 0, 0));
        };
        for (QPushButton *button :
             {panel.start_btn, panel.pause_btn, panel.resume_btn, panel.stop_btn, panel.redo_btn}) {
            const QString sheet = button->styleSheet();
            const QByteArray where = button->objectName().toUtf8();
            const QColor fill = rule(sheet, "QPushButton:disabled", "background-color");
            // The indent belongs to the search: plain "color" would also match the end of
            // "background-color".
            const QColor label = rule(sheet, "QPushButton:disabled", "    color");
            const QColor enabled_fill = rule(sheet, "QPushButton", "background-color");
            const QColor enabled_label = rule(sheet, "QPushButton", "    color");
            QVERIFY2(fill.isValid() && label.isValid() && enabled_label.isValid(), where);
            const double disabled_contrast = _contrast_ratio(label, fill);
            qInfo("%s: disabled %s on %s, %.2f:1 (enabled %s on %s, %.2f:1)", where.constData(),
                  qPrintable(label.name()), qPrintable(fill.name()), disabled_contrast,
                  qPrintable(enabled_label.name()), qPrintable(enabled_fill.name()),
                  _contrast_ratio(enabled_label, enabled_fill));
            QVERIFY2(disabled_contrast >= 3.0 && disabled_contrast <= 8.0, where);
            QVERIFY2(label != text && label != enabled_label, where);
            QVERIFY2(label != BLACK && label != WHITE, where);
            QVERIFY2(_contrast_ratio(fill, window) < _contrast_ratio(enabled_fill, window), where);
        }
        // The controls without a style sheet: a palette that gives no
        // disabled colours of its own gets the muted text for them; one
        // that does keeps them.
        const QColor given = palette.color(QPalette::Disabled, QPalette::ButtonText);
        // The three made palettes give ButtonText to all groups at once, so there given equals the
        // active colour, own is false and the muted text is expected.
        const bool own = given != palette.color(QPalette::Active, QPalette::ButtonText);
        QCOMPARE(panel.open_dir_btn->palette().color(QPalette::Disabled, QPalette::ButtonText),
                 own ? given : QColor(panel._colors.at(QStringLiteral("muted"))));
        QVERIFY(panel.open_dir_btn->palette().color(QPalette::Disabled, QPalette::ButtonText) !=
                panel.open_dir_btn->palette().color(QPalette::Active, QPalette::ButtonText));
    }

    void run_button_style_sheet()
    {
        QApplication::setPalette(example_palette());
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        QPushButton button;
        panel._set_button_palette(&button, QStringLiteral("#0078d7"));
        // Hover and pressed are the fill 15 % lighter and darker: 215 * 1.15 = 247 (f7), 215 /
        // 1.15 = 187 (bb). The disabled fill works out as one fifth colour and four fifths window:
        // 215 * 0.2 + 240 * 0.8 = 235 (eb). With focus, 2px of border and 4px of padding make up
        // the usual 6px, so the button keeps its size.
        const QString expected = QStringLiteral("QPushButton {\n"
                                                "    background-color: #0078d7;\n"
                                                "    color: #ffffff;\n"
                                                "    padding: 6px;\n"
                                                "    border: 0px;\n"
                                                "    border-radius: 4px;\n"
                                                "}\n"
                                                "QPushButton:hover:!disabled {\n"
                                                "    background-color: #008af7;\n"
                                                "}\n"
                                                "QPushButton:pressed:!disabled {\n"
                                                "    background-color: #0068bb;\n"
                                                "}\n"
                                                "QPushButton:disabled {\n"
                                                "    background-color: #c0d8eb;\n"
                                                "    color: #4c4c4c;\n"
                                                "}\n"
                                                "QPushButton:focus {\n"
                                                "    border: 2px solid #ffffff;\n"
                                                "    padding: 4px;\n"
                                                "}");
        QCOMPARE(button.styleSheet(), expected);
        QCOMPARE(panel.start_btn->styleSheet(), expected);

        // An empty colour name removes the sheet, which hands the button back to the application
        // style.
        panel._set_button_palette(&button, QString());
        QVERIFY(button.styleSheet().isEmpty());
    }

    void disabled_text_defaults_without_a_colour_set()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        // With no "muted" entry left to look up, the disabled label has to take a fixed grey.
        panel._colors.clear();
        QPushButton button;
        panel._set_button_palette(&button, QStringLiteral("#9a9a9a"));
        const QStringList lines = button.styleSheet().split(u'\n');
        QCOMPARE(lines.size(), 21);
        QCOMPARE(lines[2], QStringLiteral("    color: #000000;"));
        // No palette is set in this test, so the window colour mixed into the fill isn't known and
        // just the form of the line is checked.
        QVERIFY(lines[14].startsWith(QStringLiteral("    background-color: #")));
        QCOMPARE(lines[15], QStringLiteral("    color: #6b7280;"));
    }

    void palette_change_recolours_the_styled_widgets()
    {
        QApplication::setPalette(example_palette());
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.show();

        // The order fixes the indices used below: 0 to 5 are the labels and the log, 6 to 9 the
        // run buttons.
        const auto sheets = [&panel] {
            QStringList all;
            for (QWidget *w : std::initializer_list<QWidget *>{
                     panel.save_dir_label, panel.lbl_html_dir, panel.lbl_interval,
                     panel.lock_pos_label, panel.log_list, panel.copyright_label, panel.start_btn,
                     panel.pause_btn, panel.resume_btn, panel.stop_btn})
                all << w->styleSheet();
            return all;
        };
        const QStringList light = sheets();
        QCOMPARE(light.mid(0, 6),
                 QStringList({"color: #000000; font-weight: bold;", "color: #000000;",
                              "color: #000000;", "color: #606060;", "color: #848484;",
                              "color: #606060; font-size: 10px; padding-top: 5px;"}));
        QVERIFY(
            light[6].startsWith(QLatin1String("QPushButton {\n    background-color: #0078d7;")));
        QVERIFY(
            light[7].startsWith(QLatin1String("QPushButton {\n    background-color: #9f9052;")));
        QVERIFY(
            light[8].startsWith(QLatin1String("QPushButton {\n    background-color: #4cadf9;")));
        QVERIFY(
            light[9].startsWith(QLatin1String("QPushButton {\n    background-color: #9c5068;")));

        QApplication::setPalette(dark_palette());
        // Waiting lets the event loop deliver the change if it hasn't arrived. The sheets are read
        // right afterwards with no second wait, so the panel has to refresh them together with
        // _colors.
        QTRY_COMPARE(panel._colors.at(QStringLiteral("start")), QStringLiteral("#c0392b"));
        const QStringList dark = sheets();
        for (int i = 0; i < dark.size(); ++i)
            QVERIFY2(dark[i] != light[i], qPrintable(dark[i]));
        QCOMPARE(dark[0], QStringLiteral("color: #e0e0e0; font-weight: bold;"));
        // Buttons keep their state; only their colours follow.
        QVERIFY(!panel.stop_btn->isEnabled());
        QVERIFY(panel.resume_btn->isHidden());
    }

    // The panel is in the list too, because a style sheet set on it would reach its children as
    // well.
    void other_widgets_keep_the_application_style()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        for (QWidget *w : std::initializer_list<QWidget *>{
                 panel.help_btn, panel.lock_btn, panel.create_dir_btn, panel.refresh_btn,
                 panel.open_dir_btn, panel.html_dir_edit, panel.wait_seconds_edit,
                 panel.html_listbox, panel.progress_bar, panel.lang_combo, &panel})
            QVERIFY2(w->styleSheet().isEmpty(), qPrintable(w->objectName()));
    }
};

// Sets up the QApplication that the widgets and the palette need. The moc output is included after
// it because the Q_OBJECT class stands in a .cpp file.
QTEST_MAIN(TestStyling)
#include "test_styling.moc"
