#pragma once

#include "LSPInfrastructure/LSPClientError.h"
#include "TestSupport/TestSupport.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace kestrova::testing {

// Runs the task to its end; the exception it failed with, or none.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The client error a failure carries, if it is one.
inline std::optional<LSPClientError> clientError(std::exception_ptr error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const LSPClientError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace kestrova::testing
