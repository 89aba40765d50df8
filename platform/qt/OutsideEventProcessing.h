// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>

namespace qthost {

// True while a control on this thread is letting the host process pending events (its frame's
// QtControlSite::processEvents). Input handled then runs inside that frame: a modal loop it
// starts would hold the frame, and with it the control's timers, until the loop ends.
bool insideEventProcessing();

// Runs call at once when no control is processing pending events; otherwise from the event
// loop once the outermost such processing has returned, after the handler that asked. A call whose
// context has been destroyed by then is dropped. For opening
// dialogs and menus from input handlers: a modal loop started by call runs beside the control's
// frames instead of inside one.
void callOutsideEventProcessing(QObject* context, std::function<void()> call);

// Marks the scope of a control's pending-event processing; see insideEventProcessing.
class EventProcessingScope {
 public:
  EventProcessingScope();
  ~EventProcessingScope();
  EventProcessingScope(const EventProcessingScope&) = delete;
  EventProcessingScope& operator=(const EventProcessingScope&) = delete;
};

}  // namespace qthost
