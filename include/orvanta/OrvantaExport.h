// The marker of the library's exported declarations.
#pragma once

#ifndef DN_EXPORT
#define DN_EXPORT __attribute__((visibility("default")))
#endif
