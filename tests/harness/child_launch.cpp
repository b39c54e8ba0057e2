#include "harness/child_launch.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "harness/executables.h"
#include "harness/program_under_test.h"
#include "tests/support/unnamed_files.h"

namespace morvelan_test {
namespace {

// The environment variables that a wrapper such as wine needs and that pass through to it.
// DISPLAY is never among them: no window may open.
const char* const kWrapperEnvironment[] = {
    "HOME",      "USER",        "LOGNAME",          "TMPDIR",     "XDG_RUNTIME_DIR", "WINEARCH",
    "WINEDEBUG", "WINEDLLPATH", "WINEDLLOVERRIDES", "WINELOADER", "WINEPREFIX",      "WINESERVER",
};

// Wine decodes the arguments and file names by the charset of its locale's character type;
// that of the C locale is ASCII, in which "\xC3\xA9t\xC3\xA9.bas" cannot be named. So a
// wrapped run asked for the C locale takes the character type of the tests' own locale, its
// messages still in C. Native runs get only what the test asks for.
std::string wrapper_character_type(const std::string& lang) {
  if (lang != "C" && lang != "POSIX") return "";
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* value = env_or_null(name)) return value;
  return "";
}

}  // namespace

ChildPlan::ChildPlan(const Workdir& workdir, const RunOptions& options)
    : dir(options.subdir.empty() ? workdir.path() : workdir.at(options.subdir)),
      umask_bits(options.umask),
      file_size_limit(options.file_size_limit),
      open_files_limit(options.open_files_limit),
      refuse_unnamed_files(options.refuse_unnamed_files) {
  const ProgramCommand& command = program_command();
  file = command.file;
  cannot_run = "cannot run " + file + "\n";
  std::string path = "/usr/bin:/bin";
  if (!command.native) {
    if (const char* inherited = env_or_null("PATH")) path = inherited;
    for (const char* name : kWrapperEnvironment)
      if (const char* value = env_or_null(name))
        env_strings.push_back(name + ("=" + std::string(value)));
    const std::string character_type = wrapper_character_type(options.lang);
    if (!character_type.empty()) env_strings.push_back("LC_CTYPE=" + character_type);
  }
  if (!options.path_front.empty()) path = options.path_front + ":" + path;
  env_strings.push_back("PATH=" + path);
  env_strings.push_back("LANG=" + options.lang);
  for (const std::string& entry : options.env) env_strings.push_back(entry);
  if (const char* comspec = env_or_null("MORVELAN_TEST_COMSPEC"))
    env_strings.push_back(std::string("COMSPEC=") + comspec);
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  argv_strings = command.argv;
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
}

void exec_child(const ChildPlan& plan) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(plan.dir.c_str()) != 0) ::_exit(126);
  ::umask(plan.umask_bits);
  if (plan.file_size_limit >= 0) {
    rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(plan.file_size_limit);
    limit.rlim_max = static_cast<rlim_t>(plan.file_size_limit);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  if (plan.open_files_limit >= 0) {
    rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(plan.open_files_limit);
    limit.rlim_max = static_cast<rlim_t>(plan.open_files_limit);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
  }
  if (plan.refuse_unnamed_files != 0 &&
      !morvelan::platform::test_files::refuse_unnamed_files(plan.refuse_unnamed_files))
    ::_exit(126);
  ::execve(plan.file.c_str(), plan.argv.data(), plan.envp.data());
  (void)!::write(2, plan.cannot_run.data(), plan.cannot_run.size());
  ::_exit(127);
}

}  // namespace morvelan_test
