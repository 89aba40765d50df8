// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "visualization/visualization_export.h"

// The sound-level visualizer as a Qt widget.
namespace visualization {

// One visualizer control in a widget. It creates the control itself and reads the level of the
// sound server's default output (or of the source set by setSource(), setSink() or, at creation, by
// the environment variable VISU_SINK), drawing a frame every refreshSpeed milliseconds while
// visible and visuEnabled.
//
// Every property goes through the control's own setter, with its checks: a value the control
// refuses (a refreshSpeed below 1, a peaksFallOf below 0) changes nothing, the setter returns
// false, and errorOccurred() says what was refused. A NOTIFY signal is emitted whenever the
// value changed, whoever changed it: choosing a graficStyle also changes the colours it sets,
// and a room look switches refreshType to WaveVolumeRefresh.
//
// Colours are opaque; the alpha of a QColor is ignored. A colour the control keeps as a system
// colour (as a property bag may hold) reads as its current value. The background picture is a
// QImage; a null image means no picture.
//
// Nothing here throws: errors, including the control's own messages, are reported through
// errorOccurred() and kept in errorString(). So is, once for each new cause, why no level is
// read (no sound server answers, the output is not there); the widget keeps trying and the
// level shows once the server or output is there. What happens while the widget is being
// constructed is emitted once the event loop runs, so a slot connected right after the
// constructor hears of it too.
//
// A slot connected to any of the signals may call any method here, destroy the widget with
// deleteLater(), hide it or give it another parent: the control it replaces or ends goes once
// its own calls have returned. A setter's NOTIFY signals come after the setter has done its
// work; a request made while a new control starts (from errorOccurred(), say) is carried out
// once that control is up.
class VISUALIZATION_EXPORT VisuWidget : public QWidget {
  Q_OBJECT

 public:
  // The looks. The enumerations are plain ones inside the class, as Qt's own widgets declare
  // theirs, so a Designer form that sets one (visualization::VisuWidget::Sonar) compiles. Each
  // is 32 bits wide; a property of one of these types keeps any value it is given, named or not,
  // and an unnamed one draws nothing new.
  enum VisualizationType : std::int32_t {
    Spectrum = 1,
    Bar = 2,
    BarFilled = 3,
    Osciliscope = 4,
    DoubleOsciliscope = 5,
    SpecOsciliscope = 6,
    Sonar = 7,
    RoomFC = 8,
    Curve = 9,
  };
  Q_ENUM(VisualizationType)

  // Which band rule turns the level into bars.
  enum RefreshType : std::int32_t { FrequencyRefresh = 1, WaveVolumeRefresh = 2 };
  Q_ENUM(RefreshType)

  enum ColorDrawType : std::int32_t {
    Normal = 1,
    Spec4Colors = 2,
    RandomColor = 3,
    Gradient = 4,
    RealFire = 5
  };
  Q_ENUM(ColorDrawType)

  enum BackgroundType : std::int32_t { ColorBackground = 1, GradientBackground = 2, Picture = 3 };
  Q_ENUM(BackgroundType)

  // A preset of colours; choosing one sets the colours it names.
  enum GraficStyle : std::int32_t { Custom = 1, YellowStyle = 2, XrayStyle = 3 };
  Q_ENUM(GraficStyle)

  enum BackgroundGradientType : std::int32_t { VerticalGradient = 1, HorizonatalGradient = 2 };
  Q_ENUM(BackgroundGradientType)

 private:
  Q_PROPERTY(int peaksFallOf READ peaksFallOf WRITE setPeaksFallOf NOTIFY peaksFallOfChanged)
  Q_PROPERTY(bool peaksON READ peaksON WRITE setPeaksON NOTIFY peaksONChanged)
  // The control's own Enabled: whether it polls and draws. QWidget's enabled stays Qt's.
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
  // The sound server's output whose level is shown; empty for the default output.
  Q_PROPERTY(QString sink READ sink WRITE setSink NOTIFY sinkChanged)
  Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(QString latency READ latency WRITE setLatency NOTIFY latencyChanged)
  Q_PROPERTY(QString bands READ bands WRITE setBands NOTIFY bandsChanged)
  Q_PROPERTY(bool autoSensitivity READ autoSensitivity WRITE setAutoSensitivity NOTIFY
                 autoSensitivityChanged)
  Q_PROPERTY(
      bool sleepWhenIdle READ sleepWhenIdle WRITE setSleepWhenIdle NOTIFY sleepWhenIdleChanged)
  Q_PROPERTY(bool asleep READ isAsleep NOTIFY asleepChanged)

 public:
  explicit VisuWidget(QWidget* parent = nullptr);
  ~VisuWidget() override;

  int peaksFallOf() const;
  bool setPeaksFallOf(int value);
  bool peaksON() const;
  bool setPeaksON(bool value);
  bool visuEnabled() const;
  bool setVisuEnabled(bool value);
  BackgroundGradientType backgroundGradientType() const;
  bool setBackgroundGradientType(BackgroundGradientType value);
  BackgroundType backgroundType() const;
  bool setBackgroundType(BackgroundType value);
  ColorDrawType colorDrawType() const;
  bool setColorDrawType(ColorDrawType value);
  GraficStyle graficStyle() const;
  bool setGraficStyle(GraficStyle value);
  VisualizationType visualizationType() const;
  bool setVisualizationType(VisualizationType value);
  QImage backgroundPicture() const;
  bool setBackgroundPicture(const QImage& picture);
  int refreshSpeed() const;
  bool setRefreshSpeed(int value);
  RefreshType refreshType() const;
  bool setRefreshType(RefreshType value);
  QColor customColor4() const;
  bool setCustomColor4(const QColor& colour);
  QColor customColor3() const;
  bool setCustomColor3(const QColor& colour);
  QColor customColor2() const;
  bool setCustomColor2(const QColor& colour);
  QColor customColor1() const;
  bool setCustomColor1(const QColor& colour);
  QColor lineColor() const;
  bool setLineColor(const QColor& colour);
  QColor gradientColor() const;
  bool setGradientColor(const QColor& colour);
  QColor peakColor() const;
  bool setPeakColor(const QColor& colour);
  QColor backColor() const;
  bool setBackColor(const QColor& colour);

  QString sink() const;
  // Follows the named output of the sound server from now on (empty: the default output).
  // The control is created anew on it, keeping its properties. The same as
  // setSource("output:" + name).
  void setSink(const QString& name);

  // What the control meters (at creation: VISU_SOURCE, else the output VISU_SINK names, else
  // the default output): "" the default output, "output:NAME", "input" or "input:NAME", "app:NAME"
  // or "pid:N" (what one application plays, the loudest of its streams as they come and go),
  // "self" (what this program plays), "pushed" (the samples given to pushSamples()). The control
  // is created anew on it, keeping its properties. A text that is no source changes nothing:
  // false, and errorOccurred() says why.
  QString source() const;
  bool setSource(const QString& text);

  // How far the level (and with the spectrum its bands) is held back to be in step with what
  // is heard (off by default: the level is the meter's current reading): "off", "auto" (by the
  // latency the server reports for the output, followed as it changes, as on a switch to
  // Bluetooth headphones) or a whole number of milliseconds up to 2000, taken as that many
  // 20 ms polls. The control is created anew with it. A text that is none changes nothing: false,
  // and errorOccurred() says why.
  QString latency() const;
  bool setLatency(const QString& text);

  // What fills the bands of the looks: "rule" (the default: the control's band rule, every
  // frame as it has always been) or "spectrum" (the real spectrum of the source's samples: each
  // 20 ms poll takes the latest 2048 frames, channels mixed to their mean, through a Hann window
  // and one FFT into 50 bands spaced logarithmically from 40 Hz to 16 kHz, -60..0 dB drawn as
  // 0..99, rising at once and falling 45 dB a second). The samples are those pushed, or for a
  // live source those it plays, recorded from the same place as the meter while the spectrum
  // is chosen (a second stream on the sound server, none with the rule); where the meter reads
  // silence (no server, the output asleep or gone), so do the bands. Neither is one of the
  // control's properties: a saved property bag does not hold it. A text that is neither changes
  // nothing: false, and errorOccurred() says why.
  QString bands() const;
  bool setBands(const QString& text);
  // Whether the spectrum lifts quiet sound towards the top by up to 30 dB (off by default).
  bool autoSensitivity() const;
  void setAutoSensitivity(bool on);
  // Asleep while nothing plays (on by default): once the sound server says the source plays
  // nothing, the picture falls to silence for two seconds and then stands still, with no level
  // polls, frames or framesPerSecond() reports, until the server says a stream started; the
  // meter's streams are paused on the server meanwhile, so the output may suspend. The
  // source "pushed" sleeps once nothing was pushed for five seconds, and wakes on the next
  // push. While no server answers the widget stays awake. Off, the control runs as it always
  // does.
  bool sleepWhenIdle() const;
  void setSleepWhenIdle(bool on);
  // Whether it sleeps now.
  bool isAsleep() const;

  // `count` samples for the source "pushed", interleaved, of `channels` channels (1 to 32) at
  // `rate`
  // frames a second: each 20 ms poll of the level reads the loudest absolute sample pushed
  // since the poll before, 0 when nothing came. A buffer that cannot be sound (no channels, a
  // rate of 0, a sample that is not a number) is refused whole: false, and errorOccurred()
  // says why. Safe to call from the widget's thread only.
  bool pushSamples(const float* samples, qsizetype count, int channels, int rate);
  bool pushSamples(const qint16* samples, qsizetype count, int channels, int rate);

  // Writes the properties to a property-bag file, into the section of that name; the file's
  // other sections are kept. Returns false and reports why when it cannot.
  bool saveProperties(const QString& fileName, const QString& section = QStringLiteral("Visu1"));
  // Reads the properties from that section of a property-bag file (or from a file with one
  // unnamed section), as a host does when it loads a form: the control is created anew with
  // them. When the file cannot be read or holds a value of the wrong kind, nothing changes;
  // returns false and reports why.
  bool loadProperties(const QString& fileName, const QString& section = QStringLiteral("Visu1"));

  // The last error reported, or empty.
  QString errorString() const;
  // What the control shows now, as drawn on its surface.
  QImage frame() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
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
  void sinkChanged();
  void sourceChanged();
  void latencyChanged();
  void bandsChanged();
  void autoSensitivityChanged();
  void sleepWhenIdleChanged();
  void asleepChanged();

  // The control's events: a left click, a double click, and once a second the frames drawn
  // in that second.
  void clicked();
  void doubleClicked();
  void framesPerSecond(int fps);
  // The control drew: once for each frame, and for each property change that draws.
  void frameDrawn();
  void errorOccurred(const QString& message);

 private:
  class Private;
  std::unique_ptr<Private> d;
};

// The enumerations under their names of before, which code may keep using
// (visualization::VisualizationType::Sonar).
using VisualizationType = VisuWidget::VisualizationType;
using RefreshType = VisuWidget::RefreshType;
using ColorDrawType = VisuWidget::ColorDrawType;
using BackgroundType = VisuWidget::BackgroundType;
using GraficStyle = VisuWidget::GraficStyle;
using BackgroundGradientType = VisuWidget::BackgroundGradientType;

}  // namespace visualization
