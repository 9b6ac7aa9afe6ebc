/*
 * Checks that three passes, when their array allocation runs out of memory, return false, set the
 * fatal flag and show exactly one message. Only DBIndiRefSwap and DBSubRefNo also write that
 * message to the log. Each case runs in a death-test child, so the address-space limit never
 * touches the test process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "passes/DBCountChil.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/DBSubRefNo.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"

#if defined(__SANITIZE_ADDRESS__)
#define KINLOOM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KINLOOM_ASAN 1
#endif
#endif

namespace {

// In a child process with 256 MB of address space, asks a pass for an array
// of 20 million entries: memory runs out half-way through the entries.
template <typename Pass>
void RunOutOfMemory(const std::string& message, bool logged) {
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    OpenRunLog(ctx.ProgramDir);
    // 256 << 20 bytes is 256 MB, used as both the soft and the hard limit; exit code 3 marks a
    // child that could not set it.
    rlimit limit{256u << 20, 256u << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    bool result;
    {
        // The pass lives in its own scope, so it is destroyed before the log is read.
        Pass pass(ctx);
        result = pass.AllocateArray(20000000);
    }
    bool ok = !result && ctx.FatalFlag == 1 && view.messages.size() == 1 && view.messages[0] == message;
    std::string log = ReadFile(dir / "Logfile.txt");
    // A logged message is the shown text minus its "Name::AllocateArray: " prefix.
    ok = ok && (logged ? log == message.substr(message.find(": ") + 2) : log.empty());
    // _Exit ends the child without cleanup, so its exit code alone carries the verdict.
    std::_Exit(ok ? 0 : 1);
}

}  // namespace

TEST(PassMemory, AllocateArrayReportsExhaustedMemory) {
#ifdef KINLOOM_ASAN
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunOutOfMemory<DBIndiRefSwap>(
                    "DBIndiRefSwap::AllocateArray: Insufficient memory to allocate array  \n", true),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(RunOutOfMemory<DBCountChil>("DBCountChil::AllocateArray: Insufficient memory to allocate Array\n",
                                            false),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(RunOutOfMemory<DBSubRefNo>("DBSubRefNo::AllocateArray: Insufficient memory to allocate Array  \n",
                                           true),
                ::testing::ExitedWithCode(0), "");
#endif
}
