#include "AppMessaging/TaskSupport.h"

namespace kestrova {

Q_LOGGING_CATEGORY(lcTasks, "kestrova.tasks")

void reportDetachedTaskFailure(const QString& context, std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const TaskCancelled&) {
        // A cancelled task ending early is its normal way out.
    } catch (const std::exception& exception) {
        qCWarning(lcTasks).noquote() << context << "failed:" << exception.what();
    } catch (...) {
        qCWarning(lcTasks).noquote() << context << "failed with an unknown exception";
    }
}

} // namespace kestrova
