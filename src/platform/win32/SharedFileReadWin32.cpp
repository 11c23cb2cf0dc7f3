#include "platform/win32/SharedFileReadWin32.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ReparseWin32.h"

namespace platform::win32 {

namespace {

std::u16string UpToNul(const wchar_t* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != L'\0') ++n;
  return U(text, n);
}

std::optional<std::u16string> OwnerOf(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::u16string> account;
  // A share holds a few files of each of thousands of computers, and a
  // name may cost a question to a domain controller: each account is
  // looked up once.
  static std::map<std::string, std::optional<std::u16string>> known;
  std::string key;
  if (owner != nullptr && IsValidSid(owner)) {
    key.assign(static_cast<const char*>(owner), GetLengthSid(owner));
    if (auto found = known.find(key); found != known.end()) {
      LocalFree(descriptor);
      return found->second;
    }
  }
  if (!key.empty()) {
    DWORD nameLength = 0, domainLength = 0;
    SID_NAME_USE use;
    LookupAccountSidW(nullptr, owner, nullptr, &nameLength, nullptr, &domainLength, &use);
    std::vector<wchar_t> name(nameLength + 1), domain(domainLength + 1);
    if (nameLength > 0 &&
        LookupAccountSidW(nullptr, owner, name.data(), &nameLength, domain.data(), &domainLength, &use)) {
      const std::u16string domainText = UpToNul(domain.data(), domain.size());
      account = (domainText.empty() ? u"" : domainText + u"\\") + UpToNul(name.data(), name.size());
    } else {
      // An account this computer cannot name (a deleted one, another
      // forest's): its SID still tells it apart.
      LPWSTR text = nullptr;
      if (ConvertSidToStringSidW(owner, &text)) {
        account = U(text);
        LocalFree(text);
      }
    }
  }
  LocalFree(descriptor);
  if (!key.empty()) known.emplace(std::move(key), account);
  return account;
}

}  // namespace

SharedFileRead ReadSharedFile(const std::u16string& path, std::uint64_t limit) {
  SharedFileRead result;
  FileHandle file(CreateFileW(W(path), GENERIC_READ | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    result.error = GetLastError();
    return result;
  }
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(file.Get(), &facts)) {
    result.error = GetLastError();
    return result;
  }
  if ((facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(file.Get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      result.reparseTag = tag.ReparseTag;
    }
    if (RedirectsPath(facts.dwFileAttributes, result.reparseTag)) {
      result.link = true;
      return result;
    }
    // A deduplicated report or a cloud placeholder: read as the file it is.
    const DWORD error = AsTheFileItIs(file, [&path](FileHandle& again) {
      constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      again.Reset(CreateFileW(W(path), GENERIC_READ | READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      return again ? DWORD{0} : GetLastError();
    });
    if (error != 0 || !GetFileInformationByHandle(file.Get(), &facts)) {
      result.error = error != 0 ? error : GetLastError();
      return result;
    }
  }
  if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(file.Get()) != FILE_TYPE_DISK) {
    result.notAFile = true;
    return result;
  }
  result.owner = OwnerOf(file.Get());
  result.size = (std::uint64_t{facts.nFileSizeHigh} << 32) | facts.nFileSizeLow;
  if (result.size > limit) {
    result.tooLarge = true;
    return result;
  }
  // Never past the limit, even for a file that grows while it is read.
  std::string bytes(static_cast<size_t>(result.size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > limit) break;
      bytes.resize(static_cast<size_t>(std::min<std::uint64_t>(limit + 1, bytes.size() + 65536)));
    }
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 20));
    if (!ReadFile(file.Get(), bytes.data() + got, want, &n, nullptr)) {
      result.error = GetLastError();
      return result;
    }
    if (n == 0) break;
    got += n;
  }
  if (got > limit) {
    result.tooLarge = true;
    return result;
  }
  bytes.resize(got);
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace platform::win32
