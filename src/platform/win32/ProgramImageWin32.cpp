// Whether a file is a program Windows would start, read from its headers:
// the preview asks this instead of starting the program.
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

bool ReadAt(HANDLE file, LONGLONG offset, void* buffer, DWORD size) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

// The image machines this system starts: its own, and x86 everywhere.
bool MachineRuns(WORD machine) {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return true;
    case IMAGE_FILE_MACHINE_AMD64:
      return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
             info.wProcessorArchitecture == 12;  // PROCESSOR_ARCHITECTURE_ARM64 emulates x64
    case 0xAA64:                                 // IMAGE_FILE_MACHINE_ARM64
      return info.wProcessorArchitecture == 12;
    default: return false;
  }
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

bool Win32Processes::IsStartableProgram(const std::u16string& path) {
  // Write-attributes access lets the handle leave the last-access time
  // alone; without it (not an administrator) the headers are read anyway.
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  FileHandle file(CreateFileW(W(path), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  const bool canKeepTimes = static_cast<bool>(file);
  if (!file) {
    file = FileHandle(
        CreateFileW(W(path), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION before{};
  if (!GetFileInformationByHandle(file.Get(), &before) || (before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  if (canKeepTimes) {
    // 0xFFFFFFFF in both halves: operations through this handle leave the
    // last-access time as it is.
    FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
    SetFileTime(file.Get(), nullptr, &keep, nullptr);
  }

  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  const bool read = ReadAt(file.Get(), 0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
                    ReadAt(file.Get(), dos.e_lfanew, &signature, sizeof signature) && signature == IMAGE_NT_SIGNATURE &&
                    ReadAt(file.Get(), dos.e_lfanew + static_cast<LONGLONG>(sizeof signature), &header, sizeof header);

  // A file system that ignores the request above (Wine's reads reach the
  // host's, which may note the access) gets its time back.
  BY_HANDLE_FILE_INFORMATION after{};
  if (canKeepTimes && GetFileInformationByHandle(file.Get(), &after) &&
      !SameTime(before.ftLastAccessTime, after.ftLastAccessTime)) {
    SetFileTime(file.Get(), nullptr, &before.ftLastAccessTime, nullptr);
  }
  return read && (header.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) != 0 &&
         (header.Characteristics & IMAGE_FILE_DLL) == 0 && MachineRuns(header.Machine);
}

}  // namespace platform::win32
