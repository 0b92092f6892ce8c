/*
 * Drives the container sandbox provider mostly against a fake runtime, a script that logs its
 * arguments, so that exact command lines can be checked along with results. The fixture supplies
 * two workspace folders and one such runtime; a test adjusts the policy or the script's knob
 * files, calls execute or probe, then reads the log back. The log grows for the whole test, so
 * each expected count includes the calls of earlier steps. The final test uses a real docker or
 * podman and skips itself when neither is ready.
 */
#include "chat_runner/providers/container_sandbox_provider.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "build_paths.hpp"
#include "files.hpp"
#include "json/value_tree.hpp"
#include "provider_test_support.hpp"
#include "temp_folder.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::providers {
namespace {

namespace fs = std::filesystem;
using testing::execute;
using testing::outcome;

// The fake runtime copied into a folder of its own, with its knobs and its call log.
class FakeRuntime {
 public:
  // The name becomes the file name of the copy, so a runtime called docker or podman can be found
  // through a PATH search.
  explicit FakeRuntime(const std::string& name = "fake-runtime") : program_(folder_ / name) {
    fs::copy_file(fs::path(::tarno::testing::build_path("TARNO_CHAT_RUNNER_FIXTURES")) /
                      "fake_container_runtime.sh",
                  program_);
    // The copy must be executable to be started as a program; this sets read, write and execute
    // for the owner alone.
    fs::permissions(program_, fs::perms::owner_all);
    set_images({"alpine:3.21"});
  }
  const fs::path& program() const { return program_; }
  const fs::path& folder() const { return folder_.path(); }
  // The knob is a file beside the program, so it can be changed between calls, even on a const
  // object, and takes effect at the next info call.
  void set_info_exit(int status) const {
    testing::put_file(folder_ / "info-exit", std::to_string(status));
  }
  // Writes one image per line as the complete set of local images. An empty list leaves the
  // runtime with no image at all.
  void set_images(std::initializer_list<std::string> images) const {
    std::string text;
    for (const auto& image : images) text += image + "\n";
    testing::put_file(folder_ / "images", text);
  }
  // Every call, each its list of arguments.
  std::vector<std::vector<std::string>> calls() const {
    // Before the first call there is no log; the stream then fails to open, the loop does not run
    // and the result is empty.
    std::ifstream log(folder_ / "calls.log");
    std::vector<std::vector<std::string>> calls;
    for (std::string line; std::getline(log, line);) {
      std::vector<std::string> arguments;
      // A tab ends each argument rather than separating two, so "rm", tab, "--force", tab gives
      // two arguments. Two tabs in a row keep an empty argument, and text after the last tab is
      // not taken.
      for (std::size_t start = 0, tab; (tab = line.find('\t', start)) != std::string::npos;
           start = tab + 1)
        arguments.push_back(line.substr(start, tab - start));
      calls.push_back(std::move(arguments));
    }
    return calls;
  }
  // Counts calls by their first argument, the runtime's subcommand. The log is read again each
  // time, so the number covers everything since this runtime was made.
  int count(std::string_view first) const {
    int n = 0;
    for (const auto& call : calls()) n += !call.empty() && call[0] == first;
    return n;
  }

 private:
  // Must stay declared before program_: members are initialized in this order, and program_ is
  // built from the folder's path.
  testing::TempFolder folder_;
  fs::path program_;
};

// Names the fake by its full path and declares it to be Podman, so no PATH search takes part and
// results report "podman" whatever the file is called.
SandboxPolicy policy_for(const FakeRuntime& runtime) {
  SandboxPolicy policy;
  policy.runtime = ContainerRuntimePreference::executable(runtime.program().string(),
                                                          ContainerRuntimeKind::Podman);
  return policy;
}

// GoogleTest builds a new fixture for each test, so folders, knobs and the call log do not carry
// over from one test to another.
class ContainerSandboxTest : public ::testing::Test {
 protected:
  // Only the second folder holds a/b, so a cwd of "a/b" can resolve to workspace 1 alone. The
  // plain file notes.txt serves as a cwd that is no directory and as content for the real
  // container to print.
  void SetUp() override {
    fs::create_directories(first / "src");
    fs::create_directories(second / "a/b");
    testing::put_file(first / "notes.txt", "x");
  }
  // The order of the paths fixes the mount numbers: first becomes /workspace/0 and second
  // /workspace/1.
  ContainerSandboxProvider provider(SandboxPolicy policy) const {
    return ContainerSandboxProvider(testing::workspace_of({first.path(), second.path()}),
                                    std::move(policy));
  }

  testing::TempFolder first, second;
  FakeRuntime runtime;
};

TEST(SandboxPolicy, ValidationAndCpuText) {
  struct Case {
    std::string image;
    std::uint32_t cpu_millis;
    std::string expected;
  };
  const std::string bad_image =
      R"(InvalidConfiguration("sandbox image must be a non-empty OCI reference without whitespace"))";
  // The U+0085 literal is split in two because a hex escape takes in every hex digit that follows,
  // and the "a" of "alpine" is one.
  const Case cases[] = {
      {"alpine:3.21", 1000, "ok"},
      {"", 1000, bad_image},
      {"  ", 1000, bad_image},
      {"-alpine", 1000, bad_image},
      {"alpine 3", 1000, bad_image},
      {"alpine\t", 1000, bad_image},
      // White space is Unicode White_Space, not only ASCII: U+00A0, U+3000, U+2028, U+0085.
      {"alpine\xC2\xA0:3.21", 1000, bad_image},
      {"alpine:3.21\xE3\x80\x80", 1000, bad_image},
      {"\xE3\x80\x80", 1000, bad_image},
      {"alpine\xE2\x80\xA8x", 1000, bad_image},
      {"\xC2\x85"
       "alpine",
       1000, bad_image},
      // U+200B and U+FEFF are not White_Space.
      {"alpine\xE2\x80\x8B", 1000, "ok"},
      {"alpine", 0,
       R"(InvalidConfiguration("sandbox time and resource limits must be greater than zero"))"},
  };
  // Only the image and the CPU share are set, so the other policy defaults have to be valid for an
  // "ok" case to pass.
  for (const auto& c : cases) {
    SandboxPolicy policy;
    policy.image = c.image;
    policy.cpu_millis = c.cpu_millis;
    const auto valid = policy.validate();
    EXPECT_EQ(valid ? std::string("ok") : valid.error().debug(), c.expected) << c.image;
  }
  // Thousandths of a CPU become a decimal with exactly three places: 1500 gives 1 and 500,
  // "1.500", and 250 needs the leading zero, "0.250".
  EXPECT_EQ(format_cpus(1000), "1.000");
  EXPECT_EQ(format_cpus(1500), "1.500");
  EXPECT_EQ(format_cpus(250), "0.250");
}

TEST_F(ContainerSandboxTest, TheDefaultCommandLineInItsFixedOrder) {
  const auto sandbox = provider(policy_for(runtime));
  const auto result = execute(sandbox, "shell.exec", R"({"command":"echo hi"})");
  ASSERT_TRUE(result.has_value()) << result.error();
  std::vector<std::string> run;
  // Health and image checks are logged too, so the run call is picked out by its subcommand.
  for (const auto& call : runtime.calls())
    if (call.at(0) == "run") run = call;
  ASSERT_GT(run.size(), 5u);
  // The name differs from run to run, so it is taken from the actual call, where it follows "run",
  // "--rm", "--pull=never" and "--name", and is then checked by its form.
  const std::string name = run[4];
  // The prefix "tarno-sandbox-" has 14 characters, and 32 lowercase hex digits follow it.
  ASSERT_EQ(name.size(), 14u + 32u);
  EXPECT_TRUE(name.starts_with("tarno-sandbox-"));
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 14), std::string::npos) << name;
  // Runtime options must stand before the image, because words after it are the command for the
  // container. "sh -s" reads its script from standard input, which "-i" keeps open. The memory
  // limit is 512 × 1024 × 1024 bytes and the /tmp size 64 × 1024 × 1024.
  const std::vector<std::string> expected = {
      "run",
      "--rm",
      "--pull=never",
      "--name",
      name,
      "--network",
      "none",
      "--cpus",
      "1.000",
      "--memory",
      "536870912",
      "--pids-limit",
      "128",
      "--cap-drop",
      "ALL",
      "--security-opt",
      "no-new-privileges",
      "--workdir",
      "/workspace/0",
      "--tmpfs",
      "/tmp:rw,nosuid,nodev,size=67108864",
      "--read-only",
      "--mount",
      "type=bind,source=" + first.path().string() + ",destination=/workspace/0",
      "--mount",
      "type=bind,source=" + second.path().string() + ",destination=/workspace/1",
      "--user",
      std::to_string(::geteuid()) + ":" + std::to_string(::getegid()),
      "-i",
      "alpine:3.21",
      "sh",
      "-s"};
  EXPECT_EQ(run, expected);
  // The command text went to standard input, never onto the command line.
  EXPECT_EQ(result->output.tree().at("stdout"), "hi\n");
  EXPECT_EQ(result->output.tree().at("sandbox_runtime"), "podman");
  EXPECT_EQ(runtime.count("rm"), 0);  // exit 0: "--rm" removed it

  SandboxPolicy open = policy_for(runtime);
  open.network_enabled = true;
  open.workspace_writable = false;
  open.read_only_root = false;
  open.cpu_millis = 250;
  // This only builds the argument list from a given name and working folder, so the loosened
  // policy is checked without starting a run.
  const auto arguments = provider(open).run_arguments("n", "/workspace/1/a");
  // Gives the value after the first occurrence of a flag, which must be in the list. With two
  // "--mount" flags, that is the mount of workspace 0.
  const auto at = [&](std::string_view flag) {
    return *(std::find(arguments.begin(), arguments.end(), flag) + 1);
  };
  EXPECT_EQ(at("--network"), "bridge");
  EXPECT_EQ(at("--cpus"), "0.250");
  EXPECT_EQ(at("--mount"),
            "type=bind,source=" + first.path().string() + ",destination=/workspace/0,readonly");
  // The "readonly" inside a mount value is a different string, so this count concerns the root
  // filesystem flag alone.
  EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "--read-only"), 0);
}

TEST_F(ContainerSandboxTest, TheWorkingFolderMapsToItsMountAndHostPathsAreHidden) {
  const auto sandbox = provider(policy_for(runtime));
  // Writes the folder to both output streams, since a host path has to be replaced in standard
  // error as well as in standard output.
  const auto result =
      execute(sandbox, "shell.exec", R"({"command":"pwd; echo $PWD >&2","cwd":"a/b"})");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->output.tree().at("stdout"), "<workspace:1>/a/b\n");
  EXPECT_EQ(result->output.tree().at("stderr"), "<workspace:1>/a/b\n");
  bool saw_workdir = false;
  for (const auto& call : runtime.calls()) {
    const auto flag = std::find(call.begin(), call.end(), "--workdir");
    // Calls without the flag leave the result as it is, so a health check logged around the run
    // cannot reset it.
    if (flag != call.end()) saw_workdir = *(flag + 1) == "/workspace/1/a/b";
  }
  EXPECT_TRUE(saw_workdir);

  // A cwd that is not a string counts as absent: the number 5 gives no error, and the command runs
  // in workspace 0.
  const auto root = execute(sandbox, "shell.exec", R"({"command":"pwd","cwd":5})");
  EXPECT_EQ(root->output.tree().at("stdout"), "<workspace:0>\n");
}

TEST_F(ContainerSandboxTest, ArgumentFolderAndRootErrors) {
  const auto sandbox = provider(policy_for(runtime));
  struct Case {
    std::string tool, arguments, expected;
  };
  const Case cases[] = {
      {"shell.run", R"({"command":"true"})", R"(UnknownTool("shell.run"))"},
      {"shell.exec", R"({})", R"(InvalidArguments("shell.exec requires 'command'"))"},
      {"shell.exec", R"({"command":"true","cwd":"notes.txt"})",
       R"(InvalidArguments("sandbox cwd is not a directory: notes.txt"))"},
      {"shell.exec", R"({"command":"true","cwd":".."})",
       R"(InvalidArguments("path escapes the workspace: .."))"},
      {"shell.exec", R"({"command":"true","cwd":"/etc"})",
       R"(InvalidArguments("absolute paths are not allowed: /etc"))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(execute(sandbox, c.tool, c.arguments)), c.expected) << c.arguments;
  // Each case above is refused before a container is started, including those where only the
  // folder is wrong.
  EXPECT_EQ(runtime.count("run"), 0);

  // The name before "::" is looked up only among namespaces and types, so the fixture's member
  // called runtime does not hide the namespace.
  runtime::CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(outcome(execute(sandbox, "shell.exec", R"({"command":"true"})", {}, cancelled)),
            "Cancelled");

  testing::TempFolder base;
  // A comma separates the fields of a "--mount" value, so a source path containing one would be
  // split. The provider has to refuse such a root.
  const fs::path comma = base / "with,comma";
  fs::create_directories(comma);
  const ContainerSandboxProvider commas(testing::workspace_of({comma}), policy_for(runtime));
  EXPECT_EQ(
      outcome(execute(commas, "shell.exec", R"({"command":"true"})")),
      R"(InvalidConfiguration("workspace root 0 cannot be represented safely as a container mount"))");
  const ContainerSandboxProvider rootless(testing::workspace_of({base / "missing"}),
                                          policy_for(runtime));
  EXPECT_EQ(outcome(execute(rootless, "shell.exec", R"({"command":"true"})")),
            R"(Unavailable("no readable workspace root is available"))");

  SandboxPolicy bad = policy_for(runtime);
  // An image starting with a dash would be read by the runtime as an option, so validation must
  // reject it first.
  bad.image = "-rm";
  EXPECT_EQ(
      outcome(execute(provider(bad), "shell.exec", R"({"command":"true"})")),
      R"(InvalidConfiguration("sandbox image must be a non-empty OCI reference without whitespace"))");
  // The same log also covers the cancelled call, the comma path, the missing root and the bad
  // image: none of them reached a run.
  EXPECT_EQ(runtime.count("run"), 0);
}

TEST_F(ContainerSandboxTest, AFailedOrEndedRunIsFollowedByExactlyOneRemoval) {
  const auto sandbox = provider(policy_for(runtime));
  // A non-zero exit of the command is a normal result with its exit code, not an error of the
  // call.
  const auto failed = execute(sandbox, "shell.exec", R"({"command":"exit 1"})");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->output.tree().at("exit_code"), 1);
  ASSERT_EQ(runtime.count("rm"), 1);
  // Kept in a local because run and rm below are references into it; calls() returns a new list
  // every time.
  const auto calls = runtime.calls();
  const auto& run =
      *std::find_if(calls.begin(), calls.end(), [](auto& c) { return c[0] == "run"; });
  const auto& rm = *std::find_if(calls.begin(), calls.end(), [](auto& c) { return c[0] == "rm"; });
  // The removal must name the very container that was run, whose name is the fifth argument of the
  // run call.
  EXPECT_EQ(rm, (std::vector<std::string>{"rm", "--force", run[4]}));

  // An image that is not there: the runtime refuses, the call succeeds with its error.
  runtime.set_images({});
  const auto missing = execute(sandbox, "shell.exec", R"({"command":"true"})");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->output.tree().at("exit_code"), 125);
  EXPECT_NE(missing->output.tree().at("stderr").get<std::string>().find("not present locally"),
            std::string::npos);
  EXPECT_EQ(runtime.count("rm"), 2);
  // Restores the image, so the next two runs end by timeout and by cancellation rather than by a
  // refusal.
  runtime.set_images({"alpine:3.21"});

  SandboxPolicy quick = policy_for(runtime);
  // Far shorter than the 30 second sleep, so the timeout ends the run. There is then no exit
  // status to report, and -1 stands in its place.
  quick.timeout = std::chrono::milliseconds(500);
  const auto slow = execute(provider(quick), "shell.exec", R"({"command":"sleep 30"})");
  ASSERT_TRUE(slow.has_value());
  EXPECT_EQ(slow->output.tree().at("timed_out"), true);
  EXPECT_EQ(slow->output.tree().at("exit_code"), -1);
  EXPECT_EQ(runtime.count("rm"), 3);

  runtime::CancellationToken token;
  // The thread holds a copy of the token, and cancelling the copy must reach the call. The delay
  // lets the run begin first, since a token cancelled beforehand leads to no run and so nothing to
  // remove.
  std::thread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token.cancel();
  });
  const auto cancelled = execute(sandbox, "shell.exec", R"({"command":"sleep 30"})", {}, token);
  // A thread must be joined before its object is destroyed, or the program terminates; no
  // assertion that could return early stands between its start and this line.
  canceller.join();
  EXPECT_EQ(outcome(cancelled), "Cancelled");
  EXPECT_EQ(runtime.count("rm"), 4);
}

TEST_F(ContainerSandboxTest, AutoTakesTheFirstHealthyRuntimeOnceAndListsEveryFailure) {
  FakeRuntime docker("docker");
  FakeRuntime podman("podman");
  // Copied into a string before PATH changes, because setenv may invalidate the pointer from
  // getenv. A null result becomes an empty string.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Runs the body under a changed PATH and then puts the old one back. A failing ASSERT inside the
  // body returns only from that lambda, so the restoring line still runs.
  const auto with_path = [&](const std::string& path, auto body) {
    ::setenv("PATH", path.c_str(), 1);
    body();
    ::setenv("PATH", saved_path.c_str(), 1);
  };
  // Only podman on the search path (the system folders hold no docker or podman of the test's).
  with_path(podman.folder().string() + ":/usr/bin:/bin", [&] {
    if (fs::exists("/usr/bin/docker") || fs::exists("/bin/docker")) docker.set_info_exit(1);
    // A default policy names no runtime, so the provider searches PATH itself, trying Docker
    // before Podman.
    const auto sandbox = provider(SandboxPolicy{});
    const auto first_call = execute(sandbox, "shell.exec", R"({"command":"true"})");
    ASSERT_TRUE(first_call.has_value()) << first_call.error();
    EXPECT_EQ(first_call->output.tree().at("sandbox_runtime"), "podman");
    // Uses the same provider object again, which is what shows that the chosen runtime is
    // remembered: two runs, but one health check.
    execute(sandbox, "shell.exec", R"({"command":"true"})");
    EXPECT_EQ(podman.count("info"), 1);  // cached after the first healthy probe
    EXPECT_EQ(podman.count("run"), 2);
  });

  docker.set_info_exit(1);
  podman.set_info_exit(125);
  with_path(docker.folder().string() + ":" + podman.folder().string() + ":/usr/bin:/bin", [&] {
    // A new provider is needed, as the earlier one already holds a healthy runtime and would not
    // probe again.
    const auto sandbox = provider(SandboxPolicy{});
    EXPECT_EQ(
        outcome(execute(sandbox, "shell.exec", R"({"command":"true"})")),
        R"x(Unavailable("no healthy Docker/Podman runtime (Docker: provider unavailable: Docker health probe exited 1; Podman: provider unavailable: Podman health probe exited 125)"))x");
    // Failures are not cached: the next call probes again.
    execute(sandbox, "shell.exec", R"({"command":"true"})");
    // Each of the two calls probed Docker once, so a runtime that recovers later can still be
    // picked up.
    EXPECT_EQ(docker.count("info"), 2);
  });

  SandboxPolicy missing;
  // Here the program cannot even be started, so the reason is a failed execution instead of a
  // probe's exit status.
  missing.runtime = ContainerRuntimePreference::executable("/nonexistent/tarno-runtime",
                                                           ContainerRuntimeKind::Docker);
  const auto none = execute(provider(missing), "shell.exec", R"({"command":"true"})");
  ASSERT_FALSE(none.has_value());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the message is left unchecked.
  EXPECT_EQ(none.error().message().rfind(
                "provider unavailable: no healthy Docker/Podman runtime (Docker: tool execution "
                "failed: ",
                0),
            0u)
      << none.error().message();
}

TEST_F(ContainerSandboxTest, ProbeStates) {
  // Each step probes through a new provider, so a runtime found healthy in one step cannot hide a
  // knob changed for the next.
  const auto healthy = testing::probe(provider(policy_for(runtime)));
  EXPECT_EQ(healthy.provider_id, "container-sandbox-shell");
  EXPECT_EQ(healthy.message, "healthy Podman runtime");
  EXPECT_EQ(healthy.availability, ProviderAvailability::Available);
  ASSERT_EQ(healthy.permissions.size(), 2u);
  // The second entry describes the runtime: its name when healthy, or the whole failure text when
  // none is found, as checked further down.
  EXPECT_EQ(healthy.permissions[1], (PermissionProbe{"Podman", true, PermissionProbeState::Granted,
                                                     PermissionKind::ContainerRuntime}));

  // The runtime still answers, only the image is gone. Both permission entries therefore remain,
  // and the probe reports the lack without trying to pull.
  runtime.set_images({});
  const auto no_image = testing::probe(provider(policy_for(runtime)));
  EXPECT_EQ(no_image.message,
            "provider unavailable: sandbox image is not available locally: alpine:3.21");
  EXPECT_EQ(no_image.availability, ProviderAvailability::Unavailable);
  EXPECT_EQ(no_image.permissions.size(), 2u);
  EXPECT_EQ(runtime.count("pull"), 0);

  // The image list is still empty, yet the message speaks of the runtime, so the health check
  // comes before the image check.
  runtime.set_info_exit(3);
  const auto no_runtime = testing::probe(provider(policy_for(runtime)));
  const std::string text =
      "provider unavailable: no healthy Docker/Podman runtime (Podman: provider unavailable: "
      "Podman health probe exited 3)";
  EXPECT_EQ(no_runtime.message, text);
  ASSERT_EQ(no_runtime.permissions.size(), 2u);
  EXPECT_EQ(no_runtime.permissions[1], (PermissionProbe{text, true, PermissionProbeState::Missing,
                                                        PermissionKind::ContainerRuntime}));
  EXPECT_EQ(status_from_probe(no_runtime).state_code,
            static_cast<std::uint8_t>(CapabilityReadiness::NeedsSetup));

  // Taken before the invalid probe, so that an unchanged log length shows validation came before
  // any runtime call.
  const int before = static_cast<int>(runtime.calls().size());
  SandboxPolicy bad = policy_for(runtime);
  bad.pids_limit = 0;
  const auto invalid = testing::probe(provider(bad));
  EXPECT_EQ(invalid.message,
            "invalid provider configuration: sandbox time and resource limits must be greater "
            "than zero");
  EXPECT_EQ(invalid.availability, ProviderAvailability::Unavailable);
  // With an invalid policy the runtime is never looked for, so its entry is missing and only one
  // remains.
  EXPECT_EQ(invalid.permissions.size(), 1u);
  EXPECT_EQ(static_cast<int>(runtime.calls().size()), before);  // no runtime was started

  testing::TempFolder empty;
  const ContainerSandboxProvider rootless(testing::workspace_of({empty / "missing"}),
                                          policy_for(runtime));
  EXPECT_EQ(testing::probe(rootless).message, "no configured workspace root is readable");
}

// One real container, where a container runtime works here and has the default image.
TEST_F(ContainerSandboxTest, ARealContainerRunsTheCommand) {
  std::optional<ContainerRuntimePreference> working;
  std::string why = "no docker or podman runtime answers \"info\" on this machine";
  for (const auto& [name, kind] : {std::pair{"docker", ContainerRuntimeKind::Docker},
                                   std::pair{"podman", ContainerRuntimeKind::Podman}}) {
    const std::string info = std::string(name) + " info >/dev/null 2>&1";
    // A zero result means the shell ran and the command succeeded. Otherwise the loop goes on and
    // leaves an earlier, more exact reason in place.
    if (std::system(info.c_str()) != 0) continue;
    const std::string image = std::string(name) + " image inspect alpine:3.21 >/dev/null 2>&1";
    if (std::system(image.c_str()) != 0) {
      why = std::string(name) + " works but has no local alpine:3.21 image (runs never pull)";
      continue;
    }
    working = ContainerRuntimePreference{kind == ContainerRuntimeKind::Docker
                                             ? ContainerRuntimePreference::Choice::Docker
                                             : ContainerRuntimePreference::Choice::Podman};
    break;
  }
  // The skip returns from the test, so the policy below is reached only with a working runtime
  // that has the image.
  if (!working) GTEST_SKIP() << why;
  SandboxPolicy policy;
  policy.runtime = *working;
  const auto sandbox = provider(policy);
  const auto result =
      execute(sandbox, "shell.exec", R"({"command":"cat /workspace/0/notes.txt; pwd"})");
  ASSERT_TRUE(result.has_value()) << result.error();
  // The file holds "x" without a line end, so the output of pwd follows it directly. The
  // container's own path is no host path and stays as it is.
  EXPECT_EQ(result->output.tree().at("stdout"), "x/workspace/0\n");
  EXPECT_EQ(result->output.tree().at("exit_code"), 0);
}

}  // namespace
}  // namespace tarno::chat_runner::providers
