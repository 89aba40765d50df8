// SPDX-License-Identifier: MIT
#include "control/library/PageClasses.h"

#include "control/pages/General.h"
#include "platform/qt/PropertyPage.h"

namespace visu_library {
namespace {

// One stateless factory for each page type. The new page is a Qt child of parent, so a parent that
// is destroyed first deletes it; release() only reports back to the entry points' count.
template <typename Page>
class PageFactory final : public qthost::PageFactory {
 public:
  host::HRESULT createPage(QWidget* parent, qthost::PropertyPage** page) override {
    if (!page) return host::E_POINTER;
    *page = new Page(parent);
    return host::S_OK;
  }
  void release() override { factoryReleased(); }
};

PageFactory<General> generalFactory;
PageFactory<About> aboutFactory;

}  // namespace

// The class is tested before the interface, so an unknown class is reported as such whatever
// interface was asked for. *out is written only on success.
host::HRESULT getPageFactory(std::string_view classId, std::string_view interfaceId, void** out) {
  qthost::PageFactory* factory = nullptr;
  if (classId == typelib::kGeneralClassId) factory = &generalFactory;
  if (classId == typelib::kAboutClassId) factory = &aboutFactory;
  if (!factory) return host::CLASS_E_CLASSNOTAVAILABLE;
  if (interfaceId != qthost::kPageFactoryId) return host::E_NOINTERFACE;
  *out = factory;
  return host::S_OK;
}

}  // namespace visu_library
