#pragma once

#include "AppMessaging/TaskSupport.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingConfiguration.h"

#include <QCoro/QCoroTask>

namespace kestrova {

// How the coordinators index one workspace: the finished snapshot, or a WorkspaceIndexingError, or
// TaskCancelled once `cancellation` is cancelled.
class WorkspaceFileIndexingService {
public:
    virtual ~WorkspaceFileIndexingService() = default;

    virtual QCoro::Task<WorkspaceIndexSnapshot> index(WorkspaceDescriptor workspace,
                                                      WorkspaceIndexingConfiguration configuration,
                                                      std::stop_token cancellation = {}) = 0;
};

} // namespace kestrova
