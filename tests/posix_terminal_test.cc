// The real terminal device on a pseudo-terminal: a window-size change is reported by the
// wait whether it comes before the first wait (when the wait's wake-up pipe is not made
// yet) or while the program waits. Each case runs in a child of its own, whose standard
// input and output are the pty's slave side, as the program's are a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/terminal.h"

namespace {

enum class When { kBeforeTheFirstWait, kAfterAWait };

// In the child: starts the terminal, raises SIGWINCH at `when`, then waits without a time
// limit, as for a key. Exit status 0 when the wait reported the resize, 1 when it did not,
// 2 when nothing started; a wait that never ends is ended by the alarm (SIGALRM).
[[noreturn]] void child(int slave, When when) {
  if (::dup2(slave, STDIN_FILENO) < 0 || ::dup2(slave, STDOUT_FILENO) < 0) ::_exit(2);
  platform::PosixTerminal term;
  if (term.start("", "") != nullptr) ::_exit(2);
  if (when == When::kAfterAWait) {
    // A first wait that times out makes the pipe; the resize comes after it.
    if (term.wait(1) != platform::TerminalDevice::kNothing) ::_exit(1);
  }
  ::alarm(10);
  ::raise(SIGWINCH);
  const unsigned ready = term.wait(-1);
  term.restore();
  ::_exit((ready & platform::TerminalDevice::kResized) != 0 ? 0 : 1);
}

class PosixTerminalResize : public ::testing::TestWithParam<When> {};

TEST_P(PosixTerminalResize, IsReportedByTheWait) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(master);
    child(slave, GetParam());
  }
  ::close(slave);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the wait did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << (WEXITSTATUS(status) == 2 ? "the terminal did not start" : "the wait missed the resize");
}

INSTANTIATE_TEST_SUITE_P(Times, PosixTerminalResize,
                         ::testing::Values(When::kBeforeTheFirstWait, When::kAfterAWait),
                         [](const ::testing::TestParamInfo<When>& param) {
                           return param.param == When::kBeforeTheFirstWait ? "BeforeTheFirstWait"
                                                                           : "AfterAWait";
                         });

}  // namespace
