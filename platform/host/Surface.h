// SPDX-License-Identifier: MIT
#pragma once

#include "platform/host/Picture.h"
#include "platform/host/Types.h"

namespace host {

// A drawing surface as the control sees it: a placed rectangle in its parent's twips with a
// logical coordinate system on top. Until a scale is set, one logical unit is one device pixel;
// once set, the scale stays when the surface is resized, each axis stretched on its own.
// Coordinates are single-precision logical units; what falls outside is clipped. Every drawing
// call carries its colour; lines and outlines are one device pixel wide and overwrite.
class Surface {
 public:
  virtual ~Surface() = default;

  virtual void move(int leftTwips, int topTwips, int widthTwips, int heightTwips) = 0;
  virtual void setSize(int widthTwips, int heightTwips) = 0;
  virtual int width() const = 0;   // twips
  virtual int height() const = 0;  // twips

  virtual void setScaleWidth(float w) = 0;
  virtual void setScaleHeight(float h) = 0;
  virtual float scaleWidth() const = 0;
  virtual float scaleHeight() const = 0;

  // Erases all drawing; the background colour, with the background picture over it, remains.
  virtual void cls() = 0;
  // The segment from (x1, y1) to (x2, y2), both ends included.
  virtual void line(float x1, float y1, float x2, float y2, OLE_COLOR colour) = 0;
  // The filled axis-parallel rectangle with these opposite corners, edges included.
  virtual void box(float x1, float y1, float x2, float y2, OLE_COLOR colour) = 0;
  virtual void pset(float x, float y, OLE_COLOR colour) = 0;
  // A circle outline; the radius is in horizontal units and the figure is round in pixels.
  virtual void circle(float xc, float yc, float radius, OLE_COLOR colour) = 0;

  virtual void setBackColor(OLE_COLOR colour) = 0;
  virtual OLE_COLOR backColor() const = 0;
  // The background picture, shown at its own size from the top-left under all drawing.
  // A null or an empty picture clears it.
  virtual void setPicture(PictureRef picture) = 0;
  virtual PictureRef picture() const = 0;
  // The surface's persistent image (background and drawing) taken as a picture.
  virtual PictureRef image() const = 0;
};

}  // namespace host
