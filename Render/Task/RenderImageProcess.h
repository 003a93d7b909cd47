// The process interface of the still-image render, with the engine types
// its callers use.
#pragma once

#include "Common.h"
#include "Task/RenderBaseTask.h"
#include "orvanta/RenderImageProcess.h"
