#include "TestSupport/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    kestrova::testing::prepareTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    kestrova::testing::installSettlingListener();
    return RUN_ALL_TESTS();
}
