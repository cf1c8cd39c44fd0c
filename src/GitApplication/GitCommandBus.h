#pragma once

#include "GitApplication/GitCommandResult.h"
#include "GitApplication/GitService.h"
#include "GitDomain/GitCommand.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrova {

// Carries out any git command against one git service. Commands that change the repository read the
// status again, so their result holds a fresh snapshot. The first failing service call ends the
// command with its error; nothing is retried or rolled back. Stateless: executions may overlap.
class GitCommandBus {
public:
    explicit GitCommandBus(std::shared_ptr<GitService> service) : m_service(std::move(service)) { }

    const std::shared_ptr<GitService>& service() const { return m_service; }

    // Throws GitCommandBusError::emptyCommitMessage for a blank commit message (before any git run),
    // and whatever the service throws.
    QCoro::Task<GitCommandResult> execute(GitCommand command) const;

private:
    std::shared_ptr<GitService> m_service;
};

} // namespace kestrova
