#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

// The predefined keys are 32-bit values sign-extended to a pointer, so that
// 0x80000002 is HKEY_LOCAL_MACHINE in 32-bit and in 64-bit builds alike.
HKEY PredefinedKey(std::uint32_t root) {
  return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(root)));
}

class Win32Key final : public RegistryKey {
 public:
  explicit Win32Key(RegKey key) : key_(std::move(key)) {}

  std::optional<RegistryValue> Query(const std::u16string& valueName) override {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_.Get(), W(valueName), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The value may grow between the size query and the read; ask again a
    // few times rather than trust a stale size.
    for (int attempt = 0; attempt < 4; ++attempt) {
      RegistryValue value;
      value.data.resize(size);
      DWORD got = size;
      LONG r =
          RegQueryValueExW(key_.Get(), W(valueName), nullptr, &type, size == 0 ? nullptr : value.data.data(), &got);
      if (r == ERROR_SUCCESS) {
        value.type = type;
        value.data.resize(got < size ? got : size);
        return value;
      }
      if (r != ERROR_MORE_DATA) return std::nullopt;
      size = got;
    }
    return std::nullopt;
  }

  std::vector<std::u16string> SubKeyNames() override {
    return Names([this](DWORD index, wchar_t* name, DWORD* length) {
      return RegEnumKeyExW(key_.Get(), index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
  }

  std::vector<std::u16string> ValueNames() override {
    return Names([this](DWORD index, wchar_t* name, DWORD* length) {
      return RegEnumValueW(key_.Get(), index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  // Walks an enumeration by index until it runs out. Key names are at most
  // 255 characters and value names 16,383, so one buffer of the larger size
  // always fits.
  template <class Enumerate>
  static std::vector<std::u16string> Names(Enumerate enumerate) {
    std::vector<std::u16string> names;
    std::vector<wchar_t> buffer(16384);
    for (DWORD index = 0;; ++index) {
      DWORD length = static_cast<DWORD>(buffer.size());
      if (enumerate(index, buffer.data(), &length) != ERROR_SUCCESS) break;
      names.push_back(U(buffer.data(), length));
    }
    return names;
  }

  RegKey key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::OpenKey(std::uint32_t root, const std::u16string& subKey,
                                                    std::uint32_t access, std::uint32_t* error) {
  HKEY opened = nullptr;
  const LONG result = RegOpenKeyExW(PredefinedKey(root), W(subKey), 0, access | KEY_WOW64_64KEY, &opened);
  if (result != ERROR_SUCCESS) {
    if (error) *error = static_cast<std::uint32_t>(result);
    return nullptr;
  }
  return std::make_unique<Win32Key>(RegKey(opened));
}

}  // namespace platform::win32
