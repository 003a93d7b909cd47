/*
 * Runs registered clients one at a time on a single thread, picking the one with the earliest due
 * time. run() looks up the next client under mClientsLock, sleeps until it is due, then calls it
 * holding mSliceLock alone, so the list stays usable during a slice. Where both locks are needed,
 * mSliceLock is taken first. The list holds plain pointers and does not own the clients.
 */
#include "Audio/TimeSliceThread.h"

#include <algorithm>
#include <chrono>

namespace Orvanta {
namespace Audio {

namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TimeSliceThread::TimeSliceThread(const std::string& name) : Thread(name, 0) {}

TimeSliceThread::~TimeSliceThread() {
    // Done here because run() uses members of this class, which are gone by the time the base
    // destructor runs.
    stopThread(2000);
    waitForAbandonedRuns();
}

void TimeSliceThread::addTimeSliceClient(TimeSliceClient* client, int32_t msBeforeFirstCall) {
    if (!client) {
        return;
    }
    ScopedLock lock(mClientsLock);
    // Adding a client that is already registered only reschedules it.
    client->mDueTime = nowMs() + msBeforeFirstCall;
    if (std::find(mClients.begin(), mClients.end(), client) == mClients.end()) {
        mClients.push_back(client);
    }
    notify();
}

void TimeSliceThread::removeTimeSliceClient(TimeSliceClient* client) {
    ScopedLock lock(mClientsLock);
    auto it = std::find(mClients.begin(), mClients.end(), client);
    if (it == mClients.end()) {
        return;
    }
    // mClientsLock is dropped before waiting for mSliceLock, because run() needs it to finish the
    // slice. The list may change meanwhile, so the iterator is stale and the client is searched
    // for again.
    if (mActiveClient == client) {
        // Let the running call finish first.
        ScopedUnlock unlock(mClientsLock);
        ScopedLock sliceLock(mSliceLock);
        ScopedLock relock(mClientsLock);
        mClients.erase(std::remove(mClients.begin(), mClients.end(), client), mClients.end());
        return;
    }
    mClients.erase(it);
}

void TimeSliceThread::removeAllClients() {
    for (;;) {
        TimeSliceClient* client = nullptr;
        {
            ScopedLock lock(mClientsLock);
            if (mClients.empty()) {
                return;
            }
            client = mClients.front();
        }
        // Called without mClientsLock; holding it here could keep it locked while the removal
        // waits for a slice to end.
        removeTimeSliceClient(client);
    }
}

void TimeSliceThread::moveToFrontOfQueue(TimeSliceClient* client) {
    ScopedLock lock(mClientsLock);
    if (std::find(mClients.begin(), mClients.end(), client) != mClients.end()) {
        // Clients that are already overdue have earlier times and still go first.
        client->mDueTime = nowMs();
        notify();
    }
}

int32_t TimeSliceThread::getNumClients() const {
    ScopedLock lock(mClientsLock);
    return static_cast<int32_t>(mClients.size());
}

TimeSliceClient* TimeSliceThread::getClient(int32_t index) const {
    ScopedLock lock(mClientsLock);
    if (index < 0 || index >= static_cast<int32_t>(mClients.size())) {
        return nullptr;
    }
    return mClients[static_cast<size_t>(index)];
}

bool TimeSliceThread::contains(const TimeSliceClient* client) const {
    ScopedLock lock(mClientsLock);
    return std::find(mClients.begin(), mClients.end(), client) != mClients.end();
}

// With 3 clients and index 1 the scan visits 0, 2, 1. On equal due times the first one visited
// wins, so the index that run() advances rotates the ties. An empty list gives null.
TimeSliceClient* TimeSliceThread::getNextClient(int32_t index) const {
    const int32_t count = static_cast<int32_t>(mClients.size());
    TimeSliceClient* next = nullptr;
    for (int32_t i = count; --i >= 0;) {
        TimeSliceClient* client = mClients[static_cast<size_t>((i + index) % count)];
        if (next == nullptr || client->mDueTime < next->mDueTime) {
            next = client;
        }
    }
    return next;
}

void TimeSliceThread::run() {
    int32_t index = 0;
    while (!threadShouldExit()) {
        int64_t nextTime = 0;
        bool haveClient = false;
        {
            ScopedLock lock(mClientsLock);
            const int32_t count = static_cast<int32_t>(mClients.size());
            index = count > 0 ? (index + 1) % count : 0;
            TimeSliceClient* next = getNextClient(index);
            haveClient = next != nullptr;
            nextTime = haveClient ? next->mDueTime : nowMs();
        }
        if (!haveClient) {
            wait(500);
            continue;
        }
        const int64_t now = nowMs();
        if (nextTime > now) {
            // The sleep is capped at 500 ms and cut short by notify(), so added clients and exit
            // requests are noticed.
            wait(static_cast<int32_t>(std::min<int64_t>(nextTime - now, 500)));
            continue;
        }
        {
            ScopedLock sliceLock(mSliceLock);
            TimeSliceClient* client = nullptr;
            {
                ScopedLock lock(mClientsLock);
                // Looked up again, since the list may have changed while no lock was held; it may
                // even be empty now.
                client = getNextClient(index);
                mActiveClient = client;
            }
            if (client) {
                const int32_t msUntilNext = client->useTimeSlice();
                ScopedLock lock(mClientsLock);
                if (msUntilNext < 0) {
                    mClients.erase(std::remove(mClients.begin(), mClients.end(), client), mClients.end());
                } else {
                    // mSliceLock is still held, so a removal waiting for this slice cannot return
                    // before the client is last touched.
                    client->mDueTime = nowMs() + msUntilNext;
                }
                mActiveClient = nullptr;
            }
        }
        // Pauses once the index wraps round. With a single client the index is always 0, so this
        // follows each slice.
        if (index == 0) {
            wait(1);
        }
    }
}

}  // namespace Audio
}  // namespace Orvanta
