#pragma once

// A local git service over a fixture repository of its own, and the helpers its tests share.

#include "GitInfrastructure/LocalGitService.h"

#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrova::local_git_service_tests {

// The error the task ends with; a test failure when it ends otherwise.
template <typename Error, typename T>
Error expectThrows(QCoro::Task<T>&& task)
{
    try {
        kestrova::testing::runTask(std::move(task));
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::logic_error("no error");
}

// A branch tree as text, every field of every node.
inline QString describe(const QList<GitBranchNode>& nodes)
{
    QString text;
    for (const GitBranchNode& node : nodes) {
        text += QStringLiteral("[%1|%2|%3|%4|%5|%6]")
                    .arg(node.id, node.name, node.fullName, rawValue(node.kind), node.isCurrent ? u"*" : u"",
                         describe(node.children));
    }
    return text;
}

inline QStringList paths(const QList<GitChangedResource>& resources)
{
    QStringList result;
    for (const GitChangedResource& resource : resources) {
        result.append(resource.path);
    }
    return result;
}

class LocalGitServiceIntegrationTest : public ::testing::Test {
protected:
    kestrova::testing::GitFixtureRepository repo;
    kestrova::testing::ScopedGitEnvironment environment{repo};
    LocalGitService service{QUrl::fromLocalFile(repo.root())};

    // A bare repository beside the work tree, set up as its upstream with the current commits.
    QString addBareRemote()
    {
        const QString bare = repo.top() + QStringLiteral("/remote.git");
        repo.git({"init", "-q", "--bare", "-b", "main", bare});
        repo.git({"remote", "add", "origin", bare});
        repo.git({"push", "-q", "-u", "origin", "main"});
        return bare;
    }
};

} // namespace kestrova::local_git_service_tests
