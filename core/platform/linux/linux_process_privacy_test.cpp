#include "core/platform/process_privacy.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quib::platform {
namespace {

// Each test runs in a process of its own (CTest), so this one may change its
// process for good.
TEST(KeepMemoryPrivate, MakesTheProcessUndumpableWithNoCoreFilesAlsoForItsChildren) {
    rlimit allow{RLIM_INFINITY, RLIM_INFINITY};
    getrlimit(RLIMIT_CORE, &allow);
    allow.rlim_cur = allow.rlim_max;  // as a shell with "ulimit -c unlimited" would start it
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &allow), 0);
    ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);

    ASSERT_TRUE(keep_memory_private().ok());

    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_EQ(core.rlim_max, 0u) << "nothing in the process may raise it again";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit inherited{};
        getrlimit(RLIMIT_CORE, &inherited);
        _exit(inherited.rlim_cur == 0 && inherited.rlim_max == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a started program inherits no core files";
}

}  // namespace
}  // namespace quib::platform
