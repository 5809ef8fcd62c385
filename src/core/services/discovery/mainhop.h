#pragma once

#include "platform/dispatch/dispatch.h"
#include "platform/error.h"

#include <QObject>
#include <QPointer>

#include <functional>

// A completion that hands its result to apply on a later turn of the main thread's event loop,
// and drops it when owner is gone by then. The owner is held weakly.
template <typename T>
std::function<void(Result<T>)> onMain(QObject *owner, std::function<void(Result<T>)> apply)
{
    return [guard = QPointer<QObject>(owner), apply = std::move(apply)](Result<T> result) {
        dispatch::main([guard, apply, result = std::move(result)] {
            if (guard)
                apply(result);
        });
    };
}
