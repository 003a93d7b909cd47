// The process interface of the cut, with the engine types its callers use.
#pragma once

#include "Common.h"
#include "Task/RenderCutTask.h"
#include "orvanta/RenderCutProcess.h"
