#include <gtest/gtest.h>
TEST(TerminalPasteTest, Placeholder) {}
