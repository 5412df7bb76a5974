#pragma once
// A desktop without any real facility that reports chosen capability flags
// and a fixed wall clock, so a panel can be built under any combination of
// flags and its log lines carry a known time.

#include "target/NullDesktopOperations.h"

#include <QTime>

class FlagDesktop : public NullDesktopOperations
{
public:
    explicit FlagDesktop(CapabilityFlags flags = {}, QTime now = QTime(9, 5, 9))
        : flags_(flags), now_(now)
    {
    }

    static CapabilityFlags all_available() { return {true, true, true, true}; }

    CapabilityFlags capabilities() const override { return flags_; }
    QTime local_time() override { return now_; }

    // GUI-thread tests only: the clock is a plain field.
    void set_local_time(QTime now) { now_ = now; }

private:
    CapabilityFlags flags_;
    QTime now_;
};
