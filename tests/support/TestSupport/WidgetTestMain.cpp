/*
 * Runs widget tests under a QApplication, after first diverting a spawned child, which makes its
 * own QCoreApplication and never reaches the tests.
 */
#include "TestSupport/TestChild.h"
#include "TestSupport/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (const std::optional<int> status = kestrova::testing::runTestChildRoutine(argc, argv)) {
        return *status;
    }
    kestrova::testing::prepareTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    kestrova::testing::installSettlingListener();
    return RUN_ALL_TESTS();
}
