/*
 * Gives the pb tests a Lua state and a way to compare the module with protoc. Definitions and wire
 * bytes are made by running protoc over files in a temporary folder, then handed to Lua as global
 * strings, and chunks report back as an error text or a returned string. The state and the folder
 * live for one test: both are made in SetUp and released in TearDown, so a derived fixture must
 * call the base SetUp before it loads anything. The protoc program must be on the path.
 */
#pragma once
// Shared fixture of the pb module tests: a fresh Lua state with the module
// opened as the global `pb`, descriptor sets and reference bytes produced by
// protoc at run time in a temporary folder.

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/lua/pb/pb.h"

namespace pbtest {

// Falls back to the current folder when CLIENT_SOURCE_DIR is not set, so the tests then have to be
// started from the source root.
inline std::string fixtures_dir() {
  const char* src = std::getenv("CLIENT_SOURCE_DIR");
  std::string root = src ? src : ".";
  return root + "/tests/lua/pb/fixtures";
}

// A file that can't be opened reads as an empty string, not as an error.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  // The unsigned type matters: a plain char of 0x80 or above may be negative and would index
  // before the digit table. The byte 0xA5 gives "a5".
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

class PbTest : public ::testing::Test {
 protected:
  lua_State* L = nullptr;
  std::filesystem::path tmp;
  int counter = 0;

  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "pbtest-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so templ holds the real folder
    // afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    tmp = templ;
    L = luaL_newstate();
    luaL_openlibs(L);
    // luaopen_pb leaves the module table on the stack, and the next line pops it into the global.
    ASSERT_EQ(luaopen_pb(L), 1);
    lua_setglobal(L, "pb");
  }

  void TearDown() override {
    // L is still null if SetUp stopped before creating the state.
    if (L) lua_close(L);
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
  }

  // Runs protoc with the fixtures folder as include path. Paths are ours only.
  bool protoc(const std::string& args, const std::string& in = "", const std::string& out = "") {
    std::string cmd = "protoc -I '" + fixtures_dir() + "' " + args;
    if (!in.empty()) cmd += " < '" + in + "'";
    if (!out.empty()) cmd += " > '" + out + "'";
    // Error output goes to a file so that a failure can quote it.
    cmd += " 2> '" + (tmp / "protoc.err").string() + "'";
    int rc = std::system(cmd.c_str());
    if (rc != 0) ADD_FAILURE() << "protoc failed: " << cmd << "\n" << read_file(tmp / "protoc.err");
    return rc == 0;
  }

  std::string descriptor_set(const std::string& files, bool include_imports = true) {
    std::filesystem::path out = tmp / ("set" + std::to_string(++counter) + ".pb");
    protoc(std::string("--descriptor_set_out='") + out.string() + "' " + (include_imports ? "--include_imports " : "") +
           files);
    return read_file(out);
  }

  // Text format -> wire bytes, through protoc.
  std::string protoc_encode(const std::string& type, const std::string& text, const std::string& file) {
    std::filesystem::path in = tmp / ("in" + std::to_string(++counter) + ".txt");
    // Uses the same number as the input file, for example in3.txt with out3.bin.
    std::filesystem::path out = tmp / ("out" + std::to_string(counter) + ".bin");
    write_file(in, text);
    protoc("--encode=" + type + " " + file, in.string(), out.string());
    return read_file(out);
  }

  // Wire bytes -> text format, through protoc.
  std::string protoc_decode(const std::string& type, const std::string& bytes, const std::string& file) {
    std::filesystem::path in = tmp / ("in" + std::to_string(++counter) + ".bin");
    std::filesystem::path out = tmp / ("out" + std::to_string(counter) + ".txt");
    write_file(in, bytes);
    protoc("--decode=" + type + " " + file, in.string(), out.string());
    return read_file(out);
  }

  void set_string(const char* name, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setglobal(L, name);
  }

  // Runs a chunk; returns "" on success or the error text.
  std::string run(const std::string& code) {
    int top = lua_gettop(L);
    std::string err;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      const char* m = lua_tostring(L, -1);
      err = m ? m : "error";
    }
    // Drops the error message, if any, so repeated runs leave the stack as they found it.
    lua_settop(L, top);
    return err;
  }

  // Runs a chunk that returns one string.
  std::string eval_string(const std::string& code) {
    int top = lua_gettop(L);
    std::string result;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      ADD_FAILURE() << "lua error: " << lua_tostring(L, -1) << "\nin: " << code;
    } else if (lua_type(L, -1) != LUA_TSTRING) {
      ADD_FAILURE() << "expected a string from: " << code;
    } else {
      // The explicit length keeps zero bytes inside wire data.
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      result.assign(s, len);
    }
    lua_settop(L, top);
    return result;
  }

  // A failed assertion here only leaves this helper; the calling test goes on.
  void load_set(const std::string& bytes) {
    set_string("set_bytes", bytes);
    ASSERT_EQ(run("local ok, err = pb.load(set_bytes); assert(ok == true, tostring(err))"), "");
  }
};

}  // namespace pbtest
