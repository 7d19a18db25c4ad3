// The wait lock of the process: every wait reads and consumes the states of
// its objects under it, and a change of a state in this process is made
// under it too.
#pragma once

#include <mutex>

namespace standin {

std::mutex &waitMutex();

} // namespace standin
