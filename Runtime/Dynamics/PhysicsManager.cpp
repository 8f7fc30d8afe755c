#include "Runtime/Dynamics/PhysicsManager.h"
