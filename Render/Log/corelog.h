// The engine's logging facade (declared with the public interface).
#pragma once

#include "Common.h"
#include "orvanta/OrvantaLog.h"
