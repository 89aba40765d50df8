// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <vector>

#include "platform/host/Component.h"
#include "platform/host/Dispatch.h"

class QWidget;

namespace qthost {

// One property page as its host drives it. The host hands the page its selection, the controls
// whose properties are being edited; later it asks the page to apply its fields to them, and it
// reads the changed flag to decide whether applying is offered. Errors of an apply (a text that
// does not convert, a setter that fails) reach the host as they are.
class PropertyPage {
 public:
  virtual QWidget* widget() = 0;
  virtual QString caption() const = 0;
  // The page's design size in twips.
  virtual QSize sizeTwips() const = 0;
  virtual void setSelection(const std::vector<host::DispatchObject*>& selection) = 0;
  virtual void apply() = 0;
  virtual bool isChanged() const = 0;
  // Called whenever the changed flag is set.
  virtual void setChangedHandler(std::function<void()> handler) = 0;
  // Ends the page; its widget goes with it.
  virtual void release() = 0;

 protected:
  ~PropertyPage() = default;
};

// Makes the pages of one class; a library hands it out from DllGetClassObject for the
// interface kPageFactoryId.
class PageFactory {
 public:
  virtual host::HRESULT createPage(QWidget* parent, PropertyPage** page) = 0;
  virtual void release() = 0;

 protected:
  ~PageFactory() = default;
};

inline constexpr const char* kPageFactoryId = "IPageFactory";

}  // namespace qthost
