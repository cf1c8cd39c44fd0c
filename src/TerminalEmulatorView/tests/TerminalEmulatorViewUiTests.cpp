#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(TerminalEmulatorViewUiTest, Builds)
{
    TerminalEmulatorView view;
    view.resize(400, 200);
    EXPECT_GT(view.emulator().columns(), 10);
}
