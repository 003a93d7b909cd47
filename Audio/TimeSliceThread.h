// A thread that shares its time among registered clients, calling each one
// when it is due.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/CriticalSection.h"
#include "Audio/Thread.h"

namespace Orvanta {
namespace Audio {

class TimeSliceThread;

class TimeSliceClient {
public:
    virtual ~TimeSliceClient() = default;
    // Does one slice of work; returns the milliseconds until the next call,
    // or a negative number to be removed.
    virtual int32_t useTimeSlice() = 0;

private:
    friend class TimeSliceThread;
    int64_t mDueTime = 0;  // milliseconds since the epoch
};

class TimeSliceThread : public Thread {
public:
    // Not started here; the owner starts it.
    explicit TimeSliceThread(const std::string& name);
    ~TimeSliceThread() override;

    void addTimeSliceClient(TimeSliceClient* client, int32_t msBeforeFirstCall = 0);
    // Waits for a call in progress to finish before removing the client.
    void removeTimeSliceClient(TimeSliceClient* client);
    void removeAllClients();
    void moveToFrontOfQueue(TimeSliceClient* client);
    int32_t getNumClients() const;
    TimeSliceClient* getClient(int32_t index) const;
    bool contains(const TimeSliceClient* client) const;

    void run() override;

private:
    // Earliest due client, scanning backwards from index - 1; call with
    // mClientsLock held.
    TimeSliceClient* getNextClient(int32_t index) const;

    std::vector<TimeSliceClient*> mClients;
    CriticalSection mSliceLock;    // held while a client runs
    CriticalSection mClientsLock;  // guards the list and the due times
    TimeSliceClient* mActiveClient = nullptr;
};

}  // namespace Audio
}  // namespace Orvanta
