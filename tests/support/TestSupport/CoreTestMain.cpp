/*
 * Runs the registered GoogleTest tests under a QCoreApplication, preparing the test environment
 * before creating it.
 */
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    kestrova::testing::prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    kestrova::testing::installSettlingListener();
    return RUN_ALL_TESTS();
}
