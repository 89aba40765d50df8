// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "control/VisuState.h"
#include "platform/host/Picture.h"
#include "platform/host/Types.h"

// The control's dual interface, "_Visu" in the type library: the 19 properties, each get and
// put a separate operation, in the slot order hosts bind to. C++ reserves names that begin
// with an underscore and a capital, so the class carries the name without it.
class VisuDualInterface {
 public:
  virtual void put_BackColor(host::OLE_COLOR v) = 0;              // 1
  virtual host::OLE_COLOR get_BackColor() const = 0;              // 2
  virtual void put_PeakColor(host::OLE_COLOR v) = 0;              // 3
  virtual host::OLE_COLOR get_GradientColor() const = 0;          // 4
  virtual void put_GradientColor(host::OLE_COLOR v) = 0;          // 5
  virtual host::OLE_COLOR get_PeakColor() const = 0;              // 6
  virtual void put_LineColor(host::OLE_COLOR v) = 0;              // 7
  virtual host::OLE_COLOR get_CustomColor1() const = 0;           // 8
  virtual void put_CustomColor1(host::OLE_COLOR v) = 0;           // 9
  virtual host::OLE_COLOR get_CustomColor2() const = 0;           // 10
  virtual void put_CustomColor2(host::OLE_COLOR v) = 0;           // 11
  virtual host::OLE_COLOR get_CustomColor3() const = 0;           // 12
  virtual void put_CustomColor3(host::OLE_COLOR v) = 0;           // 13
  virtual host::OLE_COLOR get_CustomColor4() const = 0;           // 14
  virtual void put_CustomColor4(host::OLE_COLOR v) = 0;           // 15
  virtual host::OLE_COLOR get_LineColor() const = 0;              // 16
  virtual d_type_refresh get_RefreshType() const = 0;             // 17
  virtual void put_RefreshType(d_type_refresh v) = 0;             // 18
  virtual std::int32_t get_RefreshSpeed() const = 0;              // 19
  virtual void put_RefreshSpeed(std::int32_t v) = 0;              // 20
  virtual void putref_BackgroundPicture(host::PictureRef v) = 0;  // 21
  virtual host::PictureRef get_BackgroundPicture() const = 0;     // 22
  virtual d_visu_type get_VisualizationType() const = 0;          // 23
  virtual void put_VisualizationType(d_visu_type v) = 0;          // 24
  virtual d_Style get_GraficStyle() const = 0;                    // 25
  virtual void put_GraficStyle(d_Style v) = 0;                    // 26
  virtual d_type_drawcolor get_ColorDrawType() const = 0;         // 27
  virtual void put_ColorDrawType(d_type_drawcolor v) = 0;         // 28
  virtual d_back_type get_BackgroundType() const = 0;             // 29
  virtual void put_BackgroundType(d_back_type v) = 0;             // 30
  virtual d_gra_type get_BackgroundGradientType() const = 0;      // 31
  virtual void put_BackgroundGradientType(d_gra_type v) = 0;      // 32
  virtual void put_Enabled(host::Boolean v) = 0;                  // 33
  virtual host::Boolean get_PeaksON() const = 0;                  // 34
  virtual void put_PeaksON(host::Boolean v) = 0;                  // 35
  virtual host::Boolean get_Enabled() const = 0;                  // 36
  virtual void put_PeaksFallOf(std::int32_t v) = 0;               // 37
  virtual std::int32_t get_PeaksFallOf() const = 0;               // 38

 protected:
  ~VisuDualInterface() = default;
};

// The control's event interface, "__Visu" in the type library. The host delivers each event to
// every connected sink before the control's raising call returns.
class VisuEventSink {
 public:
  virtual void Click() = 0;                               // 1
  virtual void DoubleClick() = 0;                         // 2
  virtual void FramesPerSecond(std::int32_t optFps) = 0;  // 3

 protected:
  ~VisuEventSink() = default;
};
