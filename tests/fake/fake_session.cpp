// The fake desktop's session: its availability, the keep-awake holds and the
// integrity levels of processes.

#include "fake/FakeDesktop.h"

#include <utility>

namespace {
using Guard = std::lock_guard<std::mutex>;
} // namespace

// The outage ends only when the clock has reached away_until_ and a call to desktop_availability
// has reported it. Even with zero seconds, one probe therefore still finds the desktop away.
void FakeDesktop::make_desktop_unavailable(const Reason &reason, double seconds)
{
    Guard g(mutex_);
    away_reason_ = reason;
    away_until_ = clock_ + seconds;
    away_seen_ = false;
    ++away_count_;
}

// Only probes that find the desktop available count down. With looks at 2, the first two probes
// return available, the second of them starts the outage, and the third reports it. Zero or less
// arms nothing.
void FakeDesktop::make_desktop_unavailable_after_look(int looks, const Reason &reason,
                                                      double seconds)
{
    Guard g(mutex_);
    away_after_looks_ = looks;
    away_after_reason_ = reason;
    away_after_seconds_ = seconds;
}

// The caller must already hold mutex_, as with the other _locked methods.
bool FakeDesktop::desktop_away_locked() const
{
    return away_reason_ && (!away_seen_ || clock_ < away_until_);
}

void FakeDesktop::make_desktop_away_at(const QString &line, double seconds, bool counted)
{
    Guard g(mutex_);
    brief_away_line_ = line;
    brief_away_seconds_ = seconds;
    brief_away_counted_ = counted;
}

void FakeDesktop::start_brief_away_locked(const QString &line)
{
    if (brief_away_line_.isEmpty() || line != brief_away_line_)
        return;
    // Clearing the line makes this one-shot: the same line later starts no second absence unless
    // it is armed again.
    brief_away_line_.clear();
    brief_away_until_ = clock_ + brief_away_seconds_;
    if (brief_away_counted_)
        ++away_count_;
}

// A brief absence blocks input only; desktop_availability does not report it.
bool FakeDesktop::input_away_locked() const
{
    return desktop_away_locked() || clock_ < brief_away_until_;
}

std::uint64_t FakeDesktop::desktop_away_count()
{
    Guard g(mutex_);
    return away_count_;
}

bool FakeDesktop::desktop_unavailable() const
{
    Guard g(mutex_);
    return desktop_away_locked();
}

int FakeDesktop::availability_probes() const
{
    Guard g(mutex_);
    return availability_probes_;
}

DesktopAvailability FakeDesktop::desktop_availability()
{
    Guard g(mutex_);
    ++availability_probes_;
    if (!desktop_away_locked()) {
        away_reason_.reset();
        if (away_after_looks_ > 0 && --away_after_looks_ == 0) {
            // The duration runs from this probe, not from when the outage was armed.
            away_reason_ = away_after_reason_;
            away_until_ = clock_ + away_after_seconds_;
            away_seen_ = false;
            ++away_count_;
        }
        return {};
    }
    // From here on the clock alone decides. An outage of 5 seconds begun at 10 and first probed at
    // 20 is reported once, then is over.
    away_seen_ = true;
    return DesktopAvailability{false, *away_reason_};
}

void FakeDesktop::set_keep_awake_refused(bool refused)
{
    Guard g(mutex_);
    keep_awake_refused_ = refused;
}

int FakeDesktop::keep_awake_holds() const
{
    return keep_awake_holds_->load();
}

int FakeDesktop::keep_awake_taken() const
{
    Guard g(mutex_);
    return keep_awake_taken_;
}

std::unique_ptr<KeepAwakeHold> FakeDesktop::hold_keep_awake()
{
    {
        Guard g(mutex_);
        // A refusal throws before the increment, so keep_awake_taken counts granted requests only.
        if (keep_awake_refused_)
            throw DesktopError(QStringLiteral("PowerSetRequest failed: Access is denied. (5)"));
        ++keep_awake_taken_;
    }
    return std::make_unique<FakeCountedHold<KeepAwakeHold>>(keep_awake_holds_);
}

void FakeDesktop::set_integrity_order(std::uint32_t pid, IntegrityOrder order)
{
    Guard g(mutex_);
    integrity_[pid] = order;
}

IntegrityOrder FakeDesktop::process_integrity_order(std::uint32_t pid)
{
    Guard g(mutex_);
    // Using find keeps a lookup from adding an entry; a pid never set reads as NotHigher.
    const auto found = integrity_.find(pid);
    return found == integrity_.end() ? IntegrityOrder::NotHigher : found->second;
}
