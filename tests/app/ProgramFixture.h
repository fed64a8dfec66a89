// A fresh folder per test and a way to run the whole program in-process with arguments.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Program.h"
#include "platform/engine/Log.h"

namespace apptest {

// SetUp silences console output and empties a temporary folder named after the process id and the
// test, so that test processes running side by side do not share files. Write returns the full
// path of the file it creates, ready to be passed to Run as an argument, and TearDown deletes the
// folder.
class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Console::SetStdout(false);
    dir = std::filesystem::temp_directory_path() /
          ("nh-program-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "needlehunt");
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must not grow or change from here
    // until RunProgram returns.
    for (auto& a : args) argv.push_back(a.data());
    return app::RunProgram(static_cast<int>(argv.size()), argv.data());
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
  std::filesystem::path dir;
};

}  // namespace apptest
