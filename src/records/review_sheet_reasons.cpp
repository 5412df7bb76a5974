#include "records/review_sheet_reasons.h"

#include <QRegularExpression>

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

struct Pattern {
    ReasonCode code;
    QRegularExpression match;
};

// "same as %1 (%2% alike)" -> ^same as (.*) \((.*)% alike\)$: anchored at
// both ends, so an argument may hold any text, brackets and quotes too.
const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> all = [] {
        std::vector<Pattern> list;
        static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
        for (const EarlierText &r : EARLIER) {
            const QString english = QString::fromUtf8(r.english);
            QString regex = QStringLiteral("^");
            qsizetype from = 0;
            for (auto it = placeholder.globalMatch(english); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                regex += QRegularExpression::escape(english.mid(from, m.capturedStart() - from)) +
                         QStringLiteral("(.*)");
                from = m.capturedEnd();
            }
            regex += QRegularExpression::escape(english.mid(from)) + QStringLiteral("$");
            list.push_back(Pattern{
                r.code, QRegularExpression(regex, QRegularExpression::DotMatchesEverythingOption)});
        }
        return list;
    }();
    return all;
}

} // namespace

std::optional<Reason> earlier_reason_of(const QString &english)
{
    for (const Pattern &p : patterns()) {
        const QRegularExpressionMatch m = p.match.match(english);
        if (!m.hasMatch())
            continue;
        Reason reason{p.code, {}};
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            reason.args << m.captured(i);
        return reason;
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
