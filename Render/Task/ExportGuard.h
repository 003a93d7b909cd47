// What the exported functions of the process interfaces share: no
// exception leaves them (it is logged and the function gives its failure
// result), and their handles (the address of the host's unsigned long that
// holds the record's address).
#pragma once

#include <exception>

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

template <typename R, typename Fn>
R guardExport(R onError, const char* name, Fn fn) {
    try {
        return fn();
    } catch (const std::exception& error) {
        DNLogError("%s: %s", name, error.what());
    } catch (...) {
        DNLogError("%s: unknown exception", name);
    }
    return onError;
}

template <typename Fn>
void guardExportVoid(const char* name, Fn fn) {
    guardExport<int>(0, name, [&fn]() -> int {
        fn();
        return 0;
    });
}

// The record a handle holds; null for a null address or a variable of 0.
template <typename T>
T* handleTarget(unsigned long* handle) {
    if (!handle || *handle == 0) {
        return nullptr;
    }
    return reinterpret_cast<T*>(*handle);
}

// Runs fn on the handle's record: 0, or -1 for a null handle.
template <typename T, typename Fn>
int withHandleTarget(unsigned long* handle, Fn fn) {
    T* target = handleTarget<T>(handle);
    if (!target) {
        return -1;
    }
    fn(target);
    return 0;
}

}  // namespace Core
}  // namespace Orvanta
