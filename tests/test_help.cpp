#include "fake/flag_desktop.h"
#include "fake/test_support.h"
#include "panel/KelvaneCaptureFrame.h"
#include "ui/HelpDialog.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

// What a rich-text view makes of exactly this HTML.
QString rendered(const QString &html)
{
    QTextEdit reference;
    reference.setHtml(html);
    // toHtml() writes a whole document with its own styling, so the source HTML would never
    // compare equal to it directly.
    return reference.toHtml();
}

// Values copied out of the dialog while it is open, since it no longer exists when they are
// compared. The defaults are empty or false, so a callback that never fills the record makes the
// checks fail.
struct SeenDialog {
    QString title;
    QString html;
    QString plain;
    QSize size;
    bool modal = false;
    bool read_only = false;
    QWidget *parent = nullptr;
};

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    void dialog_shows_the_content_as_rich_text()
    {
        // No language is set here; the Chinese strings expected below rely on the manager's
        // default.
        const TranslationManager mgr;
        const QString content = mgr.get(QStringLiteral("help_content"));
        HelpDialog dialog(QStringLiteral("操作说明"), content);

        QCOMPARE(dialog.windowTitle(), QStringLiteral("操作说明"));
        QCOMPARE(dialog.size(), QSize(600, 500));
        QVERIFY(dialog.text_edit->isReadOnly());
        QCOMPARE(dialog.text_edit->toHtml(), rendered(content));

        // Two headings; the line feeds are white space, so each section's
        // items flow into one paragraph.
        const QTextDocument *doc = dialog.text_edit->document();
        QStringList headings, paragraphs;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().headingLevel() == 3)
                headings << block.text();
            else if (!block.text().isEmpty())
                paragraphs << block.text();
        }
        QCOMPARE(headings, QStringList({"操作步骤：", "功能说明："}));
        QCOMPARE(paragraphs.size(), 2);
        QVERIFY(paragraphs[0].startsWith(QStringLiteral("1. 准备环境：确保 Galmoor")));
        QVERIFY(paragraphs[0].contains(QStringLiteral("状态。 2. 设置目录： - HTML 目录：")));
        QVERIFY(paragraphs[1].startsWith(QStringLiteral("- 暂停/继续：")));

        // Block 0 is the heading, so block 1 is the paragraph starting "1. 准备环境". Four steps pass
        // "1", ".", the space and "准"; charFormat() describes the character before the cursor,
        // here "准".
        QTextCursor bold(doc->findBlockByNumber(1));
        bold.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 4);
        QVERIFY(bold.charFormat().fontWeight() >= QFont::Bold); // inside "准备环境"
    }

    void ok_accepts()
    {
        HelpDialog dialog(QStringLiteral("Operation Guide"), QStringLiteral("<h3>x</h3>"));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("ok_btn"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        // The button sits below the text view.
        QCOMPARE(dialog.layout()->indexOf(dialog.text_edit), 0);
        // indexOf() gives -1 for a widget outside the layout, so this also proves that the button
        // was added to it.
        QCOMPARE(dialog.layout()->indexOf(ok), 1);
        // Must be registered before exec(), which does not return until the dialog closes.
        answer_next_modal([ok](QWidget *) { ok->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    void help_button_opens_the_current_language_modally_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("first_heading");

        QTest::newRow("zh_CN") << "zh_CN"
                               << "操作说明"
                               << "操作步骤：";
        QTest::newRow("en_US") << "en_US"
                               << "Operation Guide"
                               << "Steps:";
        QTest::newRow("zh_TW") << "zh_TW"
                               << "操作說明"
                               << "操作步驟：";
        QTest::newRow("ja_JP") << "ja_JP"
                               << "操作マニュアル"
                               << "手順：";
        QTest::newRow("ko_KR") << "ko_KR"
                               << "사용 설명서"
                               << "사용 단계:";
    }

    void help_button_opens_the_current_language_modally()
    {
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, first_heading);

        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.show();
        panel.lang_combo->setCurrentIndex(panel.lang_combo->findData(code));
        const QString label_before = panel.save_dir_label->text();
        const int log_before = panel.log_list->count();

        SeenDialog seen;
        answer_next_modal([&seen](QWidget *modal) {
            auto *dialog = qobject_cast<HelpDialog *>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            seen = {dialog->windowTitle(),
                    dialog->text_edit->toHtml(),
                    dialog->text_edit->toPlainText(),
                    dialog->size(),
                    dialog->isModal(),
                    dialog->text_edit->isReadOnly(),
                    dialog->parentWidget()};
            dialog->findChild<QPushButton *>(QStringLiteral("ok_btn"))->click();
        });
        panel.help_btn->click(); // returns once the dialog has closed

        QCOMPARE(seen.title, title);
        QCOMPARE(seen.html, rendered(panel._help_html()));
        // The steps line by line, then every section.
        QVERIFY(panel._help_html().startsWith(
            panel.tr_mgr.get(QStringLiteral("help_content")).section(u'\n', 0, 0)));
        QCOMPARE(panel._help_html().count(QStringLiteral("<h3>")), 2 + 11);
        QVERIFY(seen.plain.contains(QStringLiteral("Shift+Pause")));
        QVERIFY(seen.plain.startsWith(first_heading));
        QCOMPARE(seen.size, QSize(600, 500));
        QVERIFY(seen.modal);
        QVERIFY(seen.read_only);
        QCOMPARE(seen.parent, &panel);

        // Nothing is kept and nothing else changed.
        QCOMPARE(panel.findChildren<HelpDialog *>().size(), 0);
        QCOMPARE(panel.save_dir_label->text(), label_before);
        QCOMPARE(panel.log_list->count(), log_before);
    }

    // The help names every step the window offers with the texts the
    // window shows, in the language's own quotation marks, and explains
    // each once: the headings differ, no empty paragraph leaves a gap, and
    // the watch's 0.1 s is told in one place.
    void help_covers_the_window_in_its_own_words_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::newRow("zh_CN") << "zh_CN"
                               << "“"
                               << "”";
        QTest::newRow("en_US") << "en_US"
                               << "'"
                               << "'";
        QTest::newRow("zh_TW") << "zh_TW"
                               << "「"
                               << "」";
        QTest::newRow("ja_JP") << "ja_JP"
                               << "「"
                               << "」";
        QTest::newRow("ko_KR") << "ko_KR"
                               << "'"
                               << "'";
    }

    void help_covers_the_window_in_its_own_words()
    {
        QFETCH(QString, code);
        QFETCH(QString, open);
        QFETCH(QString, close);
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.lang_combo->setCurrentIndex(panel.lang_combo->findData(code));
        QTextEdit view;
        view.setHtml(panel._help_html());
        const QString plain = view.toPlainText();

        for (const char *key :
             {"btn_scan", "btn_create_dir", "btn_continue_dir", "btn_compare", "btn_lock",
              "btn_start", "btn_redo", "btn_open_sheet", "lbl_capture_when_still"}) {
            const QString quoted = open + panel.tr_mgr.get(QLatin1String(key)) + close;
            QVERIFY2(plain.contains(quoted), qPrintable(key + (u' ' + quoted)));
        }
        for (const QString &shown :
             {QStringLiteral("earlier-attempts"), QStringLiteral("capture-log.txt"),
              QStringLiteral("index.html"), QStringLiteral("Tamsel_Kelvane_Live"),
              QStringLiteral("Shift+Pause"), QStringLiteral("Alt+S"), QStringLiteral("Ctrl+C"),
              QStringLiteral("blank picture"), QStringLiteral("same as"),
              QStringLiteral("still drawing"), QStringLiteral("covered by \"")})
            QVERIFY2(plain.contains(shown), qPrintable(shown));
        QCOMPARE(plain.count(QStringLiteral("0.1")), 1);

        QStringList headings;
        const QTextDocument *doc = view.document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            QVERIFY2(!block.text().trimmed().isEmpty() || !block.next().isValid(),
                     qPrintable(QStringLiteral("empty block after ") + block.previous().text()));
            if (block.blockFormat().headingLevel() == 3)
                headings << block.text();
        }
        QCOMPARE(headings.size(), 13);
        QCOMPARE(QSet<QString>(headings.begin(), headings.end()).size(), headings.size());
    }

    // The bundle's README.txt (English) and its four translations, each
    // against the window in its language: the same sections, the controls
    // by their captions (quoted as the help quotes them), the box and
    // tooltip texts the operator meets, and the names the log and the
    // folder show.
    void bundle_notes_follow_the_window_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::newRow("README.txt") << "README.txt"
                                    << "en_US"
                                    << ""
                                    << "";
        QTest::newRow("zh_CN") << "README-zh_CN.txt"
                               << "zh_CN"
                               << "“"
                               << "”";
        QTest::newRow("zh_TW") << "README-zh_TW.txt"
                               << "zh_TW"
                               << "「"
                               << "」";
        QTest::newRow("ja_JP") << "README-ja_JP.txt"
                               << "ja_JP"
                               << "「"
                               << "」";
        QTest::newRow("ko_KR") << "README-ko_KR.txt"
                               << "ko_KR"
                               << "'"
                               << "'";
    }

    void bundle_notes_follow_the_window()
    {
        QFETCH(QString, file);
        QFETCH(QString, code);
        QFETCH(QString, open);
        QFETCH(QString, close);
        const auto read = [](const QString &name) {
            QFile notes(QStringLiteral(KELVANE_NOTES_DIR "/") + name);
            return notes.open(QIODevice::ReadOnly | QIODevice::Text)
                       ? QString::fromUtf8(notes.readAll())
                       : QString();
        };
        const QString raw = read(file);
        QVERIFY2(!raw.isEmpty(), qPrintable(file));
        // Sections: a title line underlined with dashes.
        const auto sections = [](const QString &text) {
            int count = 0;
            const QStringList lines = text.split(u'\n');
            for (int i = 1; i < lines.size(); ++i)
                count +=
                    lines[i].startsWith(QStringLiteral("---")) && !lines[i - 1].trimmed().isEmpty();
            return count;
        };
        QCOMPARE(sections(raw), sections(read(QStringLiteral("README.txt"))));
        // A sentence may wrap; CJK text wraps without a blank.
        const bool cjk = code != QLatin1String("en_US") && code != QLatin1String("ko_KR");
        QString text = raw;
        text.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")),
                     cjk ? QString() : QStringLiteral(" "));

        TranslationManager mgr;
        mgr.set_language(code);
        for (const char *key :
             {"btn_scan", "btn_create_dir", "btn_continue_dir", "btn_compare", "btn_lock",
              "btn_start", "btn_pause", "btn_resume", "btn_stop", "btn_redo", "btn_open_sheet",
              "lbl_capture_when_still", "tip_redo_none", "msg_kelvane_elevated"}) {
            const QString quoted = open + mgr.get(QLatin1String(key)) + close;
            QVERIFY2(text.contains(quoted), qPrintable(file + u' ' + quoted));
        }
        for (const QString &shown :
             {QStringLiteral("earlier-attempts"), QStringLiteral("capture-log.txt"),
              QStringLiteral("index.html"), QStringLiteral("Tamsel_Kelvane_Live"),
              QStringLiteral("Shift+Pause"), QStringLiteral("Alt+S"), QStringLiteral("Ctrl+C"),
              QStringLiteral("blank picture"), QStringLiteral("same as"),
              QStringLiteral("still drawing"), QStringLiteral("covered by \""),
              QStringLiteral("Drop refused: "), QStringLiteral("Lock failed: "),
              QStringLiteral("Kelvane window not found"), QStringLiteral("LICENSES")})
            QVERIFY2(text.contains(shown), qPrintable(file + u' ' + shown));
        // The English file names the other four.
        if (file == QLatin1String("README.txt")) {
            for (const char *other :
                 {"README-zh_CN.txt", "README-zh_TW.txt", "README-ja_JP.txt", "README-ko_KR.txt"})
                QVERIFY2(raw.contains(QLatin1String(other)), other);
        }
    }

    void escape_closes_the_help()
    {
        FlagDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.show();
        bool seen = false;
        answer_next_modal([&seen](QWidget *modal) {
            seen = qobject_cast<HelpDialog *>(modal) != nullptr;
            // Sent whatever the modal is, so an unexpected one gets the key as well; the flag then
            // stays false and the test fails.
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        // Called directly rather than through the button; the flag is set by the time this
        // returns.
        panel.show_help();
        QVERIFY(seen);
        QCOMPARE(panel.findChildren<HelpDialog *>().size(), 0);
    }
};

QTEST_MAIN(TestHelp)
#include "test_help.moc"
