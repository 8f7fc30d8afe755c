#pragma once
// The mesh filter and renderer calls a primitive made by the component utilities needs.
#include "Runtime/Misc/GameObjectUtility.h"

PrimitiveHooks GetRendererPrimitiveHooks();
