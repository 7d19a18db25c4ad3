// Which processes of the machine still run: records of cross-process objects
// name their holder by pid and start time, so a reused pid is not mistaken
// for the process that died.
#pragma once

#include <QString>
#include <cstdint>

namespace standin {

// Start time of a process in clock ticks since boot; 0 when it is gone.
uint64_t processStartTime(int pid);
uint64_t ownStartTime();
bool processAlive(int pid, uint64_t startTime);

// The process runs with administrator rights: started through an accepted
// elevation prompt (or from such a process), or an administrator on a
// system without the elevation mechanism.
bool processElevated();

// A short stable tag of this machine's root for names outside the file
// system (socket names).
QString rootTag();

} // namespace standin
