// SPDX-License-Identifier: MIT
// A QML window with the visualizer.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  // Set before the load so main.qml's first bindings see it; an unset or non-numeric variable
  // gives 0.
  engine.rootContext()->setContextProperty("quitAfterFrames",
                                           qEnvironmentVariableIntValue("VISU_EXAMPLE_FRAMES"));
  engine.load(QUrl("qrc:/main.qml"));
  // A failed load leaves no root object, and the event loop would run without a window.
  if (engine.rootObjects().isEmpty()) return 1;
  return app.exec();
}
