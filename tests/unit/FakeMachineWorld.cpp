#include "../contract/MachineWorld.h"
#include "platform/fake/FakeWindows.h"

namespace {

using platform::fake::FakeRegistry;

class FakeMachine final : public MachineWorld {
 public:
  // Turkish: its linguistic casing differs from the file system's, and the
  // contracts hold in every locale.
  FakeMachine() {
    os_.locale.Use(platform::fake::FakeLocale::Turkish());
    os_.files.AddDirectory(u"C:\\scratch");
  }

  void AddValue(const std::u16string& key, const std::u16string& name, const RegData& data, View view) override {
    const bool machine = key.rfind(u"HKLM\\", 0) == 0;
    os_.registry.SetValue(machine ? platform::kHkeyLocalMachine : platform::kHkeyCurrentUser, key.substr(5), name,
                          data.type, data.bytes,
                          view == View::Bits32 ? FakeRegistry::View::Bits32 : FakeRegistry::View::Bits64);
  }
  std::u16string TestKey() override { return u"Software\\fbsweep-tests"; }

  std::u16string Root() override { return u"C:\\scratch\\"; }
  void MakeDir(const std::u16string& relative) override { os_.files.AddDirectory(Root() + relative); }
  void MakeFile(const std::u16string& relative) override { os_.files.AddFile(Root() + relative); }
  void SetEnv(const std::u16string& name, const std::optional<std::u16string>& value) override {
    if (value) {
      os_.environment.Set(name, *value);
    } else {
      os_.environment.Unset(name);
    }
  }

 private:
  platform::fake::FakeWindows os_;
};

}  // namespace

std::unique_ptr<MachineWorld> MakeMachineWorld() { return std::make_unique<FakeMachine>(); }
