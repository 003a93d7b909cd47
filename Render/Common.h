// Shared definitions of the engine: export markers and namespace helpers.
#pragma once

// Marks a declaration as part of the library's external interface.
#define DN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define DN_EXTERN_C extern "C"
#else
#define DN_EXTERN_C
#endif

#define DN_UNUSED(x) (void)(x)

// Non-copyable helper for classes that own resources.
#define DN_DISALLOW_COPY(Type) \
    Type(const Type&) = delete; \
    Type& operator=(const Type&) = delete
