// EndingPolicy: when a conversion's waits end. See endingpolicy.h.

#include "endingpolicy.h"

#include "stagingfile.h"
#include "writeinplace.h"

#include <algorithm>

namespace {

// Set only by endAtOnce and never cleared, so it holds for every policy at once; the assertion
// below makes sure a signal handler may store it.
std::atomic<bool> s_endingAtOnce = false;
static_assert(std::atomic<bool>::is_always_lock_free);

qint64 now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void EndingPolicy::nobodyWaits()
{
    qint64 expected = attended;
    // Only the first call stores a time: the exchange succeeds only while the value is still
    // attended, so a later call keeps the earlier moment.
    m_unattendedSince.compare_exchange_strong(expected, now());
}

bool EndingPolicy::isUnattended() const
{
    return m_unattendedSince.load() != attended;
}

bool EndingPolicy::endsWait() const
{
    return isUnattended() || s_endingAtOnce.load();
}

bool EndingPolicy::givesUpFlush(std::chrono::milliseconds flushing) const
{
    if (s_endingAtOnce.load())
        return true;
    const qint64 since = m_unattendedSince.load();
    if (since == attended)
        return false;
    // A flush that began long before Quit still gets its time after it.
    const std::chrono::milliseconds unattended(now() - since);
    // With a 30 s limit, a flush running 40 s whose Quit came 10 s ago gives min 10 s and goes on
    // for 20 s more.
    return std::min(flushing, unattended) >= m_limit;
}

void EndingPolicy::endAtOnce(int fd) noexcept
{
    s_endingAtOnce.store(true);
    WriteInPlace::tellAll(fd);
    StagingFile::removeAllNames();
}
