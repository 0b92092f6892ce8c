/*
 * Drives the native service executor through install, repair, remove and status, with a shell
 * script standing in for systemctl and a temporary folder as the home. The fixture steers the
 * script through files in its folder: one holds the state it reports, others make a verb fail or
 * replace an answer. The script logs its calls there, so a test can compare the exact commands and
 * their order with the unit file left on disk. Most tests are tables whose loops reset those files
 * and the home before staging the next row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "station/platform_service/executor.hpp"
#include "fake_systemctl.hpp"
#include "temp_folder.hpp"

namespace tarno::station::platform_service {
namespace {

namespace fs = std::filesystem;
namespace bs = background_service;
using bs::ServicePlatform;
using chat_runner::testing::TempFolder;
using Op = PlatformServiceOperation;
using State = PlatformServiceState;

// The Station that the fixture's executors are built for. The other id is just as valid and serves
// to show that requests for a different Station are refused.
const core::StationId kStation =
    core::StationId::from_str("0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59").value();
const core::StationId kOtherStation =
    core::StationId::from_str("7c9e6679-7425-40de-944b-e07fc1f90ae7").value();

using testing::fake_manager;
using testing::kActive;
using testing::kFailed;
using testing::kLoaded;
using testing::kNotFound;
using testing::read_text;
using testing::write_text;

// The members are public because the table rows hold lambdas that take a const Executor&. A test
// body is a member of a derived class and could not reach protected members through a reference to
// the base.
class Executor : public ::testing::Test {
 public:
  void SetUp() override {
    // Skipping in SetUp also skips the test body. Root is needed for the chown calls further down
    // too.
    if (::geteuid() != 0) GTEST_SKIP() << "the fake manager must belong to root";
    // Symbolic links in the temporary path are resolved first, because a home reached through a
    // link is refused at construction.
    base_ = fs::canonical(folder_.path());
    home_ = base_ / "home";
    fs::create_directory(home_);
    ::chmod(home_.c_str(), 0700);
    fs::create_directory(base_ / "bin");
    exe_ = base_ / "bin" / "tarno-chat";
    // The build number in the contents lets a test swap the executable for a different one at the
    // same path.
    write_text(exe_, "#!/bin/sh\n# build 1\n");
    ::chmod(exe_.c_str(), 0755);
    manager_dir_ = base_ / "manager";
    fs::create_directory(manager_dir_);
    manager_ = manager_dir_ / "systemctl";
    write_text(manager_, fake_manager(manager_dir_));
    ::chmod(manager_.c_str(), 0755);
    // Every test starts with a manager that does not know the unit.
    set_manager_state(kNotFound);
  }

  // The spec is made from the executable at exe_ and records it as it is now, so a spec made
  // before a change to that file no longer fits it afterwards.
  bs::BackgroundServiceSpec spec(ServicePlatform platform = ServicePlatform::SystemdUserService,
                                 const core::StationId& id = kStation) const {
    return bs::BackgroundServiceSpec::create(platform, exe_, id).value();
  }
  // Returns the result unopened so that construction errors can be checked. executor() below
  // unwraps it and throws if construction failed.
  std::expected<NativePlatformServiceExecutor, PlatformServiceError> build(
      ServicePlatform platform = ServicePlatform::SystemdUserService) const {
    return NativePlatformServiceExecutor::create(spec(platform), manager_,
                                                 ServiceAccount{::geteuid(), home_});
  }
  NativePlatformServiceExecutor executor() const { return build().value(); }

  fs::path unit_file() const {
    return home_ / ".config/systemd/user" / bs::systemd_unit_name(kStation);
  }
  // The exact bytes an install writes. A unit counts as matching when it equals them.
  std::string rendered() const { return spec().definition().contents; }
  // Puts a unit in place without the executor, as if it had been there before. Mode 0600 matters,
  // since a unit that others can read is refused instead of compared.
  void place_unit(std::string_view contents) const {
    fs::create_directories(unit_file().parent_path());
    write_text(unit_file(), contents);
    ::chmod(unit_file().c_str(), 0600);
  }
  void set_manager_state(std::string_view state) const { write_text(manager_dir_ / "state", state); }
  // The file's presence makes the verb fail, not its contents, so it keeps failing until the file
  // is removed.
  void fail_verb(std::string_view verb) const {
    write_text(manager_dir_ / ("fail-" + std::string(verb)), "");
  }
  // The calls made so far, cleared.
  std::vector<std::string> take_calls() const {
    std::vector<std::string> calls;
    std::istringstream lines(read_text(manager_dir_ / "calls"));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    // Removing a log that does not exist is not an error, so this also works when no call was
    // made, and the result is then empty.
    fs::remove(manager_dir_ / "calls");
    return calls;
  }
  std::string unit() const { return bs::systemd_unit_name(kStation); }
  // This and the next three give the argument lines as the script logs them, for comparison with
  // take_calls().
  std::string show() const {
    return "--user show --property=LoadState --property=ActiveState " + unit();
  }
  std::string reload() const { return "--user daemon-reload"; }
  std::string enable() const { return "--user enable --now " + unit(); }
  std::string disable() const { return "--user disable --now " + unit(); }

  // Install and Repair share the same plan and differ in the operation alone. What happens to a
  // different unit file is thus decided by the operation.
  std::expected<void, PlatformServiceError> apply(NativePlatformServiceExecutor& executor, Op op) {
    return executor.apply(op, op == Op::Remove ? spec().remove_plan() : spec().install_plan());
  }
  std::expected<State, PlatformServiceError> status(NativePlatformServiceExecutor& executor) {
    return executor.status(ServicePlatform::SystemdUserService, kStation);
  }

  TempFolder folder_;
  fs::path base_, home_, exe_, manager_dir_, manager_;
};

TEST_F(Executor, InstallStatusAndRemoveThroughTheManager) {
  auto ex = executor();
  ASSERT_TRUE(apply(ex, Op::Install));
  // The state is asked first, as the later steps and a rollback depend on it. The reload comes
  // before the enable so that the manager knows the new unit file by then.
  EXPECT_EQ(take_calls(), (std::vector<std::string>{show(), reload(), enable()}));
  EXPECT_EQ(read_text(unit_file()), rendered());
  struct stat info {};
  ASSERT_EQ(::stat(unit_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The manager sees only the pairs it is given (sorted by the fake).
  const auto uid = std::to_string(::geteuid());
  // The tests run as root, so the uid is 0 and the bus address is unix:path=/run/user/0/bus.
  // Variables of the test process would show up here if they were passed on.
  EXPECT_EQ(read_text(manager_dir_ / "env"),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/" + uid + "/bus\nHOME=" +
                home_.string() + "\nLANG=C\nLC_ALL=C\nXDG_RUNTIME_DIR=/run/user/" + uid + "\n");
  // The same five pairs in the executor's own order, which the sorted listing above cannot show.
  EXPECT_EQ(ex.manager().environment,
            (std::vector<std::string>{"HOME=" + home_.string(), "LANG=C", "LC_ALL=C",
                                      "XDG_RUNTIME_DIR=/run/user/" + uid,
                                      "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/" + uid +
                                          "/bus"}));

  // The enable moved the script's state to active, and the status needs a single question to see
  // it.
  EXPECT_EQ(status(ex).value(), State::Running);
  EXPECT_EQ(take_calls(), std::vector<std::string>{show()});

  // Removing a running service stops it, removes the file, and the manager forgets it.
  ASSERT_TRUE(apply(ex, Op::Remove));
  EXPECT_EQ(take_calls(), (std::vector<std::string>{show(), disable(), reload()}));
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_EQ(status(ex).value(), State::NotInstalled);
}

TEST_F(Executor, InstallAgainOnlyActsWhenTheServiceIsNotRunning) {
  auto ex = executor();
  // The unit already matches and is running, so the one call is the question about its state.
  place_unit(rendered());
  set_manager_state(kActive);
  ASSERT_TRUE(apply(ex, Op::Install));
  EXPECT_EQ(take_calls(), std::vector<std::string>{show()});

  // Loaded but not active: the file still matches, yet the service has to be started, so reload
  // and enable follow.
  set_manager_state(kLoaded);
  ASSERT_TRUE(apply(ex, Op::Install));
  EXPECT_EQ(take_calls(), (std::vector<std::string>{show(), reload(), enable()}));
  EXPECT_EQ(status(ex).value(), State::Running);
}

TEST_F(Executor, InstallRefusesADifferentDefinitionWhichRepairReplaces) {
  auto ex = executor();
  place_unit("[Unit]\nDescription=someone else's\n");
  set_manager_state(kActive);
  // The different unit is refused after the first question and before anything is written. Its
  // bytes stay, and the status reports the drift.
  EXPECT_EQ(apply(ex, Op::Install).error(), PlatformServiceError::DefinitionDrift);
  EXPECT_EQ(take_calls(), std::vector<std::string>{show()});
  EXPECT_EQ(read_text(unit_file()), "[Unit]\nDescription=someone else's\n");
  EXPECT_EQ(status(ex).value(), State::Drifted);
  // Empties the log so that the next comparison covers the repair alone.
  take_calls();

  ASSERT_TRUE(apply(ex, Op::Repair));
  EXPECT_EQ(take_calls(), (std::vector<std::string>{show(), reload(), enable()}));
  EXPECT_EQ(read_text(unit_file()), rendered());
  EXPECT_EQ(status(ex).value(), State::Running);
}

TEST_F(Executor, AFailedInstallIsRolledBack) {
  const std::string old_unit = "[Unit]\nDescription=old\n";
  // A row gives the manager's state and the unit before the run, the operation, the verb that
  // fails, and what must hold afterwards. Nullopt in present or file_after means that there is no
  // unit file.
  struct Row {
    std::string name;
    std::string_view before;
    std::optional<std::string> present;
    Op op;
    std::string failing;
    std::vector<std::string> calls;
    std::optional<std::string> file_after;
    State state_after;
  };
  // What gets undone depends on the state before the run. In the first row the manager did not
  // know the unit, so after the failed enable come a disable, the removal of the file and a second
  // reload. In the repair rows it was loaded already, so no further command is sent and the old
  // bytes return. Those differ from the rendered unit, hence Drifted.
  const std::vector<Row> rows = {
      // Loaded by this install: unloaded again, the new file removed, the manager reloaded.
      {"enable fails on a fresh install", kNotFound, std::nullopt, Op::Install, "enable",
       {show(), reload(), enable(), disable(), reload()}, std::nullopt, State::NotInstalled},
      // Nothing was loaded: only the new file is removed.
      {"reload fails on a fresh install", kNotFound, std::nullopt, Op::Install, "daemon-reload",
       {show(), reload()}, std::nullopt, State::NotInstalled},
      // Loaded before: the manager is left alone and the previous bytes come back.
      {"reload fails on a repair", kLoaded, old_unit, Op::Repair, "daemon-reload",
       {show(), reload()}, old_unit, State::Drifted},
      {"enable fails on a repair", kLoaded, old_unit, Op::Repair, "enable",
       {show(), reload(), enable()}, old_unit, State::Drifted},
      // An unchanged definition of a service that is not running stays as it was.
      {"enable fails with the same definition", kLoaded, rendered(), Op::Install, "enable",
       {show(), reload(), enable()}, rendered(), State::Installed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what the previous row left: its unit, its failure markers and its logged calls. A
    // leftover marker would make the wrong verb fail.
    fs::remove_all(home_ / ".config");
    for (const auto& entry : fs::directory_iterator(manager_dir_))
      if (entry.path().filename().string().starts_with("fail-")) fs::remove(entry.path());
    take_calls();
    set_manager_state(row.before);
    if (row.present) place_unit(*row.present);
    fail_verb(row.failing);

    auto ex = executor();
    // The rollback does not hide the cause: the caller still gets the manager's failure.
    EXPECT_EQ(apply(ex, row.op).error(), PlatformServiceError::ManagerFailed);
    EXPECT_EQ(take_calls(), row.calls);
    if (row.file_after) {
      EXPECT_EQ(read_text(unit_file()), *row.file_after);
    } else {
      EXPECT_FALSE(fs::exists(unit_file()));
    }
    fs::remove(manager_dir_ / ("fail-" + row.failing));
    EXPECT_EQ(status(ex).value(), row.state_after);
  }
}

TEST_F(Executor, RemoveAccordingToWhatIsThere) {
  // An empty error means that the removal must succeed. file_after says whether the unit file is
  // still there.
  struct Row {
    std::string name;
    std::string_view before;
    std::optional<std::string> present;
    std::optional<PlatformServiceError> error;
    std::vector<std::string> calls;
    bool file_after;
  };
  // Disable is sent if the manager knows the unit, whatever its activity, and reload if there was
  // a unit or a file to forget. With neither, the question is the single call and the removal
  // still succeeds. A different unit is refused after that question and kept.
  const std::vector<Row> rows = {
      {"running", kActive, rendered(), {}, {show(), disable(), reload()}, false},
      {"starting", "LoadState=loaded\nActiveState=activating\n", rendered(), {},
       {show(), disable(), reload()}, false},
      {"failed", kFailed, rendered(), {}, {show(), disable(), reload()}, false},
      // Not loaded: nothing to stop, the file still goes.
      {"file only", kNotFound, rendered(), {}, {show(), reload()}, false},
      // Loaded without a file: stopped and forgotten.
      {"registration only", kLoaded, std::nullopt, {}, {show(), disable(), reload()}, false},
      {"nothing there", kNotFound, std::nullopt, {}, {show()}, false},
      {"another definition", kActive, "[Unit]\n", PlatformServiceError::DefinitionDrift, {show()},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(home_ / ".config");
    take_calls();
    set_manager_state(row.before);
    if (row.present) place_unit(*row.present);

    auto ex = executor();
    const auto removed = apply(ex, Op::Remove);
    EXPECT_EQ(removed.has_value(), !row.error);
    // error() may be read only when the result holds one, so this check stays behind the
    // condition.
    if (row.error) {
      EXPECT_EQ(removed.error(), *row.error);
    }
    EXPECT_EQ(take_calls(), row.calls);
    EXPECT_EQ(fs::exists(unit_file()), row.file_after);
    // The refused row is left out because its unit is still present and does not match.
    if (!row.error) {
      EXPECT_EQ(status(ex).value(), State::NotInstalled);
    }
  }
}

TEST_F(Executor, StatusFromFileAndManager) {
  struct Row {
    std::optional<std::string> file;  // "" stands for the rendered unit
    std::string_view manager;
    State state;
    // Defaults to true, so a row states it just when the file alone decides the answer.
    bool asks_manager = true;
  };
  // File and manager must agree. A matching unit that the manager does not know is Drifted, and so
  // is a loaded unit without a file. With both present, the activity chooses between Installed,
  // Running and Failed. Other bytes in the file settle it at once, so the last row expects no
  // call.
  const std::vector<Row> rows = {
      {std::nullopt, kNotFound, State::NotInstalled},
      {std::nullopt, kLoaded, State::Drifted},
      {std::nullopt, kActive, State::Drifted},
      {"", kNotFound, State::Drifted},
      {"", kLoaded, State::Installed},
      {"", kActive, State::Running},
      {"", kFailed, State::Failed},
      {"[Unit]\n", kActive, State::Drifted, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.manager) + (row.file ? "file: " + *row.file : "no file"));
    fs::remove_all(home_ / ".config");
    take_calls();
    if (row.file) place_unit(row.file->empty() ? rendered() : *row.file);
    set_manager_state(row.manager);
    auto ex = executor();
    EXPECT_EQ(status(ex).value(), row.state);
    // One question per status, or none where the file was enough.
    EXPECT_EQ(take_calls().size(), row.asks_manager ? 1u : 0u);
  }
}

// If a failed read came back as NotInstalled, a caller could not tell a broken manager or an unfit
// folder from a service that is really absent.
TEST_F(Executor, AStatusReadThatFailsIsAnErrorNotNotInstalled) {
  struct Row {
    std::string name;
    // Receives the fixture as an argument, so the rows can be written without capturing it and run
    // later, after the reset.
    std::function<void(const Executor&)> arrange;
    PlatformServiceError error;
  };
  const std::vector<Row> rows = {
      {"manager exits non-zero",
       [](const Executor& t) { write_text(t.manager_dir_ / "show-status", "1"); },
       PlatformServiceError::ManagerFailed},
      {"manager answers nonsense",
       [](const Executor& t) { write_text(t.manager_dir_ / "show-output", "Bogus=1\n"); },
       PlatformServiceError::InvalidManagerStatus},
      {"definition folder open to others",
       [](const Executor& t) {
         // The mode is set after the folder exists, because the umask would cut it at creation.
         fs::create_directories(t.unit_file().parent_path());
         ::chmod(t.unit_file().parent_path().c_str(), 0777);
       },
       PlatformServiceError::UnsafeDefinition},
      {"definition folder is a link",
       [](const Executor& t) {
         fs::create_directories(t.home_ / ".config/systemd");
         // The link points to a real folder, so it is refused for being a link and not for leading
         // nowhere.
         fs::create_directory(t.base_ / "elsewhere");
         fs::create_directory_symlink(t.base_ / "elsewhere", t.home_ / ".config/systemd/user");
       },
       PlatformServiceError::UnsafeDefinition},
      {"definition readable by others",
       [](const Executor& t) {
         // The contents match the rendered unit, which leaves the mode 0644 as the reason for the
         // refusal.
         t.place_unit(t.rendered());
         ::chmod(t.unit_file().c_str(), 0644);
       },
       PlatformServiceError::UnsafeDefinition},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Undoes the earlier rows. The two override files would otherwise keep changing the script's
    // answer.
    fs::remove_all(home_ / ".config");
    fs::remove_all(base_ / "elsewhere");
    fs::remove(manager_dir_ / "show-status");
    fs::remove(manager_dir_ / "show-output");
    set_manager_state(kNotFound);
    row.arrange(*this);
    // Built after the row's change: construction still succeeds, and the error appears when the
    // status is read.
    auto ex = executor();
    EXPECT_EQ(status(ex).error(), row.error);
  }
}

TEST_F(Executor, ForeignPlansAreRefusedBeforeAnyCommand) {
  // The variants below are copies of this valid plan with one thing changed, so a refusal can be
  // traced to that change. Its first step writes the definition and its third is the manager
  // action for the unit.
  const auto own_install = spec().install_plan();
  auto swapped = own_install;
  std::swap(swapped.steps[1], swapped.steps[2]);
  auto relabelled = own_install;
  relabelled.station_id = kOtherStation;
  auto retargeted = own_install;
  // Same kind of action, but for a unit that does not belong to this Station.
  std::get<bs::Manager>(retargeted.steps[2]).action = bs::SystemdEnableNow{"ssh.service"};
  auto shortened = own_install;
  shortened.steps.pop_back();
  auto rewritten = own_install;
  // The location stays the same and one line is added, so the contents of the definition must be
  // compared too.
  std::get<bs::WriteDefinition>(rewritten.steps[0]).definition.contents += "ExecStartPre=/bin/evil\n";

  struct Row {
    std::string name;
    Op op;
    bs::BackgroundServicePlan plan;
  };
  // The last two rows are this Station's own valid plans, given with the wrong operation. A plan
  // has to fit the operation as well as the Station.
  const std::vector<Row> rows = {
      {"another Station", Op::Install, spec(ServicePlatform::SystemdUserService, kOtherStation).install_plan()},
      {"another Station's removal", Op::Remove, spec(ServicePlatform::SystemdUserService, kOtherStation).remove_plan()},
      {"launchd", Op::Install, spec(ServicePlatform::LaunchdUserAgent).install_plan()},
      {"task scheduler", Op::Remove, spec(ServicePlatform::WindowsTaskScheduler).remove_plan()},
      {"steps swapped", Op::Install, swapped},
      {"Station id changed", Op::Repair, relabelled},
      {"another unit", Op::Install, retargeted},
      {"a step short", Op::Install, shortened},
      {"other contents", Op::Repair, rewritten},
      {"removal as install", Op::Install, spec().remove_plan()},
      {"install as removal", Op::Remove, own_install},
  };
  // One executor can serve the whole table, since a refused plan leaves nothing behind for the
  // next row.
  auto ex = executor();
  take_calls();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ex.apply(row.op, row.plan).error(), PlatformServiceError::InvalidPlan);
  }
  // Checked once after the loop: not even the state question was asked, and no folder was created.
  EXPECT_TRUE(take_calls().empty());
  EXPECT_FALSE(fs::exists(home_ / ".config"));

  // The status takes no plan, but its platform and Station id are held to the same rule.
  EXPECT_EQ(ex.status(ServicePlatform::SystemdUserService, kOtherStation).error(),
            PlatformServiceError::InvalidPlan);
  EXPECT_EQ(ex.status(ServicePlatform::LaunchdUserAgent, kStation).error(),
            PlatformServiceError::InvalidPlan);
  EXPECT_TRUE(take_calls().empty());
}

TEST_F(Executor, AChangedExecutableIsRefusedBeforeAnyCommand) {
  // A matching, running service gives each operation something to act on, so an empty log means a
  // refusal and not a lack of work.
  place_unit(rendered());
  set_manager_state(kActive);
  struct Row {
    std::string name;
    std::function<void(const Executor&)> change;
  };
  const std::vector<Row> rows = {
      {"content", [](const Executor& t) { write_text(t.exe_, "#!/bin/sh\n# build 2\n"); }},
      {"mode", [](const Executor& t) { ::chmod(t.exe_.c_str(), 0644); }},
      {"gone", [](const Executor& t) { fs::remove(t.exe_); }},
  };
  // Taken while build 1 is in place, so the plans are those the executor expects and the changed
  // executable is the remaining difference.
  const auto unit = rendered();
  const auto install = spec().install_plan();
  const auto removal = spec().remove_plan();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Puts back the contents and mode that the previous row changed, since the next executor must
    // be built on the original executable.
    write_text(exe_, "#!/bin/sh\n# build 1\n");
    ::chmod(exe_.c_str(), 0755);
    auto ex = executor();
    take_calls();
    // The change comes after construction, so the executable has to be checked again on use. In
    // the mode row the bytes stay the same and 0755 becomes 0644, which is enough to be refused.
    row.change(*this);
    EXPECT_EQ(ex.apply(Op::Install, install).error(), PlatformServiceError::ExecutableDrift);
    EXPECT_EQ(ex.apply(Op::Repair, install).error(), PlatformServiceError::ExecutableDrift);
    EXPECT_EQ(ex.apply(Op::Remove, removal).error(), PlatformServiceError::ExecutableDrift);
    // Reading the status is refused as well, although it changes nothing.
    EXPECT_EQ(status(ex).error(), PlatformServiceError::ExecutableDrift);
    EXPECT_TRUE(take_calls().empty());
    EXPECT_EQ(read_text(unit_file()), unit);
  }
}

TEST_F(Executor, AChangedDefinitionIsNeverInstalledOverOrRemoved) {
  // The whole rendered unit plus one line, so a comparison of the beginning alone would take it
  // for a match.
  const std::string theirs = rendered() + "ExecStartPost=/bin/true\n";
  place_unit(theirs);
  set_manager_state(kActive);
  auto ex = executor();
  EXPECT_EQ(apply(ex, Op::Install).error(), PlatformServiceError::DefinitionDrift);
  EXPECT_EQ(apply(ex, Op::Remove).error(), PlatformServiceError::DefinitionDrift);
  EXPECT_EQ(status(ex).value(), State::Drifted);
  EXPECT_EQ(read_text(unit_file()), theirs);
  const auto calls = take_calls();
  // Install and Remove each ask for the state before they refuse. The status adds no call because
  // the file already differs, so three operations give two calls.
  EXPECT_EQ(calls, (std::vector<std::string>{show(), show()}));
}

TEST_F(Executor, ConstructionChecks) {
  // Both platforms are refused here but with different errors, so a caller can tell them apart.
  EXPECT_EQ(build(ServicePlatform::LaunchdUserAgent).error(), PlatformServiceError::WrongPlatform);
  EXPECT_EQ(build(ServicePlatform::WindowsTaskScheduler).error(),
            PlatformServiceError::SignedHelperRequired);
  // The account is passed as a result that may hold an error, and construction hands that error on
  // unchanged.
  EXPECT_EQ(NativePlatformServiceExecutor::create(
                spec(), manager_, std::unexpected(PlatformServiceError::AccountUnavailable))
                .error(),
            PlatformServiceError::AccountUnavailable);

  struct Row {
    std::string name;
    fs::path home;
    std::function<void()> arrange;
    fs::path manager;
    PlatformServiceError error;
  };
  // For rows where the path itself is the problem and nothing has to be staged.
  const auto nope = [] {};
  // The rows cover the home's mode, owner and spelling, then the manager's mode and presence. The
  // path home/../home names the right folder and is still refused, because it is not in canonical
  // form. An unfit home and an unfit manager give different errors.
  const std::vector<Row> rows = {
      {"home open to its group", home_, [&] { ::chmod(home_.c_str(), 0770); }, manager_,
       PlatformServiceError::UnsafeDefinition},
      {"home of another user", home_, [&] { ASSERT_EQ(::chown(home_.c_str(), 1, 1), 0); },
       manager_, PlatformServiceError::UnsafeDefinition},
      {"home through a link", base_ / "home-link",
       [&] { fs::create_directory_symlink(home_, base_ / "home-link"); }, manager_,
       PlatformServiceError::UnsafeDefinition},
      {"home not canonical", home_ / ".." / "home", nope, manager_,
       PlatformServiceError::UnsafeDefinition},
      {"home relative", "home", nope, manager_, PlatformServiceError::UnsafeDefinition},
      {"home missing", base_ / "nobody", nope, manager_, PlatformServiceError::UnsafeDefinition},
      {"manager writable by its group", home_, [&] { ::chmod(manager_.c_str(), 0775); }, manager_,
       PlatformServiceError::ManagerUnavailable},
      {"manager missing", home_, nope, manager_dir_ / "missing",
       PlatformServiceError::ManagerUnavailable},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ::chmod(home_.c_str(), 0700);
    // Gives the home back to root after the row that handed it to user 1. Together with the two
    // modes this leaves the next row with a single fault.
    ASSERT_EQ(::chown(home_.c_str(), 0, 0), 0);
    ::chmod(manager_.c_str(), 0755);
    // An ASSERT that fails inside a row's lambda leaves the lambda alone, so the checks below
    // still run.
    row.arrange();
    const auto built = NativePlatformServiceExecutor::create(spec(), row.manager,
                                                             ServiceAccount{::geteuid(), row.home});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), row.error);
  }
  ::chmod(home_.c_str(), 0700);
  // The home and the manager are fit again, so the executable is what the last check can fail on.
  ASSERT_EQ(::chown(home_.c_str(), 0, 0), 0);
  ::chmod(manager_.c_str(), 0755);

  // The receipt binds the executable as it is at construction.
  auto bound = spec();
  // The spec was made from build 1 with mode 0755. Contents and mode both change before
  // construction, which must notice it without waiting for the first operation.
  write_text(exe_, "#!/bin/sh\n# build 2\n");
  ::chmod(exe_.c_str(), 0644);
  EXPECT_EQ(NativePlatformServiceExecutor::create(std::move(bound), manager_,
                                                  ServiceAccount{::geteuid(), home_})
                .error(),
            PlatformServiceError::ExecutableDrift);
}

// Uses no fixture, so it also runs for users other than root.
TEST(CurrentAccount, ComesFromThePasswordDatabase) {
  const auto account = current_account();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->uid, ::geteuid());
  EXPECT_TRUE(account->home.is_absolute());
}

}  // namespace
}  // namespace tarno::station::platform_service
