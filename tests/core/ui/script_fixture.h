// Test fixture for the script host: a throw-away asset tree (scripts are written into it by each test and
// indexed on demand) and the engine log, read back as text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "tests/core/resources/file_tree.h"

namespace QB50 {

class ScriptTest : public FileTree {
 protected:
  void SetUp() override {
    FileTree::SetUp();
    LogInit(Path("user"));
  }
  void TearDown() override {
    LogInit(nullptr);
    FileTree::TearDown();
  }

  // Writes a file of the asset tree and indexes the tree again.
  void WriteAsset(const std::string& name, const std::string& text) {
    Write("assets/" + name, text);
    ClearFileMap();
    BuildAssetIndex();
  }

  std::string Log() const {
    std::ifstream in((root_ / "user" / "logfile.txt").string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace QB50
