// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <memory>

#include "platform/qt/EmbeddedControl.h"
#include "visualization/VisuWidget.h"
#include "widget/TypedAccessors.h"

namespace visualization {

// The visualizer as a QML type: `import Visualization` and `Visu { }`, with the properties,
// signals and enumerations (Visu.Sonar, Visu.XrayStyle) of VisuWidget. The control's messages
// and refused values arrive as errorOccurred(message). Its implicit size is three times a newly
// placed control's, so a Visu without a size of its own shows a readable picture. As with
// VisuWidget, a slot connected to any of its signals may call any of its methods, destroy it
// with deleteLater(), hide it or give it another parent.
class VisuItem : public QQuickPaintedItem, private VisuFront {
  Q_OBJECT
  QML_NAMED_ELEMENT(Visu)
  QML_EXTENDED_NAMESPACE(visualization::VisuWidget)
  Q_PROPERTY(int peaksFallOf READ peaksFallOf WRITE setPeaksFallOf NOTIFY peaksFallOfChanged)
  Q_PROPERTY(bool peaksON READ peaksON WRITE setPeaksON NOTIFY peaksONChanged)
  Q_PROPERTY(bool visuEnabled READ visuEnabled WRITE setVisuEnabled NOTIFY visuEnabledChanged)
  Q_PROPERTY(visualization::VisuWidget::BackgroundGradientType backgroundGradientType READ
                 backgroundGradientType WRITE setBackgroundGradientType NOTIFY
                     backgroundGradientTypeChanged)
  Q_PROPERTY(visualization::VisuWidget::BackgroundType backgroundType READ backgroundType WRITE
                 setBackgroundType NOTIFY backgroundTypeChanged)
  Q_PROPERTY(visualization::VisuWidget::ColorDrawType colorDrawType READ colorDrawType WRITE
                 setColorDrawType NOTIFY colorDrawTypeChanged)
  Q_PROPERTY(visualization::VisuWidget::GraficStyle graficStyle READ graficStyle WRITE
                 setGraficStyle NOTIFY graficStyleChanged)
  Q_PROPERTY(visualization::VisuWidget::VisualizationType visualizationType READ visualizationType
                 WRITE setVisualizationType NOTIFY visualizationTypeChanged)
  Q_PROPERTY(QImage backgroundPicture READ backgroundPicture WRITE setBackgroundPicture NOTIFY
                 backgroundPictureChanged)
  Q_PROPERTY(int refreshSpeed READ refreshSpeed WRITE setRefreshSpeed NOTIFY refreshSpeedChanged)
  Q_PROPERTY(visualization::VisuWidget::RefreshType refreshType READ refreshType WRITE
                 setRefreshType NOTIFY refreshTypeChanged)
  Q_PROPERTY(QColor customColor4 READ customColor4 WRITE setCustomColor4 NOTIFY customColor4Changed)
  Q_PROPERTY(QColor customColor3 READ customColor3 WRITE setCustomColor3 NOTIFY customColor3Changed)
  Q_PROPERTY(QColor customColor2 READ customColor2 WRITE setCustomColor2 NOTIFY customColor2Changed)
  Q_PROPERTY(QColor customColor1 READ customColor1 WRITE setCustomColor1 NOTIFY customColor1Changed)
  Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
  Q_PROPERTY(
      QColor gradientColor READ gradientColor WRITE setGradientColor NOTIFY gradientColorChanged)
  Q_PROPERTY(QColor peakColor READ peakColor WRITE setPeakColor NOTIFY peakColorChanged)
  Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor NOTIFY backColorChanged)
  Q_PROPERTY(QString sink READ sink WRITE setSink NOTIFY sinkChanged)
  Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(QString latency READ latency WRITE setLatency NOTIFY latencyChanged)
  Q_PROPERTY(QString bands READ bands WRITE setBands NOTIFY bandsChanged)
  Q_PROPERTY(bool autoSensitivity READ autoSensitivity WRITE setAutoSensitivity NOTIFY
                 autoSensitivityChanged)
  Q_PROPERTY(
      bool sleepWhenIdle READ sleepWhenIdle WRITE setSleepWhenIdle NOTIFY sleepWhenIdleChanged)
  Q_PROPERTY(bool asleep READ isAsleep NOTIFY asleepChanged)
  Q_PROPERTY(QString errorString READ errorString NOTIFY errorOccurred)

 public:
  // Starts the core at once, before QML has assigned a property or a size. Values written in a QML
  // document therefore arrive later, as ordinary setter calls.
  explicit VisuItem(QQuickItem* parent = nullptr);
  // Members go in reverse order of declaration: core_ first, then embedded_ with the control it
  // holds.
  ~VisuItem() override;

  // Declares the functions that the READ and WRITE parts of the properties above name.
  // VisuItem.cpp defines them with the matching macro, so a new property needs both macros to know
  // it.
  VISU_DECLARE_TYPED_ACCESSORS

  Q_INVOKABLE bool saveProperties(const QString& fileName,
                                  const QString& section = QStringLiteral("Visu1"));
  // Reads the properties into a new control instead of setting them one by one on the present one.
  // The section has to be the one they were saved under; both calls default to Visu1.
  Q_INVOKABLE bool loadProperties(const QString& fileName,
                                  const QString& section = QStringLiteral("Visu1"));
  // What the control shows now.
  Q_INVOKABLE QImage frame() const;
  // Samples for the source "pushed", as numbers of -1..1, interleaved (see
  // VisuWidget::pushSamples).
  Q_INVOKABLE bool pushSamples(const QList<qreal>& samples, int channels, int rate);

  // The scene graph may call this on its render thread, so it must not emit signals, start timers
  // or create QObjects.
  void paint(QPainter* painter) override;

 signals:
  // The core emits these on the item through the table from visuSignalsOf<VisuItem>(). For a
  // property set through the item, the signal waits until the control's setter has returned.
  void peaksFallOfChanged();
  void peaksONChanged();
  void visuEnabledChanged();
  void backgroundGradientTypeChanged();
  void backgroundTypeChanged();
  void colorDrawTypeChanged();
  void graficStyleChanged();
  void visualizationTypeChanged();
  void backgroundPictureChanged();
  void refreshSpeedChanged();
  void refreshTypeChanged();
  void customColor4Changed();
  void customColor3Changed();
  void customColor2Changed();
  void customColor1Changed();
  void lineColorChanged();
  void gradientColorChanged();
  void peakColorChanged();
  void backColorChanged();
  // From here to asleepChanged the values are kept in the core and not in the control's property
  // table, so each has its own entry in VisuSignals beside the notify array.
  void sinkChanged();
  void sourceChanged();
  void latencyChanged();
  void bandsChanged();
  void autoSensitivityChanged();
  void sleepWhenIdleChanged();
  // When a server's source falls silent, this follows the 2000 ms settling time and a wait of up
  // to 1500 ms for the next frame-rate report, so about 3.5 seconds at the latest.
  void asleepChanged();
  void clicked();
  void doubleClicked();
  // Pauses while the control is asleep, so a display fed by it keeps the last number.
  void framesPerSecond(int fps);
  void frameDrawn();
  // Also the NOTIFY signal of errorString, so bindings to that property are evaluated again with
  // each report.
  void errorOccurred(const QString& message);

 protected:
  // Passes on changes of size only. A mere move is ignored, and so is a size with no width or
  // height, which leaves the control its last extent.
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  // Follows the effective visibility, so the control is also told when a parent item is hidden or
  // shown.
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // VisuFront
  qthost::QtControlSite& freshSite() override;
  // Ends by giving the control the item's current visibility and asking for a repaint; neither
  // happens when starting the control throws.
  void embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag) override;
  // Null until freshSite() has made the first EmbeddedControl.
  host::ControlObject* object() const override;

  // Gives the site the item's size, rounded to whole pixels and converted to twips. At 96 dots per
  // inch a width of 99.6 becomes 100 pixels, or 1500 twips.
  void placeControl();

  // Replaced as a whole by freshSite(), which connects the new site before the old control goes.
  qthost::EmbeddedControlPtr embedded_;
  // Stays set when a new control replaces the first, so the debug line is logged once per item.
  bool painted_ = false;  // a frame reached the window
  // Receives this item twice, as the owner whose signals it emits and as the front that holds the
  // control.
  VisuCore core_;
};

}  // namespace visualization
