// SPDX-License-Identifier: MIT
import QtQuick
import Visualization

Window {
  width: 400; height: 150; visible: true
  title: "Visualizer"

  Visu {
    id: visu
    anchors.fill: parent
    visualizationType: Visu.Sonar
    backColor: "black"
    lineColor: "lime"
    onClicked: visualizationType = visualizationType % 9 + 1
    onErrorOccurred: (message) => console.warn(message)

    // quitAfterFrames (VISU_EXAMPLE_FRAMES): quit once that many frames were drawn, printing
    // the frames of each second.
    property int drawn: 0
    onFramesPerSecond: (fps) => {
      if (quitAfterFrames <= 0) return
      console.info(fps + " frames drawn, " + width + "x" + height)
      drawn += fps
      if (drawn >= quitAfterFrames) Qt.quit()
    }
    Component.onCompleted: {
      refreshSpeed = 40
      if (quitAfterFrames > 0 && refreshSpeed === 40) console.info("refreshSpeed 40 round-tripped")
    }
  }
}
