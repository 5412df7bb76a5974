#include "records/review_sheet_reasons.h"

#include <vector>

namespace {

// The wordings of the earlier versions, exactly as they wrote them; never
// changed when the log's wording changes, since the records keep what was
// written then.
struct EarlierText {
    ReasonCode code;
    const char *english;
};

const EarlierText EARLIER[] = {
    {ReasonCode::Blank, "blank picture"},
    {ReasonCode::Same, "same as %1 (%2% alike)"},
    {ReasonCode::StillDrawing, "still drawing"},
    {ReasonCode::Covered, "covered by \"%1\""},
    {ReasonCode::BoxShows, "command box shows \"%1\""},
    {ReasonCode::NoReadBack, "Kelvane did not answer the read-back"},
    {ReasonCode::NotResponding, "Window not responding (%1)"},
    {ReasonCode::NotInFront, "Kelvane is not the window in front"},
    {ReasonCode::KelvaneOwnWindow, "Kelvane shows a window of its own"},
    {ReasonCode::WindowSize, "Window Size Err"},
    {ReasonCode::GrabSize, "Screen grab returned %1x%2 for a %3x%4 window"},
    {ReasonCode::NoGrabber, "Screenshot lib missing"},
    {ReasonCode::EmptyImage, "Empty image"},
    {ReasonCode::FolderGone, "The folder %1 no longer exists"},
    {ReasonCode::Exists, "%1 already exists"},
    {ReasonCode::WriteFailed, "Write failed"},
    {ReasonCode::UiaLate, "UI Automation did not start in time"},
    {ReasonCode::UiaStuck, "UI Automation is still waiting on windows that do not answer"},
    {ReasonCode::DesktopLocked, "the desktop is locked"},
    {ReasonCode::SessionDisconnected, "the remote session is disconnected"},
    {ReasonCode::SessionInactive, "the session is not active"},
    {ReasonCode::SecureDesktop,
     "a secure desktop is shown (the lock screen, Ctrl+Alt+Del or a UAC prompt)"},
    {ReasonCode::ScreenSaver, "the screen saver is running"},
    {ReasonCode::OtherDesktop, "another desktop is shown (%1)"},
    {ReasonCode::RemoteMinimised, "the remote session's window is minimised"},
    {ReasonCode::KelvaneShows, "Kelvane shows \"%1\""},
    {ReasonCode::InFront, "\"%1\" (%2) is in front"},
    {ReasonCode::NothingInFront, "no window is in front"},
    {ReasonCode::OtherInFront, "another window is in front"},
};

// An English text as literal pieces with a placeholder between each two:
// "same as %1 (%2% alike)" -> "same as ", " (", "% alike)".
struct Pattern {
    ReasonCode code;
    QStringList pieces;
};

// Matched by hand, not by a regular expression: the batch's thread codes
// its reasons, and a regular expression used on a thread that ends leaves
// Qt a thread-local whose release at the thread's end faults under mingw's
// emulated thread-locals, which later holds up the process's exit.
const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> all = [] {
        std::vector<Pattern> list;
        for (const EarlierText &r : EARLIER) {
            const QString english = QString::fromUtf8(r.english);
            Pattern pattern{r.code, {}};
            QString piece;
            for (qsizetype i = 0; i < english.size(); ++i) {
                if (english.at(i) == u'%' && i + 1 < english.size() && english.at(i + 1) >= u'1' &&
                    english.at(i + 1) <= u'9') {
                    pattern.pieces << piece;
                    piece.clear();
                    ++i;
                } else {
                    piece += english.at(i);
                }
            }
            pattern.pieces << piece;
            list.push_back(pattern);
        }
        return list;
    }();
    return all;
}

// Whether `text` from `at` on is pieces[k], an argument, pieces[k + 1], ...
// to its very end; each argument is as long as the rest allows (as the
// greedy "(.*)" of an anchored expression would be), so an argument may
// hold any text, brackets and quotes too.
bool match_from(const QStringList &pieces, qsizetype k, const QString &text, qsizetype at,
                QStringList &args)
{
    const QString &piece = pieces.at(k);
    if (QStringView(text).mid(at, piece.size()) != piece)
        return false;
    at += piece.size();
    if (k + 1 == pieces.size())
        return at == text.size();
    if (k + 2 == pieces.size()) { // the last argument: up to the last piece
        const QString &last = pieces.at(k + 1);
        if (text.size() - at < last.size() || !text.endsWith(last))
            return false;
        args << text.mid(at, text.size() - last.size() - at);
        return true;
    }
    for (qsizetype end = text.size(); end >= at; --end) {
        args << text.mid(at, end - at);
        if (match_from(pieces, k + 1, text, end, args))
            return true;
        args.removeLast();
    }
    return false;
}

} // namespace

std::optional<Reason> earlier_reason_of(const QString &english)
{
    for (const Pattern &p : patterns()) {
        QStringList args;
        if (!match_from(p.pieces, 0, english, 0, args))
            continue;
        return Reason{p.code, args};
    }
    return std::nullopt;
}

void add_earlier_reasons(SheetEntry &entry)
{
    if (entry.flag_reasons.size() != size_t(entry.flags.size())) {
        entry.flag_reasons.clear();
        for (const QString &flag : entry.flags)
            entry.flag_reasons.push_back(earlier_reason_of(flag).value_or(Reason::message(flag)));
    }
    if (!entry.error_reason && !entry.error.isEmpty())
        entry.error_reason = earlier_reason_of(entry.error).value_or(Reason::message(entry.error));
}

void add_earlier_reason(SheetWait &wait)
{
    if (!wait.reason_code && !wait.reason.isEmpty())
        wait.reason_code = earlier_reason_of(wait.reason).value_or(Reason::message(wait.reason));
}
