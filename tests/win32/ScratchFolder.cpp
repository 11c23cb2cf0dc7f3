#include "ScratchFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

void RemoveTree(const std::u16string& dir) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(W(dir + u"*"), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name = reinterpret_cast<const char16_t*>(d.cFileName);
      if (name == u"." || name == u"..") continue;
      std::u16string path = dir + name;
      SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
      if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(path + u"\\");
      } else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(W(path));
      } else {
        DeleteFileW(W(path));
      }
    } while (FindNextFileW(h, &d));
    FindClose(h);
  }
  SetFileAttributesW(W(dir), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(W(dir));
}

}  // namespace

ScratchFolder::ScratchFolder() {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::string unique = "fbsweep-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  root_ = reinterpret_cast<const char16_t*>(temp);
  root_ += std::u16string(unique.begin(), unique.end()) + u"\\";
  RemoveTree(root_);
  EXPECT_TRUE(CreateDirectoryW(W(root_), nullptr));
}

ScratchFolder::~ScratchFolder() { RemoveTree(root_); }

void ScratchFolder::MakeDir(const std::u16string& relative, std::uint32_t attributes) {
  std::u16string path = root_ + relative;
  EXPECT_TRUE(CreateDirectoryW(W(path), nullptr)) << GetLastError();
  if (attributes != 0) {
    EXPECT_TRUE(SetFileAttributesW(W(path), attributes | FILE_ATTRIBUTE_DIRECTORY));
  }
}

void ScratchFolder::MakeFile(const std::u16string& relative, std::uint64_t size, std::uint64_t lastWriteUtc,
                             std::uint32_t attributes) {
  std::u16string path = root_ + relative;
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  if (lastWriteUtc != 0) {
    FILETIME ft{static_cast<DWORD>(lastWriteUtc), static_cast<DWORD>(lastWriteUtc >> 32)};
    EXPECT_TRUE(SetFileTime(h, &ft, &ft, &ft));
  }
  CloseHandle(h);
  if (attributes != 0) {
    EXPECT_TRUE(SetFileAttributesW(W(path), attributes));
  }
}
