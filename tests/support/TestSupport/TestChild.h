#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// Work a test runs in a process of its own (another instance of the application, another user, a
// process limit of its own, a writer to kill halfway). The child is this test program started again
// for one named routine, never a fork of the test process: that one runs threads (Qt's, the
// sanitizers'), and a fork keeps whatever lock one of them held, for good.
//
//     KESTROVA_TEST_CHILD(saveAsNobody)(const QStringList& arguments, int report) { ... return 0; }
//     const TestChild child = startTestChild("saveAsNobody", {path, text});
//     const char answer = readAnswer(child);
//
// The routine gets the arguments whatever their size, and `report`, a descriptor whose other end the
// test reads; what it returns is the child's exit status.

namespace kestrova::testing {

using TestChildRoutine = int (*)(const QStringList& arguments, int report);

// Registers `routine` under `name`; KESTROVA_TEST_CHILD does this at start-up.
bool registerTestChildRoutine(const char* name, TestChildRoutine routine);

// In a child started by startTestChild, runs its routine and ends the process with the status the
// routine returns (returning 125 when there is no such routine); otherwise returns nothing. The test
// mains call it first.
std::optional<int> runTestChildRoutine(int argc, char** argv);

struct TestChild {
    pid_t pid = -1;
    // The read end of the routine's `report` (closed by readAnswer, waitForTestChild or the test).
    int report = -1;
};

// Starts this program running the routine `name` with `arguments`; pid -1 when it could not start.
TestChild startTestChild(const char* name, const QStringList& arguments = {});

// The first character the child reports, 'x' when it ended without one.
char readAnswer(TestChild& child);

// Waits for the child to end and answers its wait status (closing what is left of its report).
int waitForTestChild(TestChild& child);

// Writes `answer` to a routine's report.
void answer(int report, char answer);

} // namespace kestrova::testing

#define KESTROVA_TEST_CHILD(name)                                                                                   \
    static int name(const QStringList& arguments, int report);                                                     \
    [[maybe_unused]] static const bool name##Registered = ::kestrova::testing::registerTestChildRoutine(#name, name); \
    static int name
