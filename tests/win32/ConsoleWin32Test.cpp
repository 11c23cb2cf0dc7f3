// The console area against the standard handles a process can be started
// with: a file, one that refuses the write, a pipe nobody reads any more,
// and none at all in the forms a launcher leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ScratchFolder.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace {

using platform::Stream;
using platform::WriteResult;
using platform::win32::FileHandle;
using platform::win32::KernelHandle;
using platform::win32::W;

// Sets a standard handle for the length of a test; the console area reads
// it when it is made.
class StdHandleSwap {
 public:
  StdHandleSwap(DWORD id, HANDLE h) : id_(id), saved_(GetStdHandle(id)) { SetStdHandle(id_, h); }
  ~StdHandleSwap() { SetStdHandle(id_, saved_); }
  StdHandleSwap(const StdHandleSwap&) = delete;
  StdHandleSwap& operator=(const StdHandleSwap&) = delete;

 private:
  DWORD id_;
  HANDLE saved_;
};

std::string ReadAll(const std::u16string& path) {
  FileHandle f(
      CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  char buffer[256];
  DWORD got = 0;
  if (!f || !ReadFile(f.Get(), buffer, sizeof buffer, &got, nullptr)) return "<unreadable>";
  return std::string(buffer, got);
}

TEST(ConsoleWin32, TellsAMissingStreamFromAFailingOne) {
  ScratchFolder folder;
  const std::u16string path = folder.Root() + u"out.txt";
  FileHandle file(CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file) << GetLastError();
  FileHandle readOnly(
      CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(readOnly) << GetLastError();
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0)) << GetLastError();
  KernelHandle brokenPipe(pipeWrite);
  CloseHandle(pipeRead);  // nobody reads what the pipe gets
  // A value copied from a parent that names no object here.
  HANDLE dangling = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(dangling, nullptr);
  CloseHandle(dangling);

  struct Case {
    const char* name;
    HANDLE handle;
    WriteResult expected;
  } cases[] = {
      {"file", file.Get(), WriteResult::Written},
      {"file opened for reading only", readOnly.Get(), WriteResult::Failed},
      {"pipe with its reader gone", brokenPipe.Get(), WriteResult::Failed},
      {"null handle", nullptr, WriteResult::NoOutput},
      {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, WriteResult::NoOutput},
      {"dangling handle value", dangling, WriteResult::NoOutput},
  };
  const std::pair<DWORD, Stream> streams[] = {{STD_OUTPUT_HANDLE, Stream::Output}, {STD_ERROR_HANDLE, Stream::Error}};
  for (const auto& c : cases) {
    for (const auto& [id, stream] : streams) {
      SCOPED_TRACE(std::string(c.name) + (stream == Stream::Output ? " as output" : " as error"));
      StdHandleSwap swap(id, c.handle);
      platform::win32::Win32Console console;
      EXPECT_EQ(console.Write(stream, u"Vers\u00e3o\r\n"), c.expected);
    }
  }
  // Redirected to a file: UTF-8 without a byte-order mark.
  EXPECT_EQ(ReadAll(path), "Vers\xc3\xa3o\r\nVers\xc3\xa3o\r\n");
}

}  // namespace
