// Reasons as the tool makes them: each one's English is what the log has
// always shown, made by the code that finds it; each one is said in the
// five languages of the sheet; and the records of earlier versions, which
// hold the English only, read back into the same codes.

#include "records/batch_recorder.h"
#include "files/file_moves.h"
#include "capture/picture_checks.h"
#include "files/png_writer.h"
#include "records/review_sheet_reasons.h"
#include "records/review_sheet_records.h"
#include "files/whole_file.h"
#include "common/desktop_error.h"
#include "common/language_texts.h"
#include "target/window_in_front.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(Reason)

namespace {

// The reason a writer throws.
Reason thrown_by(const std::function<void()> &writer)
{
    try {
        writer();
    } catch (const DesktopError &e) {
        return e.reason();
    }
    return Reason::message(QStringLiteral("nothing was thrown"));
}

QString read_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One line per reason of a batch's records: where it is, its English, its
// code with its arguments and the sheet's sentence (with the system's words
// after a "|") in each language. "-" for a message of the system.
QString reasons_dump(const QString &records_dir)
{
    QString out;
    const auto line = [&out](const QString &where, const std::optional<Reason> &r,
                             const QString &english) {
        QString text = where + QStringLiteral(" | ") + english + QStringLiteral(" | ");
        if (r && r->code != ReasonCode::Message) {
            text += reason_key(r->code) + QStringLiteral(" [") +
                    r->args.join(QStringLiteral("][")) + QLatin1Char(']');
            for (const char *language : INTERFACE_LANGUAGES) {
                const ReasonSentence s = reason_sentence(*r, QLatin1String(language));
                text += QStringLiteral(" | ") + s.text;
                if (!s.detail.isEmpty())
                    text += QStringLiteral(" / ") + s.detail;
            }
        } else {
            text += QLatin1Char('-');
        }
        out += text + QLatin1Char('\n');
    };
    for (int n = 1; n <= 5; ++n) {
        QString why;
        const std::optional<SheetBatch> batch = read_batch_records(
            QStringLiteral("%1/batch-%2.jsonl").arg(records_dir).arg(n, 4, 10, QLatin1Char('0')),
            why);
        if (!batch)
            return why;
        for (const SheetWait &w : batch->waits)
            line(QStringLiteral("%1 wait").arg(n), w.reason_code, w.reason);
        for (const SheetEntry &e : batch->entries) {
            const QString at = QStringLiteral("%1 %2 %3")
                                   .arg(n)
                                   .arg(e.name, QLatin1String(sheet_outcome_key(e.outcome)));
            if (!e.error.isEmpty())
                line(at + QStringLiteral(" error"), e.error_reason, e.error);
            for (qsizetype i = 0; i < e.flags.size(); ++i)
                line(at + QStringLiteral(" flag %1").arg(i), e.flag_reasons.at(size_t(i)),
                     e.flags.at(i));
        }
    }
    return out;
}

} // namespace

class TestReasons : public QObject
{
    Q_OBJECT

private slots:
    // The real writers of the reasons that can run here: their English is
    // the log's text as it always was (the earlier versions' wording reads
    // back into the same reason) and their code is the one the sheet says.
    void writers_make_the_log_text_data()
    {
        QTest::addColumn<Reason>("made");
        QTest::addColumn<QString>("english");
        QTest::addColumn<int>("code");

        PictureChecks checks;
        QImage black(40, 30, QImage::Format_RGB32);
        black.fill(Qt::black);
        checks.check(QStringLiteral("a (b) \"c\".htm"), black, std::nullopt);
        const std::vector<Reason> said = checks.check(QStringLiteral("next.htm"), black,
                                                      QStringLiteral("Alarm \"3\" (x)"), {}, true);
        QCOMPARE(said.size(), size_t(4));
        QTest::newRow("blank") << said[0] << "blank picture" << int(ReasonCode::Blank);
        QTest::newRow("same, a name with brackets and quotes")
            << said[1] << "same as a (b) \"c\".htm (100.0% alike)" << int(ReasonCode::Same);
        QTest::newRow("still drawing")
            << said[2] << "still drawing" << int(ReasonCode::StillDrawing);
        QTest::newRow("covered, a title with quotes")
            << said[3] << "covered by \"Alarm \"3\" (x)\"" << int(ReasonCode::Covered);

        QTest::newRow("Kelvane's own window in front")
            << WindowInFrontError(FrontWindow{0, true}).reason()
            << "Kelvane shows a window of its own" << int(ReasonCode::KelvaneOwnWindow);
        QTest::newRow("another window in front")
            << WindowInFrontError(FrontWindow{0, false}).reason()
            << "Kelvane is not the window in front" << int(ReasonCode::NotInFront);

        QTemporaryDir dir;
        const QString gone = dir.filePath(QStringLiteral("gone"));
        QTest::newRow("the output folder gone")
            << thrown_by([&] { records_folder(gone); })
            << QStringLiteral("The folder %1 no longer exists").arg(QDir::toNativeSeparators(gone))
            << int(ReasonCode::FolderGone);
        QTest::newRow("a picture's folder gone")
            << thrown_by([&] {
                   WholeFileWriter file(gone + QStringLiteral("/P1.png"));
                   file.commit(true);
               })
            << QStringLiteral("The folder %1 no longer exists")
                   .arg(QDir::toNativeSeparators(QFileInfo(gone).absoluteFilePath()))
            << int(ReasonCode::FolderGone);
        const QString from = dir.filePath(QStringLiteral("a.part"));
        const QString to = dir.filePath(QStringLiteral("a.png"));
        QFile(from).open(QIODevice::WriteOnly);
        QFile(to).open(QIODevice::WriteOnly);
        QTest::newRow("a file in the way")
            << thrown_by([&] { move_file_to_free_name(from, to); })
            << QStringLiteral("%1 already exists").arg(to) << int(ReasonCode::Exists);
        QTest::newRow("an empty picture")
            << thrown_by([&] { write_png_rgb(QImage(), dir.filePath(QStringLiteral("e.png"))); })
            << "Empty image" << int(ReasonCode::EmptyImage);
        QTest::newRow("the system's message")
            << thrown_by([] { throw DesktopError(QStringLiteral("Access is denied.")); })
            << "Access is denied." << int(ReasonCode::Message);
    }

    void writers_make_the_log_text()
    {
        QFETCH(Reason, made);
        QFETCH(QString, english);
        QFETCH(int, code);
        QCOMPARE(int(made.code), code);
        QCOMPARE(reason_english(made), english);
        if (made.code == ReasonCode::Message)
            QCOMPARE(earlier_reason_of(english), std::optional<Reason>());
        else
            QCOMPARE(earlier_reason_of(english), std::optional(made));
    }

    // Every code: its English is the wording the earlier versions wrote
    // (the log is byte for byte as it was), with its arguments anywhere in
    // it; the sheet says it in each language, each its own, every argument
    // in it.
    void every_code_in_the_log_and_in_five_languages()
    {
        const QStringList args{QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3"),
                               QStringLiteral("D4")};
        for (const ReasonCode code : all_reason_codes()) {
            if (code == ReasonCode::Message)
                continue;
            const QString key = reason_key(code);
            QVERIFY2(!key.isEmpty(), qPrintable(QString::number(int(code))));
            QCOMPARE(reason_code_of_key(key), std::optional(code));
            const int wanted =
                reason_english(Reason{code, args}).count(QRegularExpression("[A-D][1-4]"));
            const Reason reason{code, args.mid(0, wanted)};
            const QString english = reason_english(reason);
            // The codes the earlier versions had read back from it as they were.
            if (const std::optional<Reason> earlier = earlier_reason_of(english))
                QCOMPARE(*earlier, reason);
            QSet<QString> texts;
            for (const char *language : INTERFACE_LANGUAGES) {
                const ReasonSentence s = reason_sentence(reason, QLatin1String(language));
                QVERIFY2(!s.text.isEmpty(), qPrintable(key + QLatin1Char(' ') + language));
                for (const QString &arg : reason.args)
                    QVERIFY2(
                        s.text.contains(arg) || s.detail.contains(arg),
                        qPrintable(key + QLatin1Char(' ') + language + QLatin1Char(' ') + arg));
                texts << s.text;
            }
            // The two Chinese may agree where the words are names.
            QVERIFY2(texts.size() >= 4, qPrintable(key));
        }
    }

    // A box or a window without text is said in words, not as empty quotes;
    // the system's words go under the sentence.
    void nothing_quoted_and_the_system_under_the_sentence()
    {
        const ReasonSentence empty =
            reason_sentence(Reason{ReasonCode::BoxShows, {QString()}}, QStringLiteral("zh_CN"));
        QVERIFY2(!empty.text.contains(QStringLiteral("“”")), qPrintable(empty.text));
        QCOMPARE(empty.text, QStringLiteral("输入后命令框是空的：名称没有输进去"));
        QVERIFY(
            !reason_sentence(Reason{ReasonCode::KelvaneShows, {QString()}}, QStringLiteral("en_US"))
                 .text.contains(QStringLiteral("“”")));
        const Reason closed{ReasonCode::WindowClosed,
                            {QStringLiteral("GetWindowRect"),
                             QStringLiteral("Invalid window handle. (0x00000578)")}};
        QCOMPARE(reason_english(closed),
                 QStringLiteral("GetWindowRect failed: Invalid window handle. (0x00000578)"));
        const ReasonSentence said = reason_sentence(closed, QStringLiteral("en_US"));
        QCOMPARE(said.text, QStringLiteral("Kelvane's window closed meanwhile"));
        QCOMPARE(said.detail, reason_english(closed));
        const ReasonSentence message =
            reason_sentence(Reason::message(QStringLiteral("Disk full")), QStringLiteral("ja_JP"));
        QCOMPARE(message.text, QString());
        QCOMPARE(message.detail, QStringLiteral("Disk full"));
    }

    // Records of earlier versions (the whole-file form and the appended one,
    // without codes and with them; a batch cut off, one continued, one
    // redone) read into the reasons they always did.
    void earlier_records_read_as_before()
    {
        const QString golden = QFINDTESTDATA("golden/records");
        QVERIFY(!golden.isEmpty());
        const QString expected = read_text(QFINDTESTDATA("golden/records-expected.txt"));
        const QString dump = reasons_dump(golden);
        // KELVANE_GOLDEN_OUT=path writes what was read, to review a change
        // of the sheet's words against the expected file.
        if (const QString out = qEnvironmentVariable("KELVANE_GOLDEN_OUT"); !out.isEmpty()) {
            QFile file(out);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(dump.toUtf8());
        }
        const QStringList got = dump.split(QLatin1Char('\n'));
        const QStringList want = expected.split(QLatin1Char('\n'));
        QCOMPARE(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QCOMPARE(got.at(i), want.at(i));
    }

    // A code of a later version is shown as its English; a damaged code
    // array is no code.
    void unknown_codes_fall_back_to_the_english()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("batch-0001.jsonl"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(record_head_line(QStringLiteral("en_US"), QDateTime::currentDateTime(), 2,
                                    QStringLiteral("fresh")));
        file.write("{\"name\":\"A.htm\",\"outcome\":\"saved\",\"file\":\"A.png\",\"flags\":"
                   "[\"glowing\",\"blank picture\"],\"flag_codes\":[[\"glow\"],[7]]}\n");
        file.write("{\"name\":\"B.htm\",\"outcome\":\"type-failed\",\"error\":\"odd\","
                   "\"error_code\":[\"a-later-code\",\"x\"]}\n");
        file.close();
        QString why;
        const std::optional<SheetBatch> batch = read_batch_records(path, why);
        QVERIFY2(batch, qPrintable(why));
        QCOMPARE(batch->entries.size(), size_t(2));
        QCOMPARE(
            batch->entries[0].flag_reasons,
            (std::vector<Reason>{Reason::message("glowing"), Reason::message("blank picture")}));
        QCOMPARE(batch->entries[1].error_reason, std::optional(Reason::message("odd")));
    }
};

QTEST_MAIN(TestReasons)
#include "test_reasons.moc"
