// The process interface of the template render, with the engine types its
// callers use.
#pragma once

#include "Common.h"
#include "Task/RenderBaseTask.h"
#include "Template/AudioTrackInfo.h"
#include "orvanta/RenderProcess.h"
