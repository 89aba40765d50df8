// SPDX-License-Identifier: MIT
// A window with the visualizer. VISU_EXAMPLE_FRAMES=N quits once N frames were drawn, printing
// the frames of each second.
#include <visualization/VisuWidget.h>
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  visualization::VisuWidget visu;
  visu.setVisualizationType(visualization::VisualizationType::Bar);
  visu.setGraficStyle(visualization::GraficStyle::XrayStyle);
  visu.resize(400, 150);
  visu.show();

  const int frames = qEnvironmentVariableIntValue("VISU_EXAMPLE_FRAMES");
  if (frames > 0) {
    if (visu.setRefreshSpeed(40) && visu.refreshSpeed() == 40)
      std::printf("refreshSpeed 40 round-tripped\n");
    QObject::connect(
        &visu, &visualization::VisuWidget::framesPerSecond, &app, [&, drawn = 0](int fps) mutable {
          std::printf("%d frames drawn, %dx%d\n", fps, visu.frame().width(), visu.frame().height());
          if ((drawn += fps) >= frames) app.quit();
        });
  }
  return app.exec();
}
