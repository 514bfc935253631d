/*
 * Keeps the one modifiable UiForms that all callers share.
 */
#include "ui/UiPrompts.h"

UiForms& CurrentUiForms() {
  static UiForms forms;
  return forms;
}
