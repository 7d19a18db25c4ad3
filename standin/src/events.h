#pragma once

namespace standin {

class Waitable;

// False for an event handle opened without the right to wait on it.
bool waitAllowed(Waitable *object);

} // namespace standin
