// What every Kestrova test process shares: user settings in a folder of their own, never the
// user's; and, before the process ends, the background indexing runs its stores started are let
// finish, so that nothing is left suspended when the process exits.

#include "Kestrova/KestrovaStore.h"
#include "Kestrova/KestrovaUserSettings.h"

#include "TestSupport/TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

class KestrovaTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_settingsFolder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_settingsFolder->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsFolder->path());
        kestrova::KestrovaUserSettings::useFolder(m_settingsFolder->path());
    }
    void TearDown() override
    {
        kestrova::testing::waitUntil(
            [] {
                return kestrova::KestrovaStore::indexingRunsInFlight() == 0
                    && QThreadPool::globalInstance()->activeThreadCount() == 0;
            },
            std::chrono::seconds(10));
        kestrova::testing::processEvents(std::chrono::milliseconds(20));
        m_settingsFolder.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new KestrovaTestEnvironment);

} // namespace
