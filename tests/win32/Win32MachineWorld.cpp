// The real machine as a test world: values are written with reg.exe, as an
// administrator or an installer script writes them, in the 64-bit or the
// 32-bit view. The keys a world creates are deleted when it ends; it refuses
// to write into a key that was there before it, so it never touches keys it
// does not own.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "../contract/MachineWorld.h"
#include "ScratchFolder.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

std::u16string FromAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One argument as the C runtime splits a command line: backslashes are
// doubled only where a quote follows them.
std::u16string Quote(const std::u16string& arg) {
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  return out + u"\"";
}

// Runs reg.exe with the arguments (already quoted where needed) and returns
// its exit code, or -1 when it could not be started.
int RunReg(const std::u16string& arguments) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::u16string exe = reinterpret_cast<const char16_t*>(system);
  exe += u"\\reg.exe";
  std::u16string commandLine = Quote(exe) + u" " + arguments;

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = nul;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  std::wstring mutableLine(W(commandLine));
  BOOL started =
      CreateProcessW(W(exe), mutableLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(nul);
  if (!started) return -1;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::u16string RegDataText(const RegData& data) {
  static const char16_t* kHex = u"0123456789ABCDEF";
  std::u16string text;
  if (data.type == REG_DWORD) {
    DWORD v = data.bytes[0] | (data.bytes[1] << 8) | (data.bytes[2] << 16) | (static_cast<DWORD>(data.bytes[3]) << 24);
    return FromAscii(std::to_string(v));
  }
  if (data.type == REG_BINARY) {
    for (auto b : data.bytes) {
      text.push_back(kHex[b >> 4]);
      text.push_back(kHex[b & 15]);
    }
    return text;
  }
  for (size_t i = 0; i + 1 < data.bytes.size(); i += 2) {  // REG_SZ, REG_EXPAND_SZ
    char16_t c = static_cast<char16_t>(data.bytes[i] | (data.bytes[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::u16string RegTypeName(std::uint32_t type) {
  switch (type) {
    case REG_SZ: return u"REG_SZ";
    case REG_EXPAND_SZ: return u"REG_EXPAND_SZ";
    case REG_DWORD: return u"REG_DWORD";
    default: return u"REG_BINARY";
  }
}

class Win32Machine final : public MachineWorld {
 public:
  Win32Machine() {
    static std::atomic<int> counter{0};
    testKey_ = u"Software\\fbsweep-tests-" + FromAscii(std::to_string(GetCurrentProcessId())) + u"-" +
               FromAscii(std::to_string(++counter));
  }

  ~Win32Machine() override {
    for (const auto& [root, top, view] : owned_) {
      int rc = RunReg(u"delete " + Quote(root + u"\\" + top) + u" /f " + ViewSwitch(view));
      EXPECT_EQ(rc, 0) << "left behind: " << std::string(top.begin(), top.end());
    }
    for (const auto& [name, value] : savedEnv_) {
      SetEnvironmentVariableW(W(name), value ? W(*value) : nullptr);
    }
  }

  void AddValue(const std::u16string& key, const std::u16string& name, const RegData& data, View view) override {
    auto cut = key.find(u'\\');
    std::u16string root = key.substr(0, cut), path = key.substr(cut + 1);
    if (!Own(root, path, view)) return;
    if (data.raw) {
      HKEY hive = root == u"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
      HKEY h = nullptr;
      ASSERT_EQ(RegCreateKeyExW(hive, W(path), 0, nullptr, 0, KEY_SET_VALUE | ViewFlag(view), nullptr, &h, nullptr),
                ERROR_SUCCESS);
      EXPECT_EQ(RegSetValueExW(h, W(name), 0, data.type, data.bytes.data(), static_cast<DWORD>(data.bytes.size())),
                ERROR_SUCCESS);
      RegCloseKey(h);
      return;
    }
    std::u16string args = u"add " + Quote(key) + (name.empty() ? u" /ve" : u" /v " + Quote(name)) + u" /t " +
                          RegTypeName(data.type) + u" /d " + Quote(RegDataText(data)) + u" /f " + ViewSwitch(view);
    EXPECT_EQ(RunReg(args), 0) << "reg " << std::string(args.begin(), args.end());
  }

  std::u16string TestKey() override { return testKey_; }

  std::u16string Root() override { return folder_.Root(); }
  void MakeDir(const std::u16string& relative) override {
    for (size_t at = relative.find(u'\\'); at != std::u16string::npos; at = relative.find(u'\\', at + 1)) {
      CreateDirectoryW(W(Root() + relative.substr(0, at)), nullptr);
    }
    CreateDirectoryW(W(Root() + relative), nullptr);
    EXPECT_NE(GetFileAttributesW(W(Root() + relative)), INVALID_FILE_ATTRIBUTES);
  }
  void MakeFile(const std::u16string& relative) override {
    auto cut = relative.rfind(u'\\');
    if (cut != std::u16string::npos) MakeDir(relative.substr(0, cut));
    folder_.MakeFile(relative, 0, 0);
  }
  void SetEnv(const std::u16string& name, const std::optional<std::u16string>& value) override {
    if (savedEnv_.count(name) == 0) {
      wchar_t buffer[32768];
      DWORD n = GetEnvironmentVariableW(W(name), buffer, 32768);
      savedEnv_[name] = n == 0 ? std::nullopt : std::optional<std::u16string>(reinterpret_cast<char16_t*>(buffer));
    }
    SetEnvironmentVariableW(W(name), value ? W(*value) : nullptr);
  }

 private:
  static std::u16string ViewSwitch(View view) { return view == View::Bits32 ? u"/reg:32" : u"/reg:64"; }
  static REGSAM ViewFlag(View view) { return view == View::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

  static bool Exists(HKEY hive, const std::u16string& path, View view) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(hive, W(path), 0, KEY_READ | ViewFlag(view), &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }

  // Claims the first part of `path` that does not exist yet, so that the
  // world's keys can all be deleted afterwards; refuses a key that was there
  // before the world (and so may belong to the machine).
  bool Own(const std::u16string& root, const std::u16string& path, View view) {
    for (const auto& [r, top, v] : owned_) {
      if (r == root && v == view && CompareStringOrdinal(W(path), -1, W(top), -1, TRUE) == CSTR_EQUAL) return true;
      if (r == root && v == view && path.size() > top.size() && path[top.size()] == u'\\' &&
          CompareStringOrdinal(W(path), static_cast<int>(top.size()), W(top), -1, TRUE) == CSTR_EQUAL) {
        return true;
      }
    }
    HKEY hive = root == u"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    for (size_t cut = path.find(u'\\');; cut = path.find(u'\\', cut + 1)) {
      std::u16string prefix = path.substr(0, cut);
      if (!Exists(hive, prefix, view)) {
        owned_.insert(std::make_tuple(root, prefix, view));
        return true;
      }
      if (cut == std::u16string::npos) break;
    }
    ADD_FAILURE() << "the key already exists; not touching it: " << std::string(path.begin(), path.end());
    return false;
  }

  ScratchFolder folder_;
  std::u16string testKey_;
  std::set<std::tuple<std::u16string, std::u16string, View>> owned_;
  std::map<std::u16string, std::optional<std::u16string>> savedEnv_;
};

}  // namespace

std::unique_ptr<MachineWorld> MakeMachineWorld() { return std::make_unique<Win32Machine>(); }
