/*
 * Defines the exception for errors raised by the command bus itself, identified by a code alone,
 * with equality and a hash so that errors can be compared and stored.
 */
#pragma once

#include <QHashFunctions>

#include <exception>

namespace kestrova {

// The git command bus's own errors.
class GitCommandBusError : public std::exception {
public:
    enum class Code { mutatingCommandNotImplemented, emptyCommitMessage };

    explicit GitCommandBusError(Code code) : m_code(code) { }
    static GitCommandBusError emptyCommitMessage() { return GitCommandBusError(Code::emptyCommitMessage); }

    Code code() const { return m_code; }
    const char* what() const noexcept override
    {
        // Returns string literals, so the pointer stays valid after the exception is gone and
        // nothing is allocated.
        return m_code == Code::emptyCommitMessage ? "empty commit message" : "mutating command not implemented";
    }

    bool operator==(const GitCommandBusError& other) const { return m_code == other.m_code; }

private:
    Code m_code;
};

// Uses the same code as operator==, so equal errors get equal hashes for the same seed.
inline size_t qHash(const GitCommandBusError& error, size_t seed = 0)
{
    return ::qHash(static_cast<int>(error.code()), seed);
}

} // namespace kestrova
