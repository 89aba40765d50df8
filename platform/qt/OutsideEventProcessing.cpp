// SPDX-License-Identifier: MIT
#include "platform/qt/OutsideEventProcessing.h"

#include <QCoreApplication>
#include <QPointer>
#include <utility>
#include <vector>

namespace qthost {
namespace {

struct Deferred {
  QPointer<QObject> context;
  std::function<void()> call;
};

// All of it lives on the GUI thread, as the sites do.
int depth = 0;
std::vector<Deferred> waiting;
bool drainPosted = false;

void drain();

void postDrain() {
  if (drainPosted || waiting.empty()) return;
  drainPosted = true;
  QMetaObject::invokeMethod(QCoreApplication::instance(), &drain, Qt::QueuedConnection);
}

void drain() {
  drainPosted = false;
  // Picked up by a frame's own event processing: the end of that processing posts it again.
  if (depth > 0) return;
  for (Deferred& d : std::exchange(waiting, {}))
    if (d.context) d.call();
}

}  // namespace

bool insideEventProcessing() {
  return depth > 0;
}

void callOutsideEventProcessing(QObject* context, std::function<void()> call) {
  if (depth == 0) {
    call();
    return;
  }
  waiting.push_back({context, std::move(call)});
}

EventProcessingScope::EventProcessingScope() {
  ++depth;
}

EventProcessingScope::~EventProcessingScope() {
  if (--depth == 0) postDrain();
}

}  // namespace qthost
