#include "QuitDog.h"

QuitDog::QuitDog(SystemImpl *owner) : m_owner(owner) {}

QuitDog::~QuitDog() = default;
