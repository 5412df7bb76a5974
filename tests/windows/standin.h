#pragma once
// Starts and stops the Kelvane stand-in (kelvane.exe beside the test
// program) and finds its window through the desktop seam.

#include "child_process.h"
#include "target/DesktopOperations.h"

#include <QColor>
#include <QString>
#include <QStringList>

class StandIn
{
public:
    StandIn(DesktopOperations &desktop, const QString &log_path);
    ~StandIn();
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    // Starts kelvane.exe with the log option and `extra` and waits until its
    // main window is visible; false when it did not show up in time.
    bool start(const QStringList &extra = {}, int timeout_ms = 30000);
    // Ends the process if it still runs.
    void stop();
    // Waits for the process to end by itself.
    bool wait_gone(int timeout_ms);

    WindowHandle window() const { return window_; }
    std::uint32_t pid() const;

    // The command box: the first descendant of class "Edit".
    WindowHandle command_box() const;

    // The log's lines (the commands carried out, in order).
    static QStringList read_log(const QString &path);
    // The colour the stand-in paints for a display name.
    static QColor colour_of(const QString &name);

private:
    DesktopOperations &desktop_;
    QString log_path_;
    ChildProcess process_;
    WindowHandle window_ = 0;
};
