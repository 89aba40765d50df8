// SPDX-License-Identifier: MIT
// Registration and creation by programmatic identifier, against a private registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/library/TypeLibrary.h"
#include "headless/HeadlessControl.h"
#include "platform/host/ComponentLoader.h"
#include "platform/host/Registry.h"

namespace {

namespace fs = std::filesystem;

class ComponentServer : public ::testing::Test {
 protected:
  ComponentServer() {
    folder_ = fs::temp_directory_path() / ("visu-registry-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    host::Registry::setPath((folder_ / "registry").string());
  }
  ~ComponentServer() override {
    host::Registry::setPath("");
    fs::remove_all(folder_);
  }
  std::shared_ptr<host::ComponentLibrary> library() {
    return host::ComponentLibrary::open(VISU_LIBRARY_PATH);
  }
  std::string errorOf(auto&& f) {
    try {
      f();
    } catch (const host::ComponentError& e) {
      return e.what();
    }
    return "";
  }
  fs::path folder_;
};

TEST_F(ComponentServer, RegisteringRecordsTheControlItsPagesAndTheTypeLibrary) {
  ASSERT_EQ(library()->registerServer(), host::S_OK);
  host::Registry r = host::Registry::load();
  const host::RegistryEntry* visu = r.find("Visualization.Visu");
  ASSERT_NE(visu, nullptr);
  EXPECT_EQ(visu->value("clsid"), typelib::kVisuClassId);
  EXPECT_EQ(visu->value("control"), "true");
  EXPECT_EQ(fs::path(visu->value("library")), fs::path(VISU_LIBRARY_PATH));
  ASSERT_NE(r.find(typelib::kGeneralClassId), nullptr);
  EXPECT_EQ(r.find(typelib::kGeneralClassId)->value("name"), "General");
  ASSERT_NE(r.find(typelib::kAboutClassId), nullptr);
  EXPECT_NE(r.find("TypeLib " + std::string(typelib::kLibraryId)), nullptr);

  ASSERT_EQ(library()->unregisterServer(), host::S_OK);
  r = host::Registry::load();
  EXPECT_EQ(r.find("Visualization.Visu"), nullptr);
  EXPECT_EQ(r.find(typelib::kGeneralClassId), nullptr);
  EXPECT_TRUE(r.entries().empty());
}

TEST_F(ComponentServer, AHostCreatesTheControlByItsProgrammaticIdentifier) {
  ASSERT_EQ(library()->registerServer(), host::S_OK);
  auto lib = library();
  EXPECT_EQ(lib->canUnloadNow(), host::S_OK);
  {
    HeadlessControl c;
    c.site.setPrintMessages(false);
    c.startRegistered("Visualization.Visu", nullptr, 1500, 450);
    EXPECT_EQ(lib->canUnloadNow(), host::S_FALSE);  // an object lives
    c.clock.advance(1000);
    EXPECT_EQ(c.site.framesPerSecond(), (std::vector<std::int32_t>{39}));
    c.dispatch().putByName("VisualizationType", host::Variant("7"));
    EXPECT_EQ(c.control().get_RefreshType(), d_type_refresh::WaveVolumeRefresh);
  }
  EXPECT_EQ(lib->canUnloadNow(), host::S_OK);  // after the last release
}

TEST_F(ComponentServer, TheClassFactoryKeepsTheLibraryWhileHeldOrLocked) {
  auto lib = library();
  void* out = nullptr;
  EXPECT_EQ(lib->getClassObject("{00000000-0000-0000-0000-000000000000}", "IClassFactory", &out),
            host::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(lib->getClassObject(std::string(typelib::kVisuClassId).c_str(), "IOther", &out),
            host::E_NOINTERFACE);
  ASSERT_EQ(lib->getClassObject(std::string(typelib::kVisuClassId).c_str(), "IClassFactory", &out),
            host::S_OK);
  auto* factory = static_cast<host::ClassFactory*>(out);
  EXPECT_EQ(lib->canUnloadNow(), host::S_FALSE);
  factory->lockServer(true);
  factory->release();
  EXPECT_EQ(lib->canUnloadNow(), host::S_FALSE);  // locked
  factory->lockServer(false);
  EXPECT_EQ(lib->canUnloadNow(), host::S_OK);
}

TEST_F(ComponentServer, FailuresSayWhatIsWrongAndWhatToDo) {
  host::VirtualClock clock;
  host::VirtualSite site(clock);
  const std::string unregistered =
      errorOf([&] { host::createControl("Visualization.Visu", site); });
  EXPECT_NE(unregistered.find("No control is registered as \"Visualization.Visu\""),
            std::string::npos);
  EXPECT_NE(unregistered.find("visu register"), std::string::npos);

  const std::string missing =
      errorOf([&] { host::ComponentLibrary::open((folder_ / "libMissing.so").string()); });
  EXPECT_NE(missing.find("libMissing.so cannot be loaded"), std::string::npos) << missing;

  const std::string notOurs =
      errorOf([&] { host::ComponentLibrary::open(VISU_MIXER_LIBRARY_PATH); });
  EXPECT_NE(notOurs.find("is not a component library: it has no DllRegisterServer"),
            std::string::npos)
      << notOurs;

  // A registration that points at a library that is gone.
  host::Registry r = host::Registry::load();
  r.set({"Visualization.Visu",
         {{"clsid", std::string(typelib::kVisuClassId)},
          {"control", "true"},
          {"library", (folder_ / "gone.so").string()}}});
  r.save();
  const std::string gone = errorOf([&] { host::createControl("Visualization.Visu", site); });
  EXPECT_NE(gone.find("gone.so cannot be loaded"), std::string::npos) << gone;

  std::ofstream(folder_ / "registry") << "[Visualization.Visu]\nthis line is damaged\n";
  EXPECT_THROW(host::Registry::load(), host::RegistryError);
}

}  // namespace
