// An extra audio track of a template render, declared with the public
// process interface.
#pragma once

#include "orvanta/AudioTrackInfo.h"
