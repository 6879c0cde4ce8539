/*
 * Hands every caller the same notifier, constructed on the first call.
 */
#include "appbase/ChangeNotifier.h"

TChangeNotifier& ChangeNotifier() {
  static TChangeNotifier notifier;
  return notifier;
}
